#include "store/storage_location.h"
#include "store/store.h"

#include "common/errors.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>
#include <sys/resource.h>
#include <climits>
#include <csignal>

namespace quilp {
namespace {

using test::wait;

class RelocationTest : public ::testing::Test {
protected:
    RelocationTest()
        : stable_(folder_.file(QStringLiteral("stable")))
        , oldPath_(QDir(stable_.directory()).filePath(ClipStore::kDatabaseFileName))
        , clock_(std::make_shared<test::ManualClock>()) {
        QDir().mkpath(stable_.directory());
        store_ = wait(ClipStore::open(oldPath_, clock_));
        before_ = wait(store_->save(std::nullopt, QStringLiteral("before the move")));
    }

    std::function<void(const QString&)> recordPointer() {
        return [location = stable_](const QString& path) {
            location.save(path);
        };
    }
    std::int64_t count(const QString& path, const QString& sql) {
        return test::SqliteProbe(path).integer(sql);
    }
    // The store still works on the old file, which got the write.
    void expectStillOnTheOldFile() {
        EXPECT_EQ(store_->databasePath(), oldPath_);
        wait(store_->save(std::nullopt, QStringLiteral("still here")));
        EXPECT_EQ(count(oldPath_, QStringLiteral("SELECT COUNT(*) FROM clips")), 2);
    }
    QString fileSystemRefusal(const QString& folder) {
        try {
            wait(store_->relocate(folder, recordPointer()));
        } catch (const FileSystemError& error) {
            return error.message();
        }
        return QStringLiteral("(moved)");
    }

    test::TempFolder folder_;
    StorageLocation stable_;
    QString oldPath_;
    std::shared_ptr<test::ManualClock> clock_;
    std::shared_ptr<ClipStore> store_;
    QString before_;
};

TEST_F(RelocationTest, AfterTheMoveNewRecordsGoToTheNewFileOnly) {
    const QString target = folder_.file(QStringLiteral("elsewhere/deeper"));
    const QString newPath = QDir(target).filePath(ClipStore::kDatabaseFileName);
    test::SqliteProbe(oldPath_).exec(
        QStringLiteral("INSERT INTO notes (id, title, body, created_at, updated_at) "
                       "VALUES ('n', 't', 'b', 1, 1)"));

    // Queued behind the move without waiting for it: runs on the new file.
    auto move = store_->relocate(target, recordPointer());
    auto queued = store_->save(std::nullopt, QStringLiteral("queued during the move"));
    wait(move);
    wait(queued);
    wait(store_->save(std::nullopt, QStringLiteral("after the move")));

    EXPECT_EQ(store_->databasePath(), newPath);
    EXPECT_EQ(stable_.read()->path, newPath);
    EXPECT_EQ(count(newPath, QStringLiteral("SELECT COUNT(*) FROM clips")), 3);
    EXPECT_EQ(count(newPath, QStringLiteral("SELECT COUNT(*) FROM notes")), 1);
    EXPECT_EQ(count(newPath, QStringLiteral("SELECT COUNT(*) FROM changes")), 3);
    EXPECT_EQ(count(oldPath_, QStringLiteral("SELECT COUNT(*) FROM clips")), 1);
    EXPECT_EQ(count(oldPath_, QStringLiteral("SELECT COUNT(*) FROM changes")), 1);
    EXPECT_EQ(count(newPath, QStringLiteral("PRAGMA user_version")), 3);

    // Moving to where it already is changes nothing.
    wait(store_->relocate(target + QStringLiteral("/."), [](const QString&) {
        ADD_FAILURE() << "recorded a move to the same place";
    }));
    EXPECT_EQ(store_->databasePath(), newPath);
}

TEST_F(RelocationTest, AFolderThatHoldsADatabaseIsRefusedAndLeftAlone) {
    const QString target = folder_.file(QStringLiteral("occupied"));
    QDir().mkpath(target);
    const QString existing = QDir(target).filePath(ClipStore::kDatabaseFileName);
    test::writeFile(existing, QByteArray("someone else's data"));

    EXPECT_EQ(fileSystemRefusal(target),
              QStringLiteral("目标目录已有数据库，请选择其他目录，避免覆盖数据"));
    EXPECT_EQ(test::readFile(existing), QByteArray("someone else's data"));
    EXPECT_FALSE(QFileInfo::exists(stable_.config()));
    expectStillOnTheOldFile();
}

// What a move killed part-way leaves (its partial copy, named after its process, and the mark
// beside the database naming the target) is removed at the next start; a copy of a process that
// still runs stays.
TEST_F(RelocationTest, AMoveKilledDuringTheCopyLeavesNothingAfterTheNextStart) {
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 dead = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString target = folder_.file(QStringLiteral("moved"));
    QDir().mkpath(target);
    const QString killed =
        QDir(target).filePath(QStringLiteral(".marrowby.sqlite.%1.aB3dE9.partial").arg(dead));
    const QString running =
        QDir(target).filePath(QStringLiteral(".marrowby.sqlite.1.Zz0Yy1.partial"));
    for (const QString& file : {killed, QString(killed + QStringLiteral("-journal")), running}) {
        test::writeFile(file, QByteArray(64 * 1024, 'p'));
    }
    test::writeFile(oldPath_ + QStringLiteral(".moving"), QFile::encodeName(target));

    wait(store_->close());
    store_ = wait(ClipStore::open(oldPath_, clock_));
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(running).fileName()});
    // Then the retry moves as if nothing had happened.
    QFile::remove(running);
    wait(store_->relocate(target, recordPointer()));
    EXPECT_EQ(store_->databasePath(), QDir(target).filePath(ClipStore::kDatabaseFileName));
    for (const QString& name : QDir(target).entryList(QDir::Files | QDir::Hidden)) {
        EXPECT_FALSE(name.contains(QStringLiteral(".partial"))) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(oldPath_ + QStringLiteral(".moving")));
}

// A move killed after its copy was in place, before the pointer named it: the retry replaces
// that copy, which holds nothing the database does not; another database there is refused.
TEST_F(RelocationTest, ARetryReplacesTheCopyAKilledMoveLeftButNotAnotherDatabase) {
    const QString target = folder_.file(QStringLiteral("moved"));
    QDir().mkpath(target);
    const QString copy = QDir(target).filePath(ClipStore::kDatabaseFileName);
    // The copy as a kill just before the pointer was written leaves it on disk.
    const QString kept = folder_.file(QStringLiteral("kept-copy"));
    EXPECT_THROW(wait(store_->relocate(target,
                                       [&](const QString& placed) {
                                           QFile::copy(placed, kept);
                                           throw FileSystemError(QStringLiteral("killed"),
                                                                 QString());
                                       })),
                 FileSystemError);
    ASSERT_TRUE(QFile::copy(kept, copy));
    wait(store_->save(std::nullopt, QStringLiteral("after the killed move")));

    const QString elsewhere = folder_.file(QStringLiteral("other"));
    QDir().mkpath(elsewhere);
    const QString theirs = QDir(elsewhere).filePath(ClipStore::kDatabaseFileName);
    {
        auto other = wait(ClipStore::open(theirs, clock_));
        wait(other->save(std::nullopt, QStringLiteral("someone else's history")));
        wait(other->close());
    }
    EXPECT_EQ(fileSystemRefusal(elsewhere),
              QStringLiteral("目标目录已有数据库，请选择其他目录，避免覆盖数据"));
    EXPECT_EQ(count(theirs, QStringLiteral("SELECT COUNT(*) FROM clips")), 1);

    wait(store_->relocate(target, recordPointer()));
    EXPECT_EQ(store_->databasePath(), copy);
    EXPECT_EQ(count(copy, QStringLiteral("SELECT COUNT(*) FROM clips")), 2);
    EXPECT_EQ(stable_.read()->path, copy);
}

TEST_F(RelocationTest, AFolderThatCannotBeCreatedIsAFileSystemError) {
    const QString blocker = folder_.file(QStringLiteral("a-file"));
    test::writeFile(blocker, QByteArray("x"));
    EXPECT_FALSE(fileSystemRefusal(blocker + QStringLiteral("/sub")).isEmpty());
    expectStillOnTheOldFile();
}

// A copy that carries a row breaking its table's CHECK constraint fails quick_check.
TEST_F(RelocationTest, ACopyFailingItsIntegrityCheckIsRemoved) {
    test::SqliteProbe(oldPath_).exec(
        QStringLiteral("CREATE TABLE damaged (v INTEGER CHECK (v > 0)); "
                       "PRAGMA ignore_check_constraints = ON; INSERT INTO damaged VALUES (-1);"));
    const QString target = folder_.file(QStringLiteral("checked"));
    try {
        wait(store_->relocate(target, recordPointer()));
        FAIL() << "moved onto a damaged copy";
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("迁移文件校验失败"));
    }
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stable_.config()));
    expectStillOnTheOldFile();
}

// A disk that fills up half-way through the copy, made with a file-size limit on this process.
TEST_F(RelocationTest, ACopyThatFailsHalfWayLeavesNothingBehind) {
    wait(store_->save(QByteArray(512 * 1024, 'x'), std::nullopt));
    const QString target = folder_.file(QStringLiteral("full-disk"));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit small = original;
    small.rlim_cur = 128 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::exception_ptr failure;
    try {
        wait(store_->relocate(target, recordPointer()));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &original), 0);

    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), SQLite::Exception);
    EXPECT_TRUE(QDir(target).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stable_.config()));
    EXPECT_EQ(store_->databasePath(), oldPath_);
    wait(store_->save(std::nullopt, QStringLiteral("still here")));
    EXPECT_EQ(count(oldPath_, QStringLiteral("SELECT COUNT(*) FROM clips")), 3);
}

TEST_F(RelocationTest, AFailedRecordingRemovesTheCopy) {
    const QString target = folder_.file(QStringLiteral("unrecorded"));
    auto move = store_->relocate(target, [](const QString&) {
        throw FileSystemError(QStringLiteral("Permission denied"), QString());
    });
    EXPECT_THROW(wait(move), FileSystemError);
    EXPECT_TRUE(QDir(target).isEmpty());
    expectStillOnTheOldFile();
}

// A target that cannot even be looked at is a plain file error with the system's words, not the
// refusal of an existing database.
TEST_F(RelocationTest, ATargetThatCannotBeLookedAtIsAFileError) {
    // A folder path so long that the file name inside it passes the system's path limit.
    QString folder = folder_.file(QStringLiteral("deep"));
    while (folder.size() < PATH_MAX - 8) {
        folder += QStringLiteral("/") + QString(200, u'd');
    }
    folder.truncate(PATH_MAX - 8);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(fileSystemRefusal(folder), QStringLiteral("File name too long"));
    expectStillOnTheOldFile();
}

// Another program puts a file at the target while the copy runs; the copy then fails. That file
// is not ours and stays; only our own partial copy goes.
TEST_F(RelocationTest, AFailedCopyLeavesAFileThatAppearedAtTheTargetAlone) {
    const QString target = folder_.file(QStringLiteral("raced"));
    const QString theirs = QDir(target).filePath(ClipStore::kDatabaseFileName);
    struct Race {
        QString path;
        bool placed = false;
    } race{theirs};
    wait(store_->exclusive([&race](SQLite::Database& db) {
        sqlite3_progress_handler(
            db.getHandle(), 1,
            [](void* context) {
                auto* r = static_cast<Race*>(context);
                if (!r->placed) {
                    r->placed = true;
                    test::writeFile(r->path, QByteArray("someone else's data"));
                }
                return 1;  // interrupts the copy
            },
            &race);
    }));
    EXPECT_THROW(wait(store_->relocate(target, recordPointer())), SQLite::Exception);
    wait(store_->exclusive([](SQLite::Database& db) {
        sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
    }));
    ASSERT_TRUE(race.placed);
    EXPECT_EQ(test::readFile(theirs), QByteArray("someone else's data"));
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden),
              QStringList{ClipStore::kDatabaseFileName});
    EXPECT_FALSE(QFileInfo::exists(stable_.config()));
    expectStillOnTheOldFile();
}

}  // namespace
}  // namespace quilp
