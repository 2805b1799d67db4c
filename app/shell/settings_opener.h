#pragma once

#include "settings/settings_hooks.h"
#include "store/storage_location.h"

#include <functional>
#include <memory>

class QWidget;

namespace quilp {

class AccountController;
class ClientServices;
class ClipStore;
class DesktopController;
class ExtensionController;
class MainProcess;
class SecretStore;

// The parts of the main process the settings page's hooks reach.
struct SettingsHookParts {
    std::shared_ptr<ClipStore> store;
    AccountController* account = nullptr;
    ClientServices* services = nullptr;
    DesktopController* desktop = nullptr;
    std::shared_ptr<SecretStore> secrets;  // translation provider credentials
    std::function<QWidget*()> accountPage;
    std::function<void(bool translate)> screenshot;
    std::function<void()> openNotepad;
    std::function<void()> recordsChanged;
};

// Hooks over the account controller and its client services, the update service, the
// translation provider dialogs and the library's flows.
SettingsHooks settingsHooks(SettingsHookParts parts);
// For each remote command, what it does and the line that runs it on the program.
QList<std::pair<QString, QString>> desktopCommands(const QString& program);

// The settings page of the main process, wired to its flows and the library it lies over.
QWidget* createSettingsPage(MainProcess& main, std::shared_ptr<ClipStore> store,
                            const StorageLocation& location, DesktopController& controller,
                            ExtensionController& extensions);

}  // namespace quilp
