#pragma once

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "library/capture.h"
#include "library/library_page.h"
#include "shell/main_process.h"

#include "common/desktop_channel.h"
#include "store/store.h"
#include "support/fake_facilities.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "support/memory_secret_store.h"
#include "support/temp_folder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace quilp::test {

// The system clipboard through the app's own facility, counting the snapshots capture takes
// and those that have arrived, and keeping what each arrived one held (for failure messages).
class CountingClipboard final : public Clipboard {
public:
    explicit CountingClipboard(QClipboard* clipboard) : real_(clipboard) {}
    int reads = 0;
    // Plays a desktop that hands other programs' copies over only with the focus.
    bool focusOnly = false;
    std::atomic<int> arrived = 0;

    // What the arrived snapshots held, in the order they arrived.
    QStringList seen() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

    std::optional<QByteArray> readImage() override { return real_.readImage(); }
    std::optional<QString> readText() override { return real_.readText(); }
    void writeText(const QString& text) override { real_.writeText(text); }
    void writeImage(const QByteArray& png) override { real_.writeImage(png); }
    bool holdsSecret() override { return real_.holdsSecret(); }
    bool seesOthersOnlyWithFocus() const override { return focusOnly; }
    QFuture<ClipboardSnapshot> readSnapshot() override {
        ++reads;
        return real_.readSnapshot().then([this](const ClipboardSnapshot& snapshot) {
            {
                const std::lock_guard lock(mutex_);
                seen_ << describe(snapshot);
            }
            ++arrived;
            return snapshot;
        });
    }

private:
    static QString describe(const ClipboardSnapshot& snapshot) {
        if (snapshot.secret) {
            return QStringLiteral("<secret>");
        }
        if (snapshot.image) {
            return QStringLiteral("<image>");
        }
        const QString text =
            snapshot.text ? *snapshot.text : QString::fromUtf8(snapshot.textUtf8.value_or(""));
        return text.isEmpty() ? QStringLiteral("<empty>") : text.left(20);
    }

    QtClipboard real_;
    mutable std::mutex mutex_;
    QStringList seen_;
};

// The system's time, at least a millisecond on from its last reading: records a test saves one
// after another are apart as a user's copies are, never in one millisecond (equal times list the
// older record first, and the tests expect the newer one on top).
class SteppingClock final : public Clock {
public:
    qint64 nowMillis() const override {
        const qint64 now = Clock::system()->nowMillis();
        qint64 last = last_.load();
        qint64 next = std::max(now, last + 1);
        while (!last_.compare_exchange_weak(last, next)) {
            next = std::max(now, last + 1);
        }
        return next;
    }

private:
    mutable std::atomic<qint64> last_{0};
};

// The main process's library page on a private store with a fake host and window, fed by the
// real clipboard: its change notifications reach the capture as they do in the program.
class PageFixture : public ::testing::Test {
protected:
    PageFixture()
        : store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")),
                                      std::make_shared<SteppingClock>())))
        , host_(channel_, [this](bool visible) { window_.visible = visible; })
        , clipboard_(QGuiApplication::clipboard()) {
        // Each page starts on an empty clipboard, as in a fresh process: what an earlier test of
        // the same process copied would otherwise be captured at the start.
        QGuiApplication::clipboard()->clear();
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &context_, [this] {
            if (main_) {
                main_->capture().clipboardChanged();
            }
        });
    }

    void start(bool paused = false) {
        wait(store_->setPaused(paused));
        controller_ =
            std::make_unique<DesktopController>(store_, fakeFacilities(channel_, window_, tray_));
        main_ = std::make_unique<MainProcess>(
            store_, StorageLocation(folder_.path()), controller_.get(), false,
            MainProcess::Services{&clipboard_, &channel_, {}, secrets_});
        page_ = main_->libraryPage();
        page_->resize(1100, 720);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->ready() && window_.visible; }));
    }

    QStringList texts() {
        QStringList result;
        for (const Clip& clip : wait(store_->list(false, QString()))) {
            result << clip.text;
        }
        return result;
    }

    // Waits until the page's capture timer has fired count more times.
    bool ticks(int count) {
        auto* timer = page_->findChild<QTimer*>(QStringLiteral("captureTimer"));
        if (timer == nullptr) {
            return false;
        }
        int fired = 0;
        const auto connection = QObject::connect(timer, &QTimer::timeout, [&] { ++fired; });
        const bool done = QTest::qWaitFor([&] { return fired >= count; }, 10000);
        QObject::disconnect(connection);
        return done && QTest::qWaitFor([&] { return !main_->capture().isCapturing(); }, 10000);
    }

    void TearDown() override {
        if (main_) {
            // Work started by the last change ends before the page goes.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !main_->capture().isCapturing(); }, 10000));
        }
        main_.reset();
        page_ = nullptr;
        controller_.reset();
    }

    TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
    DesktopChannel channel_;
    std::shared_ptr<test::MemorySecretStore> secrets_ = std::make_shared<test::MemorySecretStore>();
    FakeWindow window_;
    FakeTray tray_;
    FakeHost host_;
    CountingClipboard clipboard_;
    QObject context_;
    std::unique_ptr<DesktopController> controller_;
    std::unique_ptr<MainProcess> main_;
    LibraryPage* page_ = nullptr;
};

}  // namespace quilp::test
