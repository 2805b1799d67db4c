#include "common/handoff.h"
#include "common/errors.h"

#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quilp {
namespace {

class HandoffTest : public ::testing::Test {
protected:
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
    EXPECT_EQ(info.st_mode & 0077, 0u);

    EXPECT_EQ(takeHandoffFile(first + QStringLiteral("/image.png")), QByteArray("png"));
    EXPECT_FALSE(QFile::exists(first + QStringLiteral("/image.png")));
    EXPECT_EQ(takeHandoffFile(first + QStringLiteral("/request.json")), QByteArray("{}"));
    EXPECT_TRUE(QDir(first).isEmpty());
}

TEST_F(HandoffTest, FailuresNameTheFile) {
    const QString missing = temp_.path() + QStringLiteral("/gone/request.json");
    try {
        takeHandoffFile(missing);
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
