#include "host/wayland/desktop_shortcuts.h"

namespace quilp::host {

namespace {

class DesktopBoundHotkeys final : public GlobalHotkeys {
public:
    void setHandler(Handler) override {}
    bool registerHotkey(int, int, int) override { return true; }
    void unregisterHotkey(int) override {}
};

}  // namespace

KeyboardBackend desktopShortcutsBackend() {
    KeyboardBackend backend = nullKeyboardBackend();
    backend.hotkeys = std::make_unique<DesktopBoundHotkeys>();
    return backend;
}

}  // namespace quilp::host
