// Who may read the history: every folder Quilp makes and every file it writes is its user's
// alone, whatever the umask, and what an older version left readable is narrowed at start.
#include "store/search_index.h"
#include "store/storage_location.h"
#include "store/store.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::wait;

// Permission bits only, with the file type masked off. If stat fails the result is 07777, which
// equals neither 0600 nor 0700, so a missing file fails the comparison instead of passing unseen.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return 07777;
    }
    return info.st_mode & 07777;
}

// Sets the umask for a scope. umask() returns the previous mask, which the destructor puts back.
// The mask belongs to the whole process, so it also governs files created on the store's thread.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

// Every file and folder under root, relative to it.
QStringList entriesUnder(const QString& root) {
    QStringList entries;
    // Hidden entries are included, so a dot file left with wider permissions would be noticed too.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << QDir(root).relativeFilePath(it.next());
    }
    return entries;
}

// Folders 0700, files 0600, everywhere under root.
void expectOwnerOnly(const QString& root) {
    for (const QString& entry : entriesUnder(root)) {
        const QString path = QDir(root).filePath(entry);
        // Folders need the execute bit to be entered, files do not. Root itself is not among the
        // entries, so its own mode is not checked here.
        const mode_t wanted = QFileInfo(path).isDir() ? 0700 : 0600;
        EXPECT_EQ(modeOf(path), wanted)
            << entry.toStdString() << " has mode " << std::oct << modeOf(path);
    }
}

TEST(PrivateFilesTest, EverythingWrittenIsOwnerOnlyWhateverTheUmask) {
    // Mask 000 removes nothing, so a file created with 0666 would stay 0666; under 022 it would
    // become 0644. Either would fail, which means the modes have to be set explicitly.
    for (const mode_t mask : {mode_t{000}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        test::TempFolder root;
        const QString appData = root.file(QStringLiteral("appdata"));  // missing: Quilp makes it
        const StorageLocation location =
            StorageLocation::stable(root.file(QStringLiteral("support/Quilp")), appData);
        const QString path = location.resolveDatabasePath();
        auto store = wait(ClipStore::open(path, std::make_shared<test::ManualClock>()));
        wait(store->save(std::nullopt, QStringLiteral("密码 hunter2")));
        ASSERT_TRUE(wait(store->prepareSearch()));
        ASSERT_TRUE(QFile::exists(SearchIndex::pathFor(path)));
        {
            // A write transaction left open, as a crash leaves it: SQLite's journal is there.
            SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
            // BEGIN IMMEDIATE takes the write lock, but the journal file appears only once a page
            // is about to change, hence the CREATE TABLE. Nothing commits: closing the connection
            // at the end of the block rolls the table back and frees the lock for the writes that
            // follow.
            other.exec("BEGIN IMMEDIATE");
            other.exec("CREATE TABLE probe(x)");
            ASSERT_TRUE(QFile::exists(path + QStringLiteral("-journal")));
            expectOwnerOnly(root.path());
        }

        // Moved to a folder that does not exist yet: every folder made on the way is private.
        const QString moved = root.file(QStringLiteral("elsewhere/deeper"));
        // The callback records the new path in the storage location file, so that file is
        // rewritten during the move and has its mode checked again below.
        wait(store->relocate(moved, [&](const QString& newPath) { location.save(newPath); }));
        wait(store->save(std::nullopt, QStringLiteral("搬家后")));
        ASSERT_TRUE(wait(store->prepareSearch()));
        // expectOwnerOnly looks only at what exists. Naming the expected entries first makes sure
        // that none escapes the check by being absent; the database and search index at the old
        // place are still expected after the move.
        const QStringList entries = entriesUnder(root.path());
        for (const char* expected :
             {"appdata", "appdata/Quilp", "appdata/Quilp/marrowby.sqlite",
              "appdata/Quilp/marrowby.sqlite-search", "appdata/Quilp/storage-location.json",
              "elsewhere", "elsewhere/deeper", "elsewhere/deeper/marrowby.sqlite",
              "elsewhere/deeper/marrowby.sqlite-search"}) {
            EXPECT_TRUE(entries.contains(QString::fromLatin1(expected))) << expected;
        }
        expectOwnerOnly(root.path());
        wait(store->close());
    }
}

TEST(PrivateFilesTest, ReadableFilesOfAnEarlierVersionAreNarrowedAtStart) {
    const Umask umask(022);
    test::TempFolder root;
    const QString folder = root.file(QStringLiteral("Quilp"));
    const QString path = folder + QStringLiteral("/marrowby.sqlite");
    {
        // This block builds a complete set of files and closes the store, so that the modes can be
        // widened while nothing has them open.
        const StorageLocation first = StorageLocation::stable(folder, root.path());
        first.save(path);
        auto store = wait(ClipStore::open(path, std::make_shared<test::ManualClock>()));
        wait(store->save(std::nullopt, QStringLiteral("旧版本的记录")));
        ASSERT_TRUE(wait(store->prepareSearch()));
        wait(store->close());
    }
    // As an earlier version left them.
    for (const QString& file : {path, SearchIndex::pathFor(path),
                                QString(folder + QStringLiteral("/storage-location.json"))}) {
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    // An empty journal holds nothing for SQLite to roll back, so it is there for its mode alone
    // and the saved record survives.
    test::writeFile(path + QStringLiteral("-journal"), QByteArray());
    ::chmod(QFile::encodeName(path + QStringLiteral("-journal")).constData(), 0644);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

    // A new location object and a new store stand for the next start. Resolving the path and
    // opening the store are all that happens before the modes are checked.
    const StorageLocation location = StorageLocation::stable(folder, root.path());
    auto store = wait(
        ClipStore::open(location.resolveDatabasePath(), std::make_shared<test::ManualClock>()));
    // The record saved earlier must still be listed: narrowing the files may not cost any data.
    EXPECT_EQ(wait(store->list(false, QString())).size(), 1);
    expectOwnerOnly(root.path());
    EXPECT_EQ(modeOf(folder), 0700u);
    wait(store->close());
}

}  // namespace
}  // namespace quilp
