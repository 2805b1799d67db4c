#pragma once

#include <array>

namespace quilp {

// A command the running Quilp takes from a second start: `quilp <option>`. On a desktop where
// no program may grab keys (Wayland) these are what the desktop's own shortcuts run.
struct RemoteCommand {
    const char* option;
    const char* word;
    const char* help;
};

// The same actions the hotkeys and the tray menu offer.
inline constexpr std::array kRemoteCommands = {
    RemoteCommand{"--show", "show", "显示主窗口"},
    RemoteCommand{"--hide", "hide", "隐藏主窗口和快捷栏"},
    RemoteCommand{"--toggle", "toggle", "显示或隐藏主窗口"},
    RemoteCommand{"--quick", "quick", "显示或隐藏快捷栏"},
    RemoteCommand{"--notepad", "notepad", "打开记事本"},
    RemoteCommand{"--screenshot", "screenshot", "截图"},
    RemoteCommand{"--screenshot-translate", "screenshotTranslate", "截图并翻译"},
    RemoteCommand{"--pause", "pause", "暂停自动记录"},
    RemoteCommand{"--resume", "resume", "恢复自动记录"},
    RemoteCommand{"--quit", "quit", "退出正在运行的 Quilp"},
};

}  // namespace quilp
