// Starts of the real Quilp.
#include "support/quilp_process.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::QuilpDesktop;
using test::QuilpProcess;

QString fixture(const QString& name) {
    QFile file(test::sourceDir() + QStringLiteral("/tests/e2e/fixtures/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST(QuilpStartTest, FirstStartCreatesTheDatabaseAndShowsTheWindow) {
    QuilpDesktop desktop;
    QuilpProcess& quilp = desktop.start();
    const QString database = desktop.profile().database();
    ASSERT_TRUE(
        test::waitForRow(database, QStringLiteral("PRAGMA user_version"), QStringLiteral("3")));
    EXPECT_EQ(test::runTool(QStringLiteral("sqlite3"), {database, QStringLiteral(".schema")}),
              fixture(QStringLiteral("new_database.schema")));
    EXPECT_FALSE(
        QFile::exists(desktop.profile().stableFolder() + QStringLiteral("/storage-location.json")));
    EXPECT_TRUE(quilp.waitForWindows(1));
    EXPECT_TRUE(quilp.running());
}

// Autostart adds "--hidden"; without a tray nothing could bring a hidden window back.
TEST(QuilpStartTest, HiddenStartWithoutATrayStillShowsTheWindow) {
    QuilpDesktop desktop;
    QuilpProcess& quilp = desktop.start({QStringLiteral("--hidden")});
    EXPECT_TRUE(quilp.waitForWindows(1));
    EXPECT_TRUE(quilp.running());
}

}  // namespace
}  // namespace quilp
