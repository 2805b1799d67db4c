/*
 * Runs the application's start in-process against a temporary data folder and reads the outcome
 * off the window. The fixture points the storage variables into that folder, and start() turns the
 * failure label into an optional text. The bad-storage test plants one broken file per case and
 * compares folder snapshots from before and after the start; the fresh-start test checks the
 * window and the files left behind.
 */
#include "common/desktop_channel.h"
#include "shell/main.h"
#include "support/future.h"
#include "support/private_profile.h"
#include "support/temp_folder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace quilp {
namespace {

using test::writeFile;

// Every file below the folder with a digest of its content.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders get a fixed marker in place of a digest, so even a newly created empty folder
        // makes two snapshots differ.
        files[path] =
            QFileInfo(path).isDir()
                ? QByteArray("folder")
                : QCryptographicHash::hash(test::readFile(path), QCryptographicHash::Sha256);
    }
    return files;
}

class StartFailureTest : public ::testing::Test {
protected:
    StartFailureTest() {
        QCoreApplication::setApplicationName(QStringLiteral("Quilp"));
        environment_.set("APPDATA", appData_.path());
        environment_.set("XDG_DATA_HOME", appData_.file(QStringLiteral("xdg")));
        QDir(appData_.path()).mkpath(QStringLiteral("Quilp"));
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Resolves below the APPDATA value, not below the separate xdg folder.
    QString stable(const QString& name) const {
        return appData_.file(QStringLiteral("Quilp/") + name);
    }

    // The text on the start-failure page, or none when the start succeeded.
    std::optional<QString> start() {
        test::run(runApplication({}, &window_, &channel_));
        const auto* text = window_.findChild<QLabel*>(QStringLiteral("startFailureText"));
        return text != nullptr ? std::optional(text->text()) : std::nullopt;
    }

    // Declared first so it is destroyed last: the window, the channel and the environment override
    // are gone before the folder is.
    test::TempFolder appData_;
    test::ScopedEnvironment environment_;  // both variables go back to their earlier values
    QWidget window_;
    DesktopChannel channel_;
};

const QString kNotice = QStringLiteral("Quilp 启动失败，请检查本地存储权限。\n");

TEST_F(StartFailureTest, BadStorageEndsOnTheFailurePageAndTouchesNoFile) {
    // The unplugged folder is never created, so a start that made it or a database in it would
    // show up in the snapshot.
    const QString missing = appData_.file(QStringLiteral("unplugged/marrowby.sqlite"));
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i) {
        // The cast keeps the low eight bits: i = 7 gives 270, stored as 14. The first byte is 11,
        // so the content cannot pass for an SQLite header, which begins with "S".
        garbage[i] = static_cast<char>(i * 37 + 11);
    }
    const struct {
        const char* name;
        QString file;
        QByteArray content;
        QString expected;
    } cases[] = {
        {"malformed pointer", QStringLiteral("storage-location.json"),
         "{\"path\": ", QStringLiteral("parse error")},
        {"pointer without path", QStringLiteral("storage-location.json"), "{\"bookmark\":\"x\"}",
         QStringLiteral("存储位置配置无效，请恢复 storage-location.json")},
        {"pointer to a missing database", QStringLiteral("storage-location.json"),
         QByteArray("{\"path\":\"") + missing.toUtf8() + "\"}",
         QStringLiteral(
             "自定义存储位置不可用，请连接原磁盘或恢复原目录。不会创建空数据库替代原记录。\n") +
             missing},
        {"garbage database", QStringLiteral("marrowby.sqlite"), garbage,
         QStringLiteral("file is not a database")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder. A storage-location.json left by the case before would still
        // be there when the garbage database is tried.
        QDir(stable(QString())).removeRecursively();
        QDir(appData_.path()).mkpath(QStringLiteral("Quilp"));
        writeFile(stable(c.file), c.content);
        const auto before = snapshot(appData_.path());

        // The window is shared by the cases too, so the differing expected texts tell this failure
        // from an earlier one.
        const std::optional<QString> text = start();
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->startsWith(kNotice)) << text->toStdString();
        // Skips the general notice, so the specific reason has to follow it.
        EXPECT_TRUE(text->mid(kNotice.size()).contains(c.expected)) << text->toStdString();
        EXPECT_EQ(snapshot(appData_.path()), before);
    }
}

TEST_F(StartFailureTest, FreshStartCreatesTheDefaultDatabaseAndNoPointer) {
    EXPECT_EQ(start(), std::nullopt);
    EXPECT_EQ(window_.windowTitle(), QStringLiteral("Quilp"));
    EXPECT_EQ(window_.minimumSize(), QSize(420, 500));
    EXPECT_TRUE(QFileInfo::exists(stable(QStringLiteral("marrowby.sqlite"))));
    EXPECT_FALSE(QFileInfo::exists(stable(QStringLiteral("storage-location.json"))));
}

}  // namespace
}  // namespace quilp
