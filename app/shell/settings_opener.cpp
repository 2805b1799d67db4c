/*
 * Builds the function objects the settings page calls and creates the page with them.
 * createSettingsPage gathers pointers and callbacks of the main process into a SettingsHookParts,
 * and settingsHooks turns those into hooks, leaving a hook unset when the part it needs is absent.
 * The asynchronous hooks capture their dependencies and pass them as arguments to the coroutines
 * in the anonymous namespace. Controllers are held through QPointer, because the page may call a
 * hook after the controller behind it is gone.
 */
#include "shell/settings_opener.h"

#include "settings/dialogs.h"
#include "settings/settings_page.h"

#include "account/account.h"
#include "account/account_hub.h"
#include "account/client_services.h"
#include "account/update_service.h"
#include "desktop/desktop.h"
#include "store/extensions.h"
#include "translation/translation_config.h"
#include "translation/translation_settings_dialog.h"

#include "common/async.h"
#include "common/remote_commands.h"
#include "library/library_page.h"
#include "shell/main_process.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

namespace quilp {

namespace {

// The hooks' work as plain coroutines: their arguments live in the frame, whatever happens to the
// function object that started them. Awaited results are named first: g++ 12 destroys
// temporaries of an awaiting full expression twice.
QCoro::Task<> pull(ClientServices* services, QPointer<AccountController> account) {
    // services is a raw pointer and cannot tell whether its object still exists, so the account's
    // QPointer is tested in its place. With the account gone the coroutine finishes at once,
    // without an error.
    if (account) {
        co_await services->pullPreferences();
    }
}

QCoro::Task<> push(ClientServices* services, QPointer<AccountController> account) {
    if (account) {
        co_await services->pushPreferences();
    }
}

QCoro::Task<QMap<QString, qint64>> usage(ClientServices* services,
                                         QPointer<AccountController> account) {
    // Stays empty when the account is gone, so the caller gets an empty map and no error.
    QMap<QString, qint64> counts;
    if (account) {
        const UsageCounters counters = co_await services->localUsage();
        for (const auto& [name, count] : counters) {
            counts.insert(name, count);
        }
    }
    co_return counts;
}

QCoro::Task<std::optional<AppRelease>> checkUpdate(std::shared_ptr<ClipStore> store,
                                                   QPointer<AccountController> account) {
    // The options are asked for anew on each check and not kept. The shared pointer in the frame
    // keeps the store alive while this is suspended.
    const UpdateService::Options options = co_await UpdateService::configuredOptions(*store);
    // The account is read only after the await above, so it is null here, not dangling, if the
    // controller went away meanwhile. The service itself lives in the frame and outlasts the
    // awaited check.
    UpdateService updates(account.data(), options);
    co_return co_await updates.check();
}

QCoro::Task<> quitDesktop(QPointer<DesktopController> desktop) {
    if (desktop) {
        co_await desktop->quit();
    }
}

QCoro::Task<> installUpdate(std::shared_ptr<ClipStore> store, QPointer<AccountController> account,
                            QPointer<DesktopController> desktop, AppRelease release) {
    const UpdateService::Options options = co_await UpdateService::configuredOptions(*store);
    UpdateService updates(account.data(), options);
    // Calls a coroutine with the pointer as an argument, so the running quit does not depend on
    // this lambda's captures. If the desktop controller is gone, it completes without doing
    // anything.
    std::function<QCoro::Task<>()> quit = [desktop] {
        return quitDesktop(desktop);
    };
    co_await updates.installLinux(std::move(release), std::move(quit));
}

QCoro::Task<bool> configureModel(QWidget* parent, std::shared_ptr<TranslationSettings> settings) {
    // The dialog may end with no value; that counts as not saved, so the hook's caller has a
    // single bool to test.
    const std::optional<bool> saved = co_await openTranslationSettings(parent, std::move(settings));
    co_return saved.value_or(false);
}

QCoro::Task<bool> configureBaidu(QWidget* parent,
                                 std::shared_ptr<BaiduTranslationSettings> settings) {
    const std::optional<bool> saved =
        co_await openBaiduTranslationSettings(parent, std::move(settings));
    co_return saved.value_or(false);
}

}  // namespace

QList<std::pair<QString, QString>> desktopCommands(const QString& program) {
    // Quoted for a shell, as desktop shortcut settings run the line.
    QString quoted = program;
    // A path of plain characters such as /opt/quilp/quilp stays bare. Any other character puts the
    // whole path in single quotes, and a quote inside it closes the string, adds an escaped quote
    // and reopens it: /opt/it's becomes '/opt/it'\''s'.
    if (quoted.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./-]")))) {
        quoted = QLatin1Char('\'') + quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''")) +
                 QLatin1Char('\'');
    }
    QList<std::pair<QString, QString>> commands;
    // The option is added after one space without quoting, so each entry of kRemoteCommands must
    // be a plain shell word.
    for (const RemoteCommand& command : kRemoteCommands) {
        commands.append({QString::fromUtf8(command.help),
                         quoted + QLatin1Char(' ') + QLatin1String(command.option)});
    }
    return commands;
}

SettingsHooks settingsHooks(SettingsHookParts parts) {
    SettingsHooks hooks;
    // Wayland gives clients no general way to grab global keys, so the command lines are offered
    // there for the desktop's own shortcuts. On other platforms the field keeps its default.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        hooks.desktopCommands = desktopCommands(QCoreApplication::applicationFilePath());
    }
    const QPointer<AccountController> account(parts.account);
    const QPointer<DesktopController> desktop(parts.desktop);
    // The account is tested twice: here to decide whether the hook exists, and inside the hook
    // because the controller may be gone by the time it runs.
    if (account) {
        hooks.signedIn = [account] {
            return account && account->signedIn();
        };
    }
    hooks.accountPage = std::move(parts.accountPage);
    // The client services live as long as the account controller their owner holds.
    if (ClientServices* services = parts.services) {
        hooks.pullPreferences = [services, account] {
            return pull(services, account);
        };
        hooks.pushPreferences = [services, account] {
            return push(services, account);
        };
        hooks.localUsage = [services, account] {
            return usage(services, account);
        };
    }
    // The update hooks need both the account and the store. The desktop controller may be null
    // even so; the quit step then does nothing.
    if (account && parts.store) {
        hooks.updatesBySystem =
            UpdateService::managedBySystem(QCoreApplication::applicationFilePath());
        hooks.checkUpdate = [store = parts.store, account] {
            return checkUpdate(store, account);
        };
        // The release is taken by value and moved into the coroutine's frame, so it stays valid
        // while the installation is suspended.
        hooks.installUpdate = [store = parts.store, account, desktop](AppRelease release) {
            return installUpdate(store, account, desktop, std::move(release));
        };
    }
    if (parts.secrets) {
        // Each settings object is shared by every call of its hook, and the dialog coroutine gets
        // its own reference to it.
        auto model = std::make_shared<TranslationSettings>(parts.secrets);
        auto baidu = std::make_shared<BaiduTranslationSettings>(parts.secrets);
        hooks.configureModel = [model](QWidget* parent) {
            return configureModel(parent, model);
        };
        hooks.configureBaidu = [baidu](QWidget* parent) {
            return configureBaidu(parent, baidu);
        };
    }
    hooks.screenshot = std::move(parts.screenshot);
    hooks.openNotepad = std::move(parts.openNotepad);
    hooks.recordsChanged = std::move(parts.recordsChanged);
    return hooks;
}

QWidget* createSettingsPage(MainProcess& main, std::shared_ptr<ClipStore> store,
                            const StorageLocation& location, DesktopController& controller,
                            ExtensionController& extensions) {
    QPointer<MainProcess> process(&main);
    // Runs one of the main process's flows while the process is still there.
    const auto onProcess = [process](std::function<QCoro::Task<>(MainProcess&)> flow) {
        if (process) {
            runDetached([process, flow] { return flow(*process); });
        }
    };
    SettingsHookParts parts;
    parts.store = store;
    // Account and services must come from the same hub: the hooks judge by the account whether the
    // services can still be used.
    parts.account = &main.accountHub().account();
    parts.services = &main.accountHub().services();
    parts.desktop = &controller;
    parts.secrets = main.secrets();
    parts.accountPage = [process]() -> QWidget* {
        return process ? process->accountHub().createPage() : nullptr;
    };
    parts.screenshot = [onProcess](bool translate) {
        onProcess([translate](MainProcess& main) { return main.startScreenshot(translate); });
    };
    parts.openNotepad = [onProcess] {
        onProcess([](MainProcess& main) { return main.openNotepad(); });
    };
    parts.recordsChanged = [onProcess] {
        onProcess([](MainProcess& main) -> QCoro::Task<> {
            // The library page is looked up when the records change, not when the hook is made;
            // without one there is nothing to refresh.
            if (LibraryPage* page = main.libraryPage()) {
                co_await page->refresh();
            }
        });
    };
    // parts holds its own copy of the store pointer, so moving store here is fine in whatever
    // order the arguments are evaluated. No parent is passed, so the caller has to place the page
    // in a widget tree.
    return new SettingsPage(std::move(store), location, &controller, &extensions,
                            settingsHooks(std::move(parts)), qtDialogs());
}

}  // namespace quilp
