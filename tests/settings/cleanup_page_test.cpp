/*
 * Drives the storage cleanup page through its widgets against a store opened on a file in a
 * temporary folder. Records are first saved at chosen times with a manual clock, then the clock is
 * put back to the present and the page is created, so its first preview already sees them. After
 * each action a test waits until the page is no longer busy and only then reads labels, buttons
 * and the preview. Dialog answers come from a fake, and the size and confirmation texts are
 * checked without a store.
 */
#include "settings/cleanup_page.h"
#include "settings/fake_dialogs.h"

#include "store/store.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

namespace quilp {
namespace {

using test::wait;

// One day in the clock's milliseconds: 24 * 60 * 60 * 1000. The 64-bit type matters, as 40 * kDay
// is 3,456,000,000 and would overflow an int.
constexpr qint64 kDay = 86'400'000;

// Units step by 1024 and are chosen before rounding: 1048575 bytes are 1023.999 KB, still below
// one MB, and so print as 1024.0 KB. TB is the last unit, so 2^51 bytes give 2048.0 TB.
TEST(FormatStorageBytesTest, Sizes) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10239, "10.00 KB"},  // 9.999… KB: below 10, so two decimals
        {10240, "10.0 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.00 MB"},
        {10485760, "10.0 MB"},
        {1073741824, "1.00 GB"},
        {1099511627776, "1.00 TB"},
        {2251799813685248, "2048.0 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatStorageBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}

TEST(CleanupConfirmationTest, Texts) {
    ClearPreview preview;
    // The two sizes add up to the total set below: 10 + 2038 = 2048 bytes, shown as 2.00 KB.
    preview.candidates = {ClearCandidate{QStringLiteral("a"), 1, 10},
                          ClearCandidate{QStringLiteral("b"), 1, 2038}};
    preview.bytes = 2048;
    preview.days = 30;
    EXPECT_EQ(CleanupPage::confirmationText(preview),
              QStringLiteral("将清理30 天前的 2 条记录，内容约 2.00 KB。收藏记录会保留。此操作无法"
                             "撤销；此前导出的备份和迁移副本不受影响。"));
    // Zero days means no age limit, so the text speaks of all records instead of an age.
    preview.days = 0;
    preview.includeFavorites = true;
    EXPECT_EQ(CleanupPage::confirmationText(preview),
              QStringLiteral("将清理全部的 2 条记录，内容约 2.00 KB。本次包含收藏记录。此操作无法撤"
                             "销；此前导出的备份和迁移副本不受影响。"));
}

class CleanupPageTest : public ::testing::Test {
protected:
    CleanupPageTest()
        : clock_(std::make_shared<test::ManualClock>())
        , store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")), clock_))) {}
    // A QPointer does not own its widget, so the page is deleted here. The destructor body runs
    // before the members are destroyed, so the store and the dialogs still exist while the page
    // goes. Without a page this deletes null, which does nothing.
    ~CleanupPageTest() override { delete page_.data(); }

    // Creates the page on the first call and waits for its first load. Anything the first preview
    // should contain must be saved before that call, and find() and text() count as one too.
    CleanupPage& page() {
        if (!page_) {
            page_ = new CleanupPage(store_, dialogs_);
            page_->resize(900, 800);
            page_->show();
            idle();
        }
        return *page_;
    }
    // Reads page_ directly, so the page must exist. A timeout fails the test but returns only from
    // this helper, not from the test that called it.
    void idle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page_->busy(); }, 10000));
    }
    template <typename T>
    T* find(const QString& name) {
        return page().findChild<T*>(name);
    }
    QString text(const QString& name) { return find<QLabel>(name)->text(); }
    // Leaves the clock at the given time. Callers set it back to the present before they open the
    // page, because the ages are measured from it.
    QString saveAt(qint64 at, const QString& text, bool favourite = false) {
        clock_->set(at);
        const QString id = wait(store_->save(std::nullopt, text));
        if (favourite) {
            wait(store_->modify(id, false, true));
        }
        return id;
    }
    void chooseRange(int days) {
        auto* box = find<QComboBox>(QStringLiteral("range"));
        const int index = box->findData(days);
        box->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the
        // user, so it is sent by hand.
        Q_EMIT box->activated(index);
        idle();
    }
    qint64 fileBytes() const { return QFileInfo(store_->databasePath()).size(); }

    test::TempFolder folder_;
    std::shared_ptr<test::ManualClock> clock_;
    std::shared_ptr<ClipStore> store_;
    test::FakeDialogs dialogs_;
    QPointer<CleanupPage> page_;
};

TEST_F(CleanupPageTest, EmptyHistory) {
    page();
    EXPECT_EQ(text(QStringLiteral("usageCount")), QStringLiteral("有效记录：0 条"));
    EXPECT_EQ(text(QStringLiteral("usageBytes")), QStringLiteral("记录内容：0 B"));
    EXPECT_EQ(text(QStringLiteral("databaseSize")),
              QStringLiteral("数据库文件：") + formatStorageBytes(fileBytes()));
    EXPECT_EQ(text(QStringLiteral("previewLine")),
              QStringLiteral("本次预计涉及 0 条，内容约 0 B。"));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("clean"))->isEnabled());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("refresh"))->isEnabled());
    QStringList ranges;
    auto* box = find<QComboBox>(QStringLiteral("range"));
    for (int i = 0; i < box->count(); ++i) {
        ranges << box->itemText(i);
    }
    // The order of the entries is part of the check. The page starts on 30 days, not on the first
    // entry.
    EXPECT_EQ(ranges, (QStringList{"1 天前", "3 天前", "7 天前", "30 天前", "1 年前", "全部记录"}));
    EXPECT_EQ(box->currentText(), QStringLiteral("30 天前"));
}

// The texts take 4, 6 (favourite) and 2 bytes. Beyond 30 days lie 4 bytes, or 4 + 6 = 10 with
// favourites. One day takes in all 12, one year nothing, and no age limit without favourites
// leaves 4 + 2 = 6.
TEST_F(CleanupPageTest, PreviewFollowsRangeAndFavourites) {
    const qint64 now = clock_->nowMillis();
    saveAt(now - 40 * kDay, QStringLiteral("aaaa"));
    saveAt(now - 40 * kDay, QStringLiteral("bbbbbb"), true);
    saveAt(now - 2 * kDay, QStringLiteral("cc"));
    clock_->set(now);
    page();
    EXPECT_EQ(text(QStringLiteral("usageCount")), QStringLiteral("有效记录：3 条"));
    EXPECT_EQ(text(QStringLiteral("usageBytes")), QStringLiteral("记录内容：12 B"));
    const struct {
        int days;
        bool favourites;
        const char* line;
    } cases[] = {
        {30, false, "本次预计涉及 1 条，内容约 4 B。"},
        {30, true, "本次预计涉及 2 条，内容约 10 B。"},
        {1, true, "本次预计涉及 3 条，内容约 12 B。"},
        {365, true, "本次预计涉及 0 条，内容约 0 B。"},
        {0, false, "本次预计涉及 2 条，内容约 6 B。"},
    };
    for (const auto& c : cases) {
        // A click toggles the box, so it is clicked only when its state differs from the one the
        // case needs.
        if (page().includeFavorites() != c.favourites) {
            find<QCheckBox>(QStringLiteral("includeFavorites"))->click();
            idle();
        }
        chooseRange(c.days);
        EXPECT_EQ(text(QStringLiteral("previewLine")), QString::fromUtf8(c.line)) << c.days;
        EXPECT_EQ(find<QPushButton>(QStringLiteral("clean"))->isEnabled(),
                  page().preview()->count() > 0);
    }
}

TEST_F(CleanupPageTest, ConfirmedCleanupReportsSizesBeforeAndAfter) {
    const qint64 now = clock_->nowMillis();
    for (int i = 0; i < 40; ++i) {
        // The letters repeat after 26 records, so the number at the end keeps the texts distinct:
        // 0 and 26 both start with 4000 times "a".
        saveAt(now - 40 * kDay, QString(4000, QChar(u'a' + i % 26)) + QString::number(i));
    }
    saveAt(now - kDay / 2, QStringLiteral("新的"));
    clock_->set(now);
    page();
    const qint64 before = fileBytes();
    // A copy, because the page replaces its preview after the cleanup while the expected message
    // still needs the old byte count.
    const ClearPreview preview = *page().preview();
    ASSERT_EQ(preview.count(), 40);

    dialogs_.confirmAnswer = false;
    find<QPushButton>(QStringLiteral("clean"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialogs_.confirmations.size() == 1; }));
    idle();
    EXPECT_EQ(dialogs_.confirmations[0].title, QStringLiteral("确认立即清理？"));
    EXPECT_EQ(dialogs_.confirmations[0].cancel, QStringLiteral("取消"));
    EXPECT_EQ(dialogs_.confirmations[0].accept, QStringLiteral("确认清理"));
    // Refusing the dialog deletes nothing: the 40 old records and the recent one are still there.
    EXPECT_EQ(wait(store_->usage()).count, 41);

    dialogs_.confirmAnswer = true;
    find<QPushButton>(QStringLiteral("clean"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return page().message().has_value(); }, 10000));
    idle();
    const qint64 after = fileBytes();
    // Deleting rows alone does not shrink an SQLite file, so a smaller file shows that the cleanup
    // also gives the space back.
    EXPECT_LT(after, before);
    EXPECT_EQ(*page().message(), QStringLiteral("已清理 40 条、约 %1 内容。数据库文件：%2 → %3。")
                                     .arg(formatStorageBytes(preview.bytes),
                                          formatStorageBytes(before), formatStorageBytes(after)));
    EXPECT_EQ(text(QStringLiteral("usageCount")), QStringLiteral("有效记录：1 条"));
    EXPECT_EQ(text(QStringLiteral("previewLine")),
              QStringLiteral("本次预计涉及 0 条，内容约 0 B。"));
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("clean"))->isEnabled());
}

TEST_F(CleanupPageTest, ARecordChangedAfterThePreviewRefusesTheCleanup) {
    const qint64 now = clock_->nowMillis();
    const QString id = saveAt(now - 40 * kDay, QStringLiteral("旧的"));
    clock_->set(now);
    page();
    ASSERT_EQ(page().preview()->count(), 1);
    // Changed behind the page's back: its preview still lists the record and the clean button
    // stays enabled.
    wait(store_->modify(id, false, true));  // favourite now: no longer a candidate
    find<QPushButton>(QStringLiteral("clean"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return page().message().has_value(); }, 10000));
    idle();
    EXPECT_EQ(*page().message(), QStringLiteral("记录已变化，请重新预览后确认"));
    // The outdated preview is dropped, which keeps the button disabled until a refresh builds a
    // new one.
    EXPECT_FALSE(page().preview().has_value());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("clean"))->isEnabled());
    EXPECT_EQ(wait(store_->usage()).count, 1);
    find<QPushButton>(QStringLiteral("refresh"))->click();
    idle();
    EXPECT_EQ(page().preview()->count(), 0);
    EXPECT_FALSE(page().message().has_value());
}

TEST_F(CleanupPageTest, ControlsAreDisabledWhileBusyAndFailuresEndIt) {
    const qint64 now = clock_->nowMillis();
    saveAt(now - 40 * kDay, QStringLiteral("旧的"));
    clock_->set(now);
    page();
    ASSERT_TRUE(find<QPushButton>(QStringLiteral("clean"))->isEnabled());
    // The store thread is held up, so the reload stays in progress.
    std::promise<void> release;
    // A shared_future can be copied, and so can the lambda that captures it.
    std::shared_future<void> released = release.get_future().share();
    const QFuture<void> held =
        store_->exclusive([released](SQLite::Database&) { released.wait(); });
    find<QPushButton>(QStringLiteral("refresh"))->click();
    // Checked right after the click, with no event loop in between: the page must be busy before
    // click() returns.
    EXPECT_TRUE(page().busy());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("progress"))->isVisible());
    for (const char* name : {"range", "includeFavorites", "refresh", "clean"}) {
        EXPECT_FALSE(find<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
    }
    release.set_value();
    idle();
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("clean"))->isEnabled());

    // With the store closed the reload fails. The page must still leave its busy state and keep
    // refresh enabled for another try.
    wait(store_->close());
    find<QPushButton>(QStringLiteral("refresh"))->click();
    idle();
    EXPECT_EQ(page().message(), QStringLiteral("无法统计记录，请检查本地存储权限"));
    EXPECT_FALSE(page().preview().has_value());
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("refresh"))->isEnabled());
}

}  // namespace
}  // namespace quilp
