/*
 * Checks the folders used to hand files from one process to another: written under the temporary
 * directory, readable by the owner only, and emptied file by file as the receiver takes them.
 * Folders nobody collected are removed once they are more than a day old, provided that name and
 * owner fit. Each test points TMPDIR at its own folder, so the cleanup cannot reach real handoff
 * folders.
 */
#include "common/handoff.h"
#include "common/errors.h"

#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

namespace quilp {
namespace {

class HandoffTest : public ::testing::Test {
protected:
    // Qt takes the temporary directory from TMPDIR, so this must be set before the first handoff
    // call.
    void SetUp() override { qputenv("TMPDIR", QFile::encodeName(temp_.path())); }
    void TearDown() override { qunsetenv("TMPDIR"); }

    test::TempFolder temp_;
};

TEST_F(HandoffTest, WritesFilesIntoAFreshOwnerOnlyFolder) {
    const QString first = writeHandoffFolder(QStringLiteral("quilp-pin-"),
                                             {{QStringLiteral("image.png"), QByteArray("png")},
                                              {QStringLiteral("request.json"), QByteArray("{}")}});
    const QString second =
        writeHandoffFolder(QStringLiteral("quilp-pin-"), {{QStringLiteral("request.json"), {}}});

    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).dir().absolutePath(), QDir(temp_.path()).absolutePath());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QLatin1String("quilp-pin-")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(first + QStringLiteral("/image.png")).constData(), &info),
              0);
    // Only the bits of group and others are checked; any of them set would open the file beyond
    // its owner.
    EXPECT_EQ(info.st_mode & 0077, 0u);

    EXPECT_EQ(takeHandoffFile(first + QStringLiteral("/image.png")), QByteArray("png"));
    EXPECT_FALSE(QFile::exists(first + QStringLiteral("/image.png")));
    EXPECT_EQ(takeHandoffFile(first + QStringLiteral("/request.json")), QByteArray("{}"));
    // The last file taken takes its folder with it.
    EXPECT_FALSE(QFileInfo::exists(first));
}

TEST_F(HandoffTest, FoldersLeftBehindAreRemovedAfterADay) {
    const QString old =
        writeHandoffFolder(QStringLiteral("quilp-pin-"), {{QStringLiteral("image.png"), "png"}});
    const QString fresh = writeHandoffFolder(QStringLiteral("quilp-translation-"),
                                             {{QStringLiteral("request.json"), "{}"}});
    const QString other = temp_.path() + QStringLiteral("/quilp-notes-abcdef");
    // Has the right prefix but eight characters after it, where "abcdef" above has six. It must
    // stay, so the prefix alone does not decide.
    const QString lookalike = temp_.path() + QStringLiteral("/quilp-pin-toolong7");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(QDir().mkpath(lookalike));
    // Sets the folder's own times back. This has to follow the writing of its files, because
    // creating a file renews the modification time of the folder.
    const auto age = [](const QString& path, int hours) {
        const std::string native = QFile::encodeName(path).toStdString();
        const time_t then = ::time(nullptr) - hours * 3600;
        const struct timeval times[2] = {{then, 0}, {then, 0}};
        return ::utimes(native.c_str(), times) == 0;
    };
    // 25 and 23 hours lie on either side of the one-day limit of 24.
    ASSERT_TRUE(age(old, 25));
    ASSERT_TRUE(age(fresh, 23));
    ASSERT_TRUE(age(other, 48));
    ASSERT_TRUE(age(lookalike, 48));
    // Another user's folder is not ours to remove (only root can give one away here).
    const QString foreign =
        writeHandoffFolder(QStringLiteral("quilp-pin-"), {{QStringLiteral("image.png"), "x"}});
    const bool givenAway = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    ASSERT_TRUE(age(foreign, 48));

    // As root, chown works and only the 25-hour folder goes. For anyone else it fails, the folder
    // stays ours and is removed as well, which makes two.
    EXPECT_EQ(removeStaleHandoffFolders(), givenAway ? 1 : 2);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh + QStringLiteral("/request.json")));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(lookalike));
    EXPECT_EQ(QFileInfo::exists(foreign), givenAway);
}

TEST_F(HandoffTest, FailuresNameTheFile) {
    const QString missing = temp_.path() + QStringLiteral("/gone/request.json");
    try {
        takeHandoffFile(missing);
        // Reached only if no exception came. Other exception types are not caught and fail the
        // test.
        FAIL() << "a missing file was read";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.path(), missing);
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("文件操作失败：")));
    }

    // A file name that leaves the folder cannot be written.
    EXPECT_THROW(writeHandoffFolder(QStringLiteral("quilp-pin-"),
                                    {{QStringLiteral("missing/request.json"), {}}}),
                 FileSystemError);
}

}  // namespace
}  // namespace quilp
