/*
 * Builds the settings page for a library page and hands it the Qt dialogs and a hook that reloads
 * the library when records change.
 */
#include "settings/settings_opener.h"

#include "settings/dialogs.h"
#include "settings/settings_page.h"

#include "account/extensions.h"
#include "shell/desktop.h"

#include "common/async.h"
#include "library/library_page.h"

#include <QPointer>

namespace quilp {

QWidget* createSettingsPage(LibraryPage& library, std::shared_ptr<ClipStore> store,
                            const StorageLocation& location, DesktopController& controller,
                            ExtensionController& extensions) {
    SettingsHooks hooks;
    // The hook can outlive the library page, so it holds a guarded pointer and does nothing once
    // the page is gone.
    QPointer<LibraryPage> page(&library);
    hooks.recordsChanged = [page] {
        if (page) {
            runDetached([page]() -> QCoro::Task<> {
                if (page) {
                    co_await page->refresh();
                }
            });
        }
    };
    return new SettingsPage(std::move(store), location, &controller, &extensions, std::move(hooks),
                            qtDialogs());
}

}  // namespace quilp
