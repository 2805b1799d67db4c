#pragma once

#include "common/app_release.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quilp {

// What the settings page reaches beyond the store, the desktop controller and the module
// controller. Each hook is given by the part of the app that owns it; a section whose hook is
// absent shows its texts with the affected buttons disabled.
struct SettingsHooks {
    // Account and preference synchronisation.
    std::function<bool()> signedIn;
    std::function<QWidget*()> accountPage;  // a new account page, shown over the settings
    std::function<QCoro::Task<>()> pullPreferences;
    std::function<QCoro::Task<>()> pushPreferences;
    // Local usage counters by name ("clipboard", "screenshot", "translation", "notepad").
    std::function<QCoro::Task<QMap<QString, qint64>>()> localUsage;
    // Updates.
    std::function<QCoro::Task<std::optional<AppRelease>>()> checkUpdate;
    std::function<QCoro::Task<>(AppRelease)> installUpdate;
    bool updatesBySystem = false;  // the system's package manager updates this program
    // Translation provider dialogs; true when the user saved.
    std::function<QCoro::Task<bool>(QWidget* parent)> configureModel;
    std::function<QCoro::Task<bool>(QWidget* parent)> configureBaidu;
    // The library page's flows.
    std::function<void(bool translate)> screenshot;
    std::function<void()> openNotepad;
    // The records changed underneath the library (import, retention, cleanup, relocation).
    std::function<void()> recordsChanged;
    // Where no program may grab keys (a Wayland session), what each action does and the command
    // line a desktop shortcut runs for it; empty where Quilp's own hotkeys work.
    QList<std::pair<QString, QString>> desktopCommands;
};

}  // namespace quilp
