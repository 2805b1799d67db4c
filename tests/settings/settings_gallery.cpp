// Renders the settings page (wide and narrow) and the cleanup page into PNG files, to look at
// them as a user sees them:  settings_gallery <output folder>
#include "settings/fake_dialogs.h"

#include "common/desktop_channel.h"
#include "desktop/desktop.h"
#include "settings/cleanup_page.h"
#include "settings/settings_page.h"
#include "store/extensions.h"
#include "store/store.h"
#include "support/fake_facilities.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "ui/glass_theme.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace quilp;

namespace {

// Shows the content on a backdrop of the given size and saves a picture of it. The scroll offset
// affects only an area named "settingsScroll", so other pages ignore it.
void render(QWidget* content, QSize size, const QString& path, int scroll = 0) {
    GlassBackdrop backdrop(content);
    backdrop.resize(size);
    backdrop.show();
    QTest::qWait(600);  // background loads of the page
    // Done after the wait because the range of the scroll bar depends on the loaded content.
    // setValue() clamps, so an offset beyond the end shows the bottom.
    if (scroll > 0) {
        for (QScrollArea* area : content->findChildren<QScrollArea*>()) {
            if (area->objectName() == QLatin1String("settingsScroll")) {
                area->verticalScrollBar()->setValue(scroll);
            }
        }
        QTest::qWait(50);
    }
    // A picture that can't be written is reported, and the remaining ones are still rendered.
    if (!backdrop.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
    backdrop.setContent(nullptr);
}

}  // namespace

// Fills a temporary store, connects the controllers to fakes and renders four pictures.
// QApplication comes first because widgets need it and because it removes Qt's own options from
// argc before the count is checked.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_gallery <output folder>\n");
        return 2;
    }
    GlassTheme::light().apply(application);
    // The folder must exist already: saving a picture doesn't create it.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Declared before the store, so the folder is removed only after main's own hold on the store
    // has ended.
    QTemporaryDir folder;
    auto store = test::wait(ClipStore::open(folder.filePath(QStringLiteral("marrowby.sqlite"))));
    for (int i = 0; i < 12; ++i) {
        test::wait(store->save(std::nullopt, QStringLiteral("示例记录 %1").arg(i)));
    }
    DesktopChannel channel;
    test::FakeWindow window;
    test::FakeTray tray;
    test::FakeHost host(channel, [&window](bool visible) { window.visible = visible; });
    DesktopController controller(store, test::fakeFacilities(channel, window, tray));
    test::run(controller.initialize());
    ExtensionController extensions(store);
    test::run(extensions.initialize());
    // Switches both modules on, so that their sections appear in the pictures.
    test::run(extensions.setState(QStringLiteral("screenshot"), true, true));
    test::run(extensions.setState(QStringLiteral("notepad"), true, true));
    test::FakeDialogs dialogs;
    const StorageLocation location(folder.path());

    // Builds a new page for each picture, so no scroll position or layout carries over from the
    // one before.
    const auto page = [&] {
        return new SettingsPage(store, location, &controller, &extensions, SettingsHooks{},
                                dialogs);
    };
    render(page(), QSize(1100, 760), out.filePath(QStringLiteral("settings-wide.png")));
    render(page(), QSize(1100, 760), out.filePath(QStringLiteral("settings-wide-shortcuts.png")),
           1500);
    // 600 is also the width at which the page tests expect the narrow layout.
    render(page(), QSize(600, 760), out.filePath(QStringLiteral("settings-narrow.png")));
    render(new CleanupPage(store, dialogs), QSize(1000, 760),
           out.filePath(QStringLiteral("cleanup.png")));
    return 0;
}
