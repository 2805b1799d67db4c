/*
 * Assembles the objects a settings test needs and tears them down in a workable order.
 * Construction opens the store and runs both controllers' initialize() to the end; the page itself
 * is built by the first call of page(), find() or click(). A test can therefore still prepare
 * records, the clock, hooks_ and dialogs_ after the fixture exists and before the page sees them.
 */
#pragma once

#include "settings/fake_dialogs.h"

#include "common/desktop_channel.h"
#include "desktop/desktop.h"
#include "settings/settings_page.h"
#include "store/extensions.h"
#include "store/storage_location.h"
#include "store/store.h"
#include "support/fake_facilities.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quilp::test {

// A settings page on a real store in a private folder, a desktop controller whose host is
// played by FakeHost, and dialogs answered by FakeDialogs.
class SettingsFixture : public ::testing::Test {
public:
    // Members are initialised in declaration order: made() creates the folder "stable" for
    // location_ before store_ opens its database there.
    SettingsFixture()
        : clock_(std::make_shared<ManualClock>())
        , location_(made(folder_.file(QStringLiteral("stable"))))
        , store_(
              wait(ClipStore::open(folder_.file(QStringLiteral("stable/marrowby.sqlite")), clock_)))
        , host_(channel_, [this](bool visible) { window_.visible = visible; }) {
        // By now host_ is attached to channel_, so the controller has a host while it initialises.
        controller_ = std::make_unique<DesktopController>(
            store_, fakeFacilities(channel_, window_, tray_, clock_));
        run(controller_->initialize());
        extensions_ = std::make_unique<ExtensionController>(store_);
        run(extensions_->initialize());
    }

    // Deleted before the members, since the page holds pointers into them. The pointer is null if
    // no page was opened or the page has closed itself, and deleting null does nothing.
    ~SettingsFixture() override { delete page_.data(); }

    // Once the page has been deleted, page_ is null and the next call builds a new page; check
    // page_ itself to learn whether it was closed.
    SettingsPage& page() {
        if (!page_) {
            page_ = new SettingsPage(store_, location_, controller_.get(), extensions_.get(),
                                     hooks_, dialogs_);
            page_->resize(1000, 800);
            page_->show();
            settle();
        }
        return *page_;
    }

    // Returns its argument, so the folder can be created inside an initialiser.
    static QString made(const QString& path) {
        QDir().mkpath(path);
        return path;
    }

    template <typename T = QAbstractButton>
    T* find(const QString& name) {
        return page().findChild<T*>(name);
    }

    // Clicks a button and waits until the action it started has ended.
    void click(const QString& name) {
        // A failed ASSERT leaves only click(); the calling test goes on.
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }, 10000));
    }

    std::optional<QString> message() { return page().message(); }

    // Lets queued work (background loads, listeners) run.
    static void settle() { QTest::qWait(50); }

    // Keeps the store's order; sort the result where the order doesn't matter.
    QStringList liveTexts() {
        QStringList texts;
        for (const Clip& clip : wait(store_->list(false, QString()))) {
            texts << clip.text;
        }
        return texts;
    }

    // Declared first and so destroyed last, after store_ has let go of the database inside it.
    TempFolder folder_;
    std::shared_ptr<ManualClock> clock_;
    StorageLocation location_;
    std::shared_ptr<ClipStore> store_;
    DesktopChannel channel_;
    FakeWindow window_;
    FakeTray tray_;
    FakeHost host_;
    std::unique_ptr<DesktopController> controller_;
    std::unique_ptr<ExtensionController> extensions_;
    SettingsHooks hooks_;
    FakeDialogs dialogs_;
    // A QPointer because the back button makes the page delete itself.
    QPointer<SettingsPage> page_;
};

}  // namespace quilp::test
