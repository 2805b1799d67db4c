// The main window's root: pages opened over the library and the quick bar.
#include "shell/marrowby.h"
#include "common/desktop_channel.h"
#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "library/library_page.h"
#include "shell/main_process.h"
#include "store/storage_location.h"
#include "store/store.h"
#include "support/fake_facilities.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "support/memory_secret_store.h"
#include "support/temp_folder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace quilp {
namespace {

class MarrowbyTest : public ::testing::Test {
protected:
    MarrowbyTest()
        : store_(test::wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")))))
        , host_(channel_, [this](bool visible) { window_.visible = visible; })
        , controller_(store_, test::fakeFacilities(channel_, window_, tray_))
        , root_(store_, StorageLocation(folder_.path()), &controller_, false, &channel_,
                std::make_unique<QtClipboard>(QGuiApplication::clipboard()),
                std::make_shared<test::MemorySecretStore>()) {}

    QWidget* shownPage() const {
        auto* pages =
            qobject_cast<QStackedWidget*>(root_.mainProcess().libraryPage()->parentWidget());
        return pages != nullptr ? pages->currentWidget() : nullptr;
    }

    // The normal window shown, with the settings page opened over the library.
    QPointer<QWidget> openSettingsOverTheLibrary() {
        root_.resize(1100, 760);
        root_.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller_.ready() && window_.visible; }));
        root_.mainProcess().openSettings();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownPage() != library(); }));
        return shownPage();
    }
    LibraryPage* library() const { return root_.mainProcess().libraryPage(); }

    test::TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
    DesktopChannel channel_;
    test::FakeWindow window_;
    test::FakeTray tray_;
    test::FakeHost host_;
    DesktopController controller_;
    Marrowby root_;
};

// The quick bar shows the records, not the settings page squeezed into its strip: the pages
// opened over the library close as their way back does, and the normal window then shows the
// library.
TEST_F(MarrowbyTest, TheQuickBarClosesThePagesOverTheLibrary) {
    const QPointer<QWidget> settings = openSettingsOverTheLibrary();
    ASSERT_NE(settings, library());

    test::run(controller_.showQuick());
    ASSERT_TRUE(controller_.quickMode());
    EXPECT_EQ(shownPage(), library());
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.isNull(); })) << "the settings page stayed";
    EXPECT_EQ(shownPage(), library());

    test::run(controller_.show());
    ASSERT_FALSE(controller_.quickMode());
    EXPECT_EQ(shownPage(), library());
}

// The note window, too, shows the notepad and not a page that was open over the library.
TEST_F(MarrowbyTest, TheNoteWindowClosesThePagesOverTheLibrary) {
    test::wait(
        store_->setSetting(QStringLiteral("extensions.v1"),
                           QStringLiteral(R"({"notepad":{"installed":true,"enabled":true}})")));
    const QPointer<QWidget> settings = openSettingsOverTheLibrary();
    ASSERT_NE(settings, library());
    test::run(root_.mainProcess().openNotepad());
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_.noteMode(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.isNull(); })) << "the settings page stayed";
    EXPECT_EQ(shownPage(), library());
}

}  // namespace
}  // namespace quilp
