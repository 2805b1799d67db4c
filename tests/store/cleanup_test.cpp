/*
 * Checks how clipboard storage is measured and how it is cleared in two steps: previewClear()
 * fixes a list of records and a cutoff time, and clearPreview() carries it out only while the
 * records in that range are unchanged. The tests run a real store on a database file in a
 * temporary folder, with a clock moved by hand. They write through store_ and read rows and the
 * change journal back through probe_, which is given the same path. The order of saves and clock
 * moves matters, because a record's time against the cutoff decides whether the preview takes it
 * in.
 */
#include "store/store.h"

#include "common/errors.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <QFileInfo>

namespace quilp {
namespace {

using test::wait;
constexpr qint64 kDay = 86'400'000;

// The members are public because the change functions in one test reach them through a CleanupTest
// reference, which the class that TEST_F derives could not do with protected members. Fields are
// built in declaration order, so the folder exists before the path and the store has opened the
// database before the probe gets it; teardown runs in reverse.
class CleanupTest : public ::testing::Test {
public:
    CleanupTest()
        : path_(folder_.file(QStringLiteral("marrowby.sqlite")))
        , clock_(std::make_shared<test::ManualClock>())
        , store_(wait(ClipStore::open(path_, clock_)))
        , probe_(path_) {}

    QString saveText(const QString& text) { return wait(store_->save(std::nullopt, text)); }
    bool live(const QString& id) { return wait(store_->load(id)).has_value(); }
    std::int64_t journalRows() {
        return probe_.integer(QStringLiteral("SELECT COUNT(*) FROM changes"));
    }
    // Gives the message that clearPreview() throws, or a marker if it throws nothing, so an
    // unexpected success shows up as a readable mismatch. Exceptions of other types pass through.
    QString refusal(const ClearPreview& preview) {
        try {
            wait(store_->clearPreview(preview));
        } catch (const MessageError& error) {
            return error.message();
        }
        return QStringLiteral("(cleared)");
    }

    test::TempFolder folder_;
    QString path_;
    std::shared_ptr<test::ManualClock> clock_;
    std::shared_ptr<ClipStore> store_;
    test::SqliteProbe probe_;
};

TEST_F(CleanupTest, UsageCountsLiveContentAndTheFiles) {
    saveText(QStringLiteral("héllo"));  // 6 bytes in UTF-8
    wait(store_->save(QByteArray(100, 'p'), std::nullopt));
    // Passing true as the second argument deletes the record, so its text must add nothing to the
    // count or the bytes.
    wait(store_->modify(saveText(QStringLiteral("gone")), true, std::nullopt));
    const ClipboardUsage usage = wait(store_->usage());
    EXPECT_EQ(usage.count, 2);
    // Text is measured in UTF-8 and an image adds its label as well as its data: 6 + 6 + 100 =
    // 112.
    EXPECT_EQ(usage.bytes, 6 + QByteArray("图片").size() + 100);
    EXPECT_EQ(usage.databaseBytes, QFileInfo(path_).size());

    // The write-ahead log's side files are part of the database size, here 10 + 7 = 17 bytes on
    // top of the main file. A database in memory has no files and gives 0.
    test::writeFile(path_ + QStringLiteral("-wal"), QByteArray(10, 'w'));
    test::writeFile(path_ + QStringLiteral("-shm"), QByteArray(7, 's'));
    EXPECT_EQ(ClipStore::_databaseBytes(path_), QFileInfo(path_).size() + 17);
    EXPECT_EQ(ClipStore::_databaseBytes(QStringLiteral(":memory:")), 0);
}

// The number of days is checked at both steps, each with its own message: 2 is refused when
// previewing, and a hand-made preview with 5 is refused when clearing.
TEST_F(CleanupTest, RangesOutsideTheSetAreRefused) {
    try {
        wait(store_->previewClear(2, false));
        FAIL();
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请选择有效的清理范围"));
    }
    ClearPreview preview;
    preview.days = 5;
    EXPECT_EQ(refusal(preview), QStringLiteral("清理范围无效"));
}

TEST_F(CleanupTest, PreviewThenUnrelatedCaptureClearsExactlyThePreview) {
    const QString old = saveText(QStringLiteral("old"));
    const QString favourite = saveText(QStringLiteral("favourite"));
    wait(store_->modify(favourite, false, true));
    clock_->advance(10 * kDay);
    const QString recent = saveText(QStringLiteral("recent"));

    // The cutoff lies 3 days after the first two saves, so both are old enough; passing false
    // leaves the favourite out and only "old", 3 bytes long, remains.
    const ClearPreview preview = wait(store_->previewClear(7, false));
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview.candidates.first().id, old);
    EXPECT_EQ(preview.bytes, 3);
    EXPECT_EQ(preview.cutoff, clock_->nowMillis() - 7 * kDay);

    clock_->advance(1000);
    // This record is newer than the cutoff, so it does not alter the set the preview covers and
    // the clear still goes ahead.
    const QString unrelated = saveText(QStringLiteral("captured after the preview"));
    const std::int64_t journalBefore = journalRows();
    const ClearResult result = wait(store_->clearPreview(preview));
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.bytes, 3);
    EXPECT_EQ(result.bytesBefore, preview.databaseBytes);
    EXPECT_EQ(result.bytesAfter, QFileInfo(path_).size());
    EXPECT_TRUE(result.compacted);
    EXPECT_FALSE(live(old));
    EXPECT_TRUE(live(favourite));
    EXPECT_TRUE(live(recent));
    EXPECT_TRUE(live(unrelated));
    // One cleared record adds one journal row. The record's own row stays in the table as deleted,
    // its revision going from 1 at the save to 2.
    EXPECT_EQ(journalRows(), journalBefore + 1);
    EXPECT_EQ(probe_.integer(QStringLiteral("SELECT revision FROM clips WHERE id = '%1'").arg(old)),
              2);
}

TEST_F(CleanupTest, RangeZeroWithFavouritesClearsEverythingUpToThePreview) {
    saveText(QStringLiteral("a"));
    wait(store_->modify(saveText(QStringLiteral("b")), false, true));
    // Both records were saved in the same millisecond as the preview, so range 0 has to include
    // its own end.
    const ClearPreview preview = wait(store_->previewClear(0, true));
    EXPECT_EQ(preview.count(), 2);
    // Without this step the later record would share the preview's time, match the range and make
    // the clear fail as changed.
    clock_->advance(1);
    const QString later = saveText(QStringLiteral("later"));
    EXPECT_EQ(wait(store_->clearPreview(preview)).count, 2);
    EXPECT_EQ(wait(store_->usage()).count, 1);
    EXPECT_TRUE(live(later));
}

TEST_F(CleanupTest, AnyChangeToWhatThePreviewCoversIsRefused) {
    const struct {
        const char* name;
        std::function<void(CleanupTest&, const QString&)> change;
    } cases[] = {
        {"re-capture",
         [](CleanupTest& t, const QString&) {
             t.saveText(QStringLiteral("one"));
         }},
        {"copy-back",
         [](CleanupTest& t, const QString& id) {
             wait(t.store_->touch(id));
         }},
        {"deletion",
         [](CleanupTest& t, const QString& id) {
             wait(t.store_->modify(id, true, std::nullopt));
         }},
        {"new matching record",
         [](CleanupTest& t, const QString&) {
             // The preview is taken on day 102 with a cutoff of day 101. Going back one day saves
             // this record exactly at the cutoff, which still counts as inside the range.
             t.clock_->advance(-kDay);
             t.saveText(QStringLiteral("backdated"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the rows outright instead of marking them deleted, so that saving "one" again
        // starts a new record and does not revive the previous case's row.
        wait(store_->exclusive([](SQLite::Database& db) { db.exec("DELETE FROM clips"); }));
        clock_->set(100 * kDay);
        const QString id = saveText(QStringLiteral("one"));
        saveText(QStringLiteral("two"));
        clock_->advance(2 * kDay);
        const ClearPreview preview = wait(store_->previewClear(1, false));
        ASSERT_EQ(preview.count(), 2);
        c.change(*this, id);

        // Taken after the change and before the attempt to clear, so the comparison shows only
        // what the refused clear itself did.
        const QStringList before = probe_.column(QStringLiteral(
            "SELECT id || revision || deleted || updated_at FROM clips ORDER BY id"));
        const std::int64_t journalBefore = journalRows();
        EXPECT_EQ(refusal(preview), QStringLiteral("记录已变化，请重新预览后确认"));
        EXPECT_EQ(probe_.column(QStringLiteral(
                      "SELECT id || revision || deleted || updated_at FROM clips ORDER BY id")),
                  before);
        EXPECT_EQ(journalRows(), journalBefore);
    }
}

TEST_F(CleanupTest, EmptyPreviewChangesNothing) {
    saveText(QStringLiteral("fresh"));
    // The record is younger than a day, so the preview is empty. Clearing it is no error: it
    // reports success with equal sizes and writes no journal row.
    const ClearPreview preview = wait(store_->previewClear(1, false));
    const std::int64_t journalBefore = journalRows();
    const ClearResult result = wait(store_->clearPreview(preview));
    EXPECT_EQ(result.count, 0);
    EXPECT_TRUE(result.compacted);
    EXPECT_EQ(result.bytesBefore, result.bytesAfter);
    EXPECT_EQ(journalRows(), journalBefore);
}

// VACUUM cannot run while a statement is still stepping on the connection; the records are
// cleared all the same.
TEST_F(CleanupTest, FailedCompactionStillReportsTheClearedRecords) {
    const QString id = saveText(QStringLiteral("old"));
    saveText(QStringLiteral("other"));
    const ClearPreview preview = wait(store_->previewClear(0, false));
    // A single step leaves the statement in the middle of its result, and the shared pointer keeps
    // it open on the store's connection while the clear below runs.
    auto reading = wait(store_->exclusive([](SQLite::Database& db) {
        auto statement = std::make_shared<SQLite::Statement>(db, "SELECT id FROM clips");
        statement->executeStep();
        return statement;
    }));
    const ClearResult result = wait(store_->clearPreview(preview));
    // Releases the statement inside exclusive(), once the clear has finished, so it no longer
    // holds up the connection when the store is torn down.
    wait(store_->exclusive(
        [reading = std::move(reading)](SQLite::Database&) mutable { reading.reset(); }));
    EXPECT_FALSE(result.compacted);
    EXPECT_EQ(result.count, 2);
    EXPECT_FALSE(live(id));
    EXPECT_EQ(probe_.integer(QStringLiteral("SELECT COUNT(*) FROM clips WHERE deleted = 1")), 2);
}

}  // namespace
}  // namespace quilp
