// Starts of the real Quilp from the profiles a user may have: none yet, a history, a database of an
// earlier schema, a moved database, an autostart entry of an earlier install; with and without a
// tray.
#include "host/startup_registration.h"
#include "store/clip.h"
#include "support/old_schema.h"
#include "support/quilp_process.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace quilp {
namespace {

using test::PrivateProfile;
using test::QuilpDesktop;
using test::QuilpProcess;
using test::waitUntil;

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

// The schema a new database gets (version 3 added the note tables).
QString version3() {
    QStringList statements;
    for (const QString& statement :
         fixture(QStringLiteral("new_database.schema")).split(u';', Qt::SkipEmptyParts)) {
        if (!statement.contains(QStringLiteral("sqlite_sequence"))) {
            statements << statement;
        }
    }
    return statements.join(u';') + QStringLiteral("; PRAGMA user_version = 3;");
}

// The history every prepared profile holds, oldest first.
const QStringList kHistory = {QStringLiteral("一条旧记录"), QStringLiteral("older record"),
                              QStringLiteral("newest record")};

// Writes a database with the schema and the history.
void writeHistory(const QString& path, const QString& schema) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::SqliteProbe probe(path);
    probe.exec(schema);
    qint64 time = 1'700'000'000'000;
    for (const QString& text : kHistory) {
        probe.exec(QStringLiteral("INSERT INTO clips (id, kind, text, updated_at) "
                                  "VALUES ('%1', 'text', '%2', %3)")
                       .arg(fingerprint(QStringLiteral("text"), text.toUtf8()), text)
                       .arg(time += 60'000));
    }
}

QString movedDatabase(const PrivateProfile& profile) {
    return profile.root() + QStringLiteral("/external disk/Quilp history.sqlite");
}

QString autostartEntry(const PrivateProfile& profile) {
    return profile.autostartFolder() + QStringLiteral("/Quilp.desktop");
}

QString canonicalExecutable() {
    return QFileInfo(QuilpProcess::executable()).canonicalFilePath();
}

// A login start: the autostart entry of an earlier install runs Quilp hidden; the window waits in
// the tray, whose icon brings it back.
TEST(QuilpStartTest, HiddenStartWithATrayWaitsInTheTray) {
    QuilpDesktop desktop;
    const PrivateProfile& profile = desktop.profile();
    QDir().mkpath(profile.autostartFolder());
    test::writeFile(autostartEntry(profile),
                    "[Desktop Entry]\nType=Application\nName=Quilp\n"
                    "Exec=/opt/quilp-0.8/Quilp --hidden\n");
    ASSERT_TRUE(desktop.startTray());
    QuilpProcess& quilp = desktop.start({QStringLiteral("--hidden")});

    // Repairing the entry is the start's last step before it shows or hides the window.
    const QString exec =
        QStringLiteral("Exec=") + host::StartupRegistration::command(canonicalExecutable(), true);
    ASSERT_TRUE(waitUntil(
        [&] { return QString::fromUtf8(test::readFile(autostartEntry(profile))).contains(exec); }));
    // Nothing is on its way: give a wrongly shown window time to appear anyway.
    EXPECT_FALSE(waitUntil([&] { return !quilp.windows().isEmpty(); }, std::chrono::seconds(2)));

    ASSERT_TRUE(waitUntil([] { return test::quilpWindow(true).has_value(); }));
    test::click(test::quilpWindow(true)->center(), 1);
    EXPECT_TRUE(quilp.waitForWindows(1));
}

struct StartingProfile {
    const char* name;
    std::function<void(const PrivateProfile&)> prepare;
    std::function<QString(const PrivateProfile&)> database;  // where the history lives
    std::function<void(const PrivateProfile&)> check;        // after the start, besides history
};

const StartingProfile kProfiles[] = {
    {"history", [](const PrivateProfile& p) { writeHistory(p.database(), version3()); },
     [](const PrivateProfile& p) { return p.database(); },
     [](const PrivateProfile&) {
     }},
    {"schema_version_1",
     [](const PrivateProfile& p) { writeHistory(p.database(), test::oldSchema(1)); },
     [](const PrivateProfile& p) { return p.database(); },
     [](const PrivateProfile& p) {
         EXPECT_EQ(test::databaseRows(p.database(),
                                      QStringLiteral("SELECT DISTINCT last_used_at FROM clips "
                                                     "WHERE text != 'newest record'")),
                   QStringList{QStringLiteral("0")});
     }},
    {"schema_version_2",
     [](const PrivateProfile& p) { writeHistory(p.database(), test::oldSchema(2)); },
     [](const PrivateProfile& p) { return p.database(); },
     [](const PrivateProfile&) {
     }},
    {"moved_database",
     [](const PrivateProfile& p) {
         writeHistory(movedDatabase(p), version3());
         QDir().mkpath(p.stableFolder());
         test::writeFile(p.stableFolder() + QStringLiteral("/storage-location.json"),
                         QStringLiteral("{\"path\":\"%1\"}").arg(movedDatabase(p)).toUtf8());
     },
     [](const PrivateProfile& p) { return movedDatabase(p); },
     // No empty database stands in for the moved one.
     [](const PrivateProfile& p) {
         EXPECT_FALSE(QFileInfo::exists(p.database()));
     }},
    {"autostart_entry_of_an_earlier_install",
     [](const PrivateProfile& p) {
         writeHistory(p.database(), version3());
         QDir().mkpath(p.autostartFolder());
         test::writeFile(autostartEntry(p),
                         "[Desktop Entry]\nType=Application\nName=Quilp\n"
                         "Exec=/opt/quilp-0.8/Quilp --hidden\n");
     },
     [](const PrivateProfile& p) { return p.database(); },
     // The start points the entry at this program and keeps the hidden choice.
     [](const PrivateProfile& p) {
         const QString exec = QStringLiteral("Exec=") +
                              host::StartupRegistration::command(canonicalExecutable(), true);
         EXPECT_TRUE(waitUntil([&] {
             return QFileInfo::exists(autostartEntry(p)) &&
                    QString::fromUtf8(test::readFile(autostartEntry(p))).contains(exec);
         })) << test::readFile(autostartEntry(p)).toStdString();
     }},
};

// The quick bar is docked along the bottom and holds the keyboard.
bool quickBarShown(const QuilpProcess& quilp) {
    const QStringList windows = quilp.windows();
    const std::optional<QRect> strip =
        windows.size() == 1 ? test::windowGeometry(windows.first()) : std::nullopt;
    return strip && strip->height() <= 350 && test::focusedWindowTitle() == QStringLiteral("Quilp");
}

// Presses the quick-bar hotkey until the bar shows: a press made before Quilp has taken its
// hotkeys reaches nobody, and nothing outside tells when it has taken them.
bool openQuickBar(const QuilpProcess& quilp, std::chrono::milliseconds limit = test::kPatience) {
    return waitUntil(
        [&] {
            test::pressKeys(QStringLiteral("alt+shift+c"));
            return waitUntil([&] { return quickBarShown(quilp); }, std::chrono::seconds(5));
        },
        limit);
}

// What the desktop and the database show, for a failure message: Quilp's windows and where they
// are, the focused window, the clipboard, and the records with their last use (a copy marks it).
std::string describeStart(const QuilpProcess& quilp, const QString& database) {
    QStringList windows;
    for (const QString& window : quilp.windows()) {
        const std::optional<QRect> place = test::windowGeometry(window);
        windows << QStringLiteral("%1 at %2,%3 %4x%5")
                       .arg(window)
                       .arg(place ? place->x() : -1)
                       .arg(place ? place->y() : -1)
                       .arg(place ? place->width() : -1)
                       .arg(place ? place->height() : -1);
    }
    return QStringLiteral("windows [%1], focus \"%2\", clipboard \"%3\", records [%4]")
        .arg(windows.join(u", "), test::focusedWindowTitle(), test::clipboardText(),
             test::databaseRows(database,
                                QStringLiteral("SELECT text || ' used ' || last_used_at FROM clips "
                                               "ORDER BY updated_at"))
                 .join(u", "))
        .toStdString();
}

class QuilpStartFromProfile
    : public ::testing::TestWithParam<std::tuple<const StartingProfile*, bool>> {};

// The window opens on the profile's history: the quick bar's Enter copies its newest record.
TEST_P(QuilpStartFromProfile, OpensTheExistingHistory) {
    const auto [profile, tray] = GetParam();
    QuilpDesktop desktop;
    const PrivateProfile& folders = desktop.profile();
    profile->prepare(folders);
    const QString database = profile->database(folders);
    // Nothing on the clipboard for the start to record.
    test::copyToClipboard(QByteArray());
    if (tray) {
        ASSERT_TRUE(desktop.startTray());
    }

    QuilpProcess& quilp = desktop.start();
    ASSERT_TRUE(quilp.waitForWindows(1));
    ASSERT_TRUE(
        test::waitForRow(database, QStringLiteral("PRAGMA user_version"), QStringLiteral("3")));
    EXPECT_EQ(
        test::databaseRows(database, QStringLiteral("SELECT text FROM clips ORDER BY updated_at")),
        kHistory);

    ASSERT_TRUE(openQuickBar(quilp)) << quilp.windows().join(u' ').toStdString() << " focus "
                                     << test::focusedWindowTitle().toStdString();
    // The bar may show before its first list has arrived, and Enter on an empty bar does
    // nothing: press again until the copy is there. A bar opened before the start has ended is
    // turned into the normal window by the start's own show, and a second hotkey press made
    // while the first was still on its way closes it again: it is opened again then.
    EXPECT_TRUE(waitUntil(
        [&] {
            if (!quickBarShown(quilp) && !openQuickBar(quilp, std::chrono::seconds(5))) {
                return false;
            }
            test::pressKeys(QStringLiteral("Return"));
            return waitUntil([] { return test::clipboardText() == kHistory.last(); },
                             std::chrono::seconds(3));
        },
        std::chrono::seconds(90)))
        << describeStart(quilp, database);

    profile->check(folders);
    EXPECT_TRUE(quilp.running());
}

INSTANTIATE_TEST_SUITE_P(Profiles, QuilpStartFromProfile,
                         ::testing::Combine(::testing::ValuesIn([] {
                                                std::vector<const StartingProfile*> all;
                                                for (const StartingProfile& profile : kProfiles) {
                                                    all.push_back(&profile);
                                                }
                                                return all;
                                            }()),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)->name) +
                                    (std::get<1>(info.param) ? "_with_tray" : "_without_tray");
                         });

}  // namespace
}  // namespace quilp
