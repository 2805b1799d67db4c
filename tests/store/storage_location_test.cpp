/*
 * Runs StorageLocation against real files in a temporary folder to check how the pointer to the
 * database is chosen, stored and followed. A test plants earlier files under support, calls
 * stable() to pick the folder and take over an old pointer or database, then compares read(),
 * resolveDatabasePath() or the raw JSON bytes with the expected result. Planting must come before
 * that call, because adoption happens inside stable(). Failures are judged by their exact text and
 * by what is left on disk.
 */
#include "store/storage_location.h"

#include "common/errors.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::readFile;
using test::writeFile;

// appSupport is <root>/support/Quilp, as the platform would name it.
class StorageLocationTest : public ::testing::Test {
protected:
    // The Quilp folder inside appdata is deliberately left out, so a test can see stable() create
    // it.
    StorageLocationTest() {
        QDir(root_.path()).mkpath(QStringLiteral("support/Quilp"));
        QDir(root_.path()).mkpath(QStringLiteral("appdata"));
    }
    QString appSupport() const { return root_.file(QStringLiteral("support/Quilp")); }
    QString appData() const { return root_.file(QStringLiteral("appdata")); }
    QString sibling(const QString& name) const {
        return root_.file(QStringLiteral("support/") + name);
    }
    QString stableConfig() const {
        return appData() + QStringLiteral("/Quilp/storage-location.json");
    }

    // GoogleTest builds a new fixture object for every test, so pointers written by one test are
    // not seen by the next.
    test::TempFolder root_;
};

// Returns a marker text when the action ends normally, so a missing exception shows up as a failed
// comparison. Exceptions of other types pass through and fail the test.
QString messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const MessageError& error) {
        return error.message();
    }
    return QStringLiteral("<no MessageError>");
}

TEST_F(StorageLocationTest, FirstStartCreatesTheStableFolderAndWritesNoPointer) {
    const StorageLocation location = StorageLocation::stable(appSupport(), appData());
    EXPECT_EQ(location.directory(), appData() + QStringLiteral("/Quilp"));
    EXPECT_TRUE(QFileInfo(location.directory()).isDir());
    EXPECT_FALSE(QFileInfo::exists(location.config()));
    // No pointer reads as nullopt, and the database path then falls back to the stable folder.
    // That fallback needs no existing file, unlike a saved pointer, which is refused when its
    // target is missing.
    EXPECT_EQ(location.read(), std::nullopt);
    EXPECT_EQ(location.resolveDatabasePath(),
              location.directory() + QStringLiteral("/marrowby.sqlite"));
}

TEST_F(StorageLocationTest, EmptyAppDataUsesTheFolderBesideApplicationSupport) {
    const StorageLocation location = StorageLocation::stable(appSupport(), QString());
    // The stable folder is the application-support folder itself here, so it is no candidate.
    EXPECT_EQ(location.directory(), root_.file(QStringLiteral("support/Quilp")));
}

TEST_F(StorageLocationTest, AdoptsTheEarlierSiblingDatabaseFirst) {
    QDir().mkpath(sibling(QStringLiteral("marrowby")));
    // Both candidates exist, so the result shows precedence. Empty files are enough for adoption.
    writeFile(sibling(QStringLiteral("marrowby/marrowby.sqlite")), "");
    writeFile(appSupport() + QStringLiteral("/marrowby.sqlite"), "");

    const StorageLocation location = StorageLocation::stable(appSupport(), appData());
    EXPECT_EQ(location.read()->path, sibling(QStringLiteral("marrowby/marrowby.sqlite")));
    EXPECT_EQ(location.read()->bookmark, std::nullopt);
}

TEST_F(StorageLocationTest, MigratesAnEarlierPointerWithItsBookmark) {
    // The keys are in the other order and one is unknown. The expected output has path first and
    // no extra, so migration writes the pointer anew instead of copying the file.
    writeFile(appSupport() + QStringLiteral("/storage-location.json"),
              R"({"bookmark":"opaque","path":"/mnt/disk/marrowby.sqlite","extra":1})");
    StorageLocation::stable(appSupport(), appData());
    EXPECT_EQ(readFile(stableConfig()),
              QByteArray(R"({"path":"/mnt/disk/marrowby.sqlite","bookmark":"opaque"})"));
    // An existing pointer stops any later migration.
    writeFile(appSupport() + QStringLiteral("/storage-location.json"), R"({"path":"/other"})");
    EXPECT_EQ(StorageLocation::stable(appSupport(), appData()).read()->path,
              QStringLiteral("/mnt/disk/marrowby.sqlite"));
}

TEST_F(StorageLocationTest, InvalidEarlierPointerFailsAndWritesNothing) {
    // In turn: a relative path, a root that is no object, a path that is no string, and broken
    // syntax. Migration reports the same message for the four.
    for (const QByteArray& bad :
         {QByteArray(R"({"path":"relative/marrowby.sqlite"})"), QByteArray("[1]"),
          QByteArray(R"({"path":7})"), QByteArray("{broken")}) {
        writeFile(appSupport() + QStringLiteral("/storage-location.json"), bad);
        EXPECT_EQ(messageOf([&] { StorageLocation::stable(appSupport(), appData()); }),
                  QStringLiteral("原有存储位置配置无效"))
            << bad.toStdString();
        // Also keeps the loop meaningful: a pointer written in one round would stop migration in
        // the next, and the bad file would go unread.
        EXPECT_FALSE(QFileInfo::exists(stableConfig()));
    }
}

TEST_F(StorageLocationTest, ReadRejectsInvalidPointers) {
    const StorageLocation location = StorageLocation::stable(appSupport(), appData());
    for (const QByteArray& bad : {QByteArray(R"({"path":"rel.sqlite"})"), QByteArray(R"("x")"),
                                  QByteArray(R"({"bookmark":"b"})")}) {
        writeFile(location.config(), bad);
        EXPECT_EQ(messageOf([&] { location.read(); }),
                  QStringLiteral("存储位置配置无效，请恢复 storage-location.json"));
    }
    // Broken syntax differs from a wrong shape here: read() passes on the decoder's own text,
    // whereas migration hides it behind its fixed message.
    writeFile(location.config(), "{not json");
    const QString decoderText = messageOf([&] { location.read(); });
    EXPECT_TRUE(decoderText.contains(QStringLiteral("parse error"))) << decoderText.toStdString();
}

TEST_F(StorageLocationTest, SaveWritesCompactlyAndReplacesAtomically) {
    const StorageLocation location = StorageLocation::stable(appSupport(), appData());
    location.save(QStringLiteral("/数据/marrowby.sqlite"));
    // Non-ASCII characters stay as plain UTF-8 without escapes, and an absent bookmark leaves out
    // its key.
    EXPECT_EQ(readFile(location.config()), QByteArray(R"({"path":"/数据/marrowby.sqlite"})"));
    location.save(QStringLiteral("/b/marrowby.sqlite"), QStringLiteral("mark"));
    EXPECT_EQ(readFile(location.config()),
              QByteArray(R"({"path":"/b/marrowby.sqlite","bookmark":"mark"})"));
    // A leftover pending file would appear in this listing.
    EXPECT_EQ(QDir(location.directory()).entryList(QDir::Files),
              QStringList{"storage-location.json"});
}

TEST_F(StorageLocationTest, PointerToAMissingDatabaseIsRefused) {
    const StorageLocation location = StorageLocation::stable(appSupport(), appData());
    const QString missing = root_.file(QStringLiteral("gone/marrowby.sqlite"));
    // Saving accepts a path that does not exist; the check comes when the path is resolved.
    location.save(missing);
    try {
        location.resolveDatabasePath();
        FAIL() << "resolved a missing database";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("自定义存储位置不可用，请连接原磁盘或恢复原目录。"
                                                  "不会创建空数据库替代原记录。"));
        EXPECT_EQ(error.path(), missing);
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// The pointer cannot be replaced (here a folder stands in its place): the system's own words,
// and the pending file is gone.
TEST_F(StorageLocationTest, AFailedReplaceOfThePointerCarriesTheSystemsMessage) {
    StorageLocation location(root_.file(QStringLiteral("pointer")));
    // The folder is not empty, so a file cannot be renamed over it. Without this setup the save
    // could succeed and prove nothing.
    ASSERT_TRUE(QDir().mkpath(location.config() + QStringLiteral("/inside")));
    try {
        location.save(QStringLiteral("/data/marrowby.sqlite"));
        FAIL() << "saved";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Is a directory"));
        // The error names the pointer itself, not the pending file that was to replace it.
        EXPECT_EQ(error.path(), location.config());
    }
    EXPECT_FALSE(QFileInfo::exists(location.config() + QStringLiteral(".pending")));
}

}  // namespace
}  // namespace quilp
