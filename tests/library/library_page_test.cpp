#include "library/library_page.h"

#include "library/clipboard.h"
#include "shell/desktop.h"
#include "shell/quick_bar.h"

#include "common/desktop_channel.h"
#include "store/store.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "support/temp_folder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::wait;

// A process-local clipboard whose every change moves the host's revision.
class MemoryClipboard : public Clipboard {
public:
    explicit MemoryClipboard(test::FakeHost& host) : host_(host) {}
    std::optional<QByteArray> image;
    std::optional<QString> text;
    bool secret = false;
    int reads = 0;

    void offerText(const QString& value, bool isSecret = false) {
        image.reset();
        text = value;
        secret = isSecret;
        bump();
    }
    void offerImage(const QByteArray& png) {
        text.reset();
        image = png;
        secret = false;
        bump();
    }
    std::optional<QByteArray> readImage() override {
        ++reads;
        return image;
    }
    std::optional<QString> readText() override {
        ++reads;
        return text;
    }
    void writeText(const QString& value) override { offerText(value); }
    void writeImage(const QByteArray& png) override { offerImage(png); }
    bool holdsSecret() override { return secret; }

private:
    void bump() { host_.clipboardRevision = Value(host_.clipboardRevision.toInt() + 1); }
    test::FakeHost& host_;
};

template <typename Condition>
bool eventually(Condition condition, int ms = 3000) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (condition()) {
            return true;
        }
        QTest::qWait(10);
    }
    return condition();
}

class LibraryPageTest : public ::testing::Test {
protected:
    LibraryPageTest()
        : store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")))))
        , host_(channel_, [this](bool visible) { window_.visible = visible; })
        , clipboard_(host_) {}

    void start(bool paused = false) {
        wait(store_->setPaused(paused));
        DesktopController::Facilities facilities;
        facilities.channel = &channel_;
        facilities.window = &window_;
        facilities.tray = &tray_;
        facilities.exitProcess = [](int) {
        };
        controller_ = std::make_unique<DesktopController>(store_, facilities);
        page_ = std::make_unique<LibraryPage>(
            store_,
            StorageLocation::stable(folder_.file(QStringLiteral("support")), folder_.path()),
            controller_.get(), false, LibraryPage::Services{&clipboard_, &channel_, {}});
        page_->resize(1100, 720);
        ASSERT_TRUE(eventually([&] { return controller_->ready() && window_.visible; }));
    }

    QStringList texts() {
        QStringList result;
        for (const Clip& clip : wait(store_->list(false, QString()))) {
            result << clip.text;
        }
        return result;
    }

    void TearDown() override {
        // Let work started by the last tick finish before the page goes.
        eventually([] { return false; }, 300);
        page_.reset();
        controller_.reset();
    }

    test::TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
    DesktopChannel channel_;
    test::FakeWindow window_;
    test::FakeTray tray_;
    test::FakeHost host_;
    MemoryClipboard clipboard_;
    std::unique_ptr<DesktopController> controller_;
    std::unique_ptr<LibraryPage> page_;
};

TEST_F(LibraryPageTest, RecordsNewContentOnceAndNotWhatItCopiesBack) {
    start();
    clipboard_.offerText(QStringLiteral("你好，世界"));
    ASSERT_TRUE(eventually([&] { return page_->clips().size() == 1; }));
    clipboard_.offerText(QStringLiteral("https://example.com/a"));
    page_->clipboardChanged();
    ASSERT_TRUE(eventually([&] { return page_->clips().size() == 2; }));
    EXPECT_EQ(page_->clips().first().kind, QStringLiteral("link"));

    // An unchanged clipboard is not read again.
    const int reads = clipboard_.reads;
    QTest::qWait(1200);
    EXPECT_EQ(clipboard_.reads, reads);

    const Clip older = page_->clips().last();
    test::run(page_->copy(older));
    EXPECT_EQ(clipboard_.text, QStringLiteral("你好，世界"));
    QTest::qWait(1200);
    EXPECT_EQ(texts(), (QStringList{"你好，世界", "https://example.com/a"}));
}

TEST_F(LibraryPageTest, SecretsAndPausedTicksAreNotRecorded) {
    start();
    clipboard_.offerText(QStringLiteral("hunter2"), true);
    page_->clipboardChanged();
    QTest::qWait(1200);
    EXPECT_TRUE(texts().isEmpty());
    clipboard_.offerText(QStringLiteral("hunter2"));
    ASSERT_TRUE(eventually([&] { return texts() == QStringList{"hunter2"}; }));

    test::run(page_->togglePause());
    EXPECT_TRUE(wait(store_->paused()));
    clipboard_.offerText(QStringLiteral("while paused"));
    QTest::qWait(1200);
    EXPECT_EQ(texts(), QStringList{"hunter2"});

    // "收集" still saves, with its messages.
    QStringList messages;
    QObject::connect(page_.get(), &LibraryPage::messageShown,
                     [&](const QString& text) { messages << text; });
    test::run(page_->capture(true));
    EXPECT_EQ(texts(), (QStringList{"while paused", "hunter2"}));
    clipboard_.offerText(QString());
    test::run(page_->capture(true));
    clipboard_.offerText(QString(kMaxClipContentBytes + 1, QLatin1Char('x')));
    test::run(page_->capture(true));
    EXPECT_EQ(messages, (QStringList{"已保存到本机", "剪贴板中没有可保存的文本或图片",
                                     "单条内容暂限 20 MB"}));
}

TEST_F(LibraryPageTest, RapidCopiesAllArrive) {
    start();
    for (int i = 0; i < 10; ++i) {
        clipboard_.offerText(QStringLiteral("copy %1").arg(i));
        page_->clipboardChanged();
        QTest::qWait(100);
    }
    EXPECT_TRUE(eventually([&] { return texts().size() == 10; }));
}

TEST_F(LibraryPageTest, FooterFiltersFavouritesAndDelete) {
    start();
    wait(store_->save(std::nullopt, QStringLiteral("一")));
    const QString second = wait(store_->save(std::nullopt, QStringLiteral("二")));
    test::run(page_->refresh());
    auto* footer = page_->findChild<QLabel*>(QStringLiteral("footer"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(), QStringLiteral("● 本地存储   ·   2 条   ·   自动记录中"));

    test::run(page_->change(page_->clips().first()));
    page_->findChild<QPushButton*>(QStringLiteral("chip_favorite"))->click();
    ASSERT_TRUE(eventually([&] { return page_->clips().size() == 1; }));
    EXPECT_EQ(page_->clips().first().id, second);

    test::run(page_->change(page_->clips().first(), true));
    EXPECT_TRUE(page_->clips().isEmpty());
    auto* placeholder = page_->findChild<QLabel*>(QStringLiteral("placeholderTitle"));
    EXPECT_EQ(placeholder->text(), QStringLiteral("从第一次复制开始"));

    auto* search = page_->findChild<QLineEdit*>(QStringLiteral("search"));
    search->setText(QStringLiteral("三"));
    ASSERT_TRUE(
        eventually([&] { return placeholder->text() == QStringLiteral("没有找到匹配的记录"); }));
}

TEST_F(LibraryPageTest, QuickModeShowsTheQuickBarWithAFreshList) {
    start();
    wait(store_->save(std::nullopt, QStringLiteral("alpha")));
    auto* search = page_->findChild<QLineEdit*>(QStringLiteral("search"));
    search->setText(QStringLiteral("zzz"));
    ASSERT_TRUE(eventually([&] { return page_->clips().isEmpty(); }));

    test::run(controller_->toggleQuick());
    auto* bar = page_->findChild<QuickBar*>();
    ASSERT_TRUE(eventually([&] { return bar->visibleClips().size() == 1; }));
    EXPECT_TRUE(search->text().isEmpty());

    bar->pick(0);
    ASSERT_TRUE(eventually([&] { return !window_.visible; }));
    EXPECT_EQ(clipboard_.text, QStringLiteral("alpha"));
}

}  // namespace
}  // namespace quilp
