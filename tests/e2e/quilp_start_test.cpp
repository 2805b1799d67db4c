#include "support/quilp_process.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::QuilpProcess;
using test::waitUntil;

QString fixture(const QString& name) {
    QFile file(test::sourceDir() + QStringLiteral("/tests/e2e/fixtures/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

TEST(QuilpStartTest, FirstStartCreatesTheDatabaseAndShowsTheWindow) {
    QuilpProcess quilp;
    quilp.start();
    const QString database = quilp.stableFolder() + QStringLiteral("/marrowby.sqlite");
    test::SqliteProbe probe(database);
    ASSERT_TRUE(waitUntil([&] {
        try {
            return QFile::exists(database) &&
                   probe.integer(QStringLiteral("PRAGMA user_version")) == 3;
        } catch (const std::exception&) {
            return false;  // still being created
        }
    }));
    EXPECT_EQ(test::runTool(QStringLiteral("sqlite3"), {database, QStringLiteral(".schema")}),
              fixture(QStringLiteral("new_database.schema")));
    EXPECT_FALSE(QFile::exists(quilp.stableFolder() + QStringLiteral("/storage-location.json")));
    EXPECT_TRUE(
        waitUntil([] { return !QuilpProcess::windowsNamed(QStringLiteral("Quilp")).isEmpty(); }));
    EXPECT_TRUE(quilp.running());
}

}  // namespace
}  // namespace quilp
