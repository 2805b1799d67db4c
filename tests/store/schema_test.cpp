/*
 * Checks what opening a store does to the database file: a new file gets the full schema, versions
 * 1 and 2 are upgraded, a newer one keeps its objects, and a file that is no database is left as
 * it was. The tests prepare a file, open the store on it and then compare the objects and
 * user_version seen by a probe on the same path. The stated schema is the common reference,
 * compared as exact text and in order. Settings and two simultaneous opens of one new file are
 * covered as well.
 */
#include "store/store.h"

#include "support/future.h"
#include "support/old_schema.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::SqliteProbe;
using test::wait;

// Each entry is the object's type, its name and its SQL, separated by single spaces, in the order
// the probe lists them. SQLite keeps the inner line breaks and indentation of a CREATE statement,
// so the whitespace in these raw strings is part of the comparison. Positions matter too: the
// upgrade tests take entry 2 as clips_order and entries 5 to 8 as the note objects, so an entry
// added in the middle shifts them.
const QStringList kCreatedSchema{
    QStringLiteral(R"(table clips CREATE TABLE clips (
        id TEXT PRIMARY KEY, kind TEXT NOT NULL, text TEXT NOT NULL,
        image BLOB, favorite INTEGER NOT NULL DEFAULT 0,
        updated_at INTEGER NOT NULL, revision INTEGER NOT NULL DEFAULT 1,
        deleted INTEGER NOT NULL DEFAULT 0,
        last_used_at INTEGER NOT NULL DEFAULT 0))"),
    QStringLiteral(
        "index clips_recent CREATE INDEX clips_recent ON clips(deleted, updated_at DESC)"),
    QStringLiteral("index clips_order CREATE INDEX clips_order ON clips(deleted, "
                   "MAX(updated_at, last_used_at) DESC)"),
    QStringLiteral(R"(table changes CREATE TABLE changes (
        sequence INTEGER PRIMARY KEY AUTOINCREMENT, clip_id TEXT NOT NULL,
        operation TEXT NOT NULL, created_at INTEGER NOT NULL))"),
    QStringLiteral("table settings CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT "
                   "NULL)"),
    QStringLiteral(R"(table notes CREATE TABLE notes (
      id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL,
      tags TEXT NOT NULL DEFAULT '', pinned INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
      revision INTEGER NOT NULL DEFAULT 1, deleted INTEGER NOT NULL DEFAULT 0))"),
    QStringLiteral("index notes_recent CREATE INDEX notes_recent ON notes(deleted, pinned DESC, "
                   "updated_at DESC)"),
    QStringLiteral(R"(table note_revisions CREATE TABLE note_revisions (
      note_id TEXT NOT NULL, revision INTEGER NOT NULL,
      title TEXT NOT NULL, body TEXT NOT NULL, tags TEXT NOT NULL,
      saved_at INTEGER NOT NULL,
      PRIMARY KEY(note_id, revision)))"),
    QStringLiteral(R"(table note_changes CREATE TABLE note_changes (
      sequence INTEGER PRIMARY KEY AUTOINCREMENT, note_id TEXT NOT NULL,
      revision INTEGER NOT NULL, operation TEXT NOT NULL,
      created_at INTEGER NOT NULL))"),
};

// Names no last_used_at column, so the same insert works on a version 1 table, which lacks it.
const QString kOldClip =
    QStringLiteral("INSERT INTO clips (id, kind, text, updated_at) VALUES ('a', 'text', 'old', 5)");

// Waits until the open has finished, so the file is ready to inspect on return. A failed open
// throws here, which the garbage test relies on.
std::shared_ptr<ClipStore> openStore(const QString& path) {
    return wait(ClipStore::open(path));
}

// Objects other than the ones named, with their SQL.
QStringList schemaWithout(QStringList schema, const QStringList& names) {
    // The list was passed by value, so the caller's copy keeps its entries. The second word of an
    // entry is its name: "index clips_order CREATE ..." gives "clips_order".
    schema.removeIf([&](const QString& entry) {
        return std::any_of(names.begin(), names.end(), [&](const QString& name) {
            return entry.section(QLatin1Char(' '), 1, 1) == name;
        });
    });
    return schema;
}

TEST(SchemaTest, NewDatabaseHasExactlyTheStatedObjects) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("marrowby.sqlite"));
    openStore(path);
    SqliteProbe probe(path);
    EXPECT_EQ(probe.schema(), kCreatedSchema);
    EXPECT_EQ(probe.integer(QStringLiteral("PRAGMA user_version")), 3);
}

TEST(SchemaTest, SecureDeleteIsOnForTheStoreConnection) {
    test::TempFolder folder;
    auto store = openStore(folder.file(QStringLiteral("a.sqlite")));
    // secure_delete is a setting of the connection, not of the file, so it has to be read on the
    // store's own connection; a probe would report its own value.
    EXPECT_EQ(wait(store->exclusive([](SQLite::Database& db) {
                  return db.execAndGet("PRAGMA secure_delete").getInt();
              })),
              1);
}

TEST(SchemaTest, VersionOneGainsLastUsedOrderIndexAndNoteTables) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("v1.sqlite"));
    SqliteProbe probe(path);
    probe.exec(test::oldSchema(1));
    probe.exec(kOldClip);

    openStore(path);
    EXPECT_EQ(probe.integer(QStringLiteral("PRAGMA user_version")), 3);
    // The existing row gets 0 in the added column, meaning that its place in the order still comes
    // from updated_at, the larger of the two.
    EXPECT_EQ(probe.integer(QStringLiteral("SELECT last_used_at FROM clips WHERE id = 'a'")), 0);
    EXPECT_EQ(probe.column(QStringLiteral("SELECT text FROM clips")), QStringList{"old"});
    // Everything but the clips table's own text (altered in place) matches a new database.
    EXPECT_EQ(schemaWithout(probe.schema(), {QStringLiteral("clips"), QStringLiteral("clips_order"),
                                             QStringLiteral("clips_recent")}),
              schemaWithout(kCreatedSchema, {QStringLiteral("clips"), QStringLiteral("clips_order"),
                                             QStringLiteral("clips_recent")}));
    // The comparison above left clips_order out on both sides, so its exact SQL is checked here,
    // wherever it stands in the list.
    EXPECT_TRUE(probe.schema().contains(kCreatedSchema[2]));
    // The order index is usable afterwards.
    auto store = openStore(path);
    EXPECT_EQ(wait(store->list(false, QString())).size(), 1);
}

TEST(SchemaTest, VersionTwoGainsOnlyTheNoteTables) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("v2.sqlite"));
    SqliteProbe probe(path);
    probe.exec(test::oldSchema(2));
    probe.exec(kOldClip);
    const QStringList before = probe.schema();

    openStore(path);
    EXPECT_EQ(probe.integer(QStringLiteral("PRAGMA user_version")), 3);
    const QStringList after = probe.schema();
    // The four additions are notes, notes_recent, note_revisions and note_changes. They must
    // follow the old objects, which keep both their SQL and their order.
    ASSERT_EQ(after.size(), before.size() + 4);
    EXPECT_EQ(after.mid(0, before.size()), before);
    EXPECT_EQ(after.mid(before.size()), kCreatedSchema.mid(5));
}

TEST(SchemaTest, NewerVersionOpensWithoutChangesAndEndsAtThree) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("v4.sqlite"));
    openStore(path);
    SqliteProbe probe(path);
    // A later version's file: our tables with a changed one and one of its own.
    probe.exec(
        QStringLiteral("DROP INDEX clips_recent; CREATE TABLE future (x); "
                       "PRAGMA user_version = 4;"));
    // Taken after the edits, so the comparison below shows both that the dropped clips_recent is
    // not created again and that the unknown table stays. Only the version number changes, from 4
    // to 3.
    const QStringList before = probe.schema();
    openStore(path);
    EXPECT_EQ(probe.schema(), before);
    EXPECT_EQ(probe.integer(QStringLiteral("PRAGMA user_version")), 3);
}

TEST(SchemaTest, GarbageFileFailsAndStaysUntouched) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("garbage.sqlite"));
    QByteArray garbage(8192, '\0');
    for (int i = 0; i < garbage.size(); ++i) {
        // A fixed pattern, the same on each run: the first bytes are 7, 138 and 18. It does not
        // begin with the "SQLite format 3" header, so SQLite rejects the file as no database.
        garbage[i] = static_cast<char>((i * 131 + 7) % 251);
    }
    test::writeFile(path, garbage);
    EXPECT_THROW(openStore(path), SQLite::Exception);
    EXPECT_EQ(test::readFile(path), garbage);
    // The failed open must not leave a journal or any other visible file beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"garbage.sqlite"});
}

TEST(SettingsTest, AbsentKeyAndReplace) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("s.sqlite"));
    auto store = openStore(path);
    EXPECT_EQ(wait(store->setting(QStringLiteral("paused"))), std::nullopt);
    wait(store->setSetting(QStringLiteral("desktop"), QStringLiteral("{}")));
    wait(store->setSetting(QStringLiteral("desktop"), QStringLiteral("{\"a\":1}")));
    EXPECT_EQ(wait(store->setting(QStringLiteral("desktop"))), QStringLiteral("{\"a\":1}"));
    // The second write of "desktop" replaces the first, and asking for the absent "paused" adds no
    // row, so one row remains.
    EXPECT_EQ(SqliteProbe(path).integer(QStringLiteral("SELECT COUNT(*) FROM settings")), 1);
}

// Two processes opening the same new file at once: the one that comes second must see the
// schema the first created instead of creating it again.
TEST(SchemaTest, TwoConnectionsCreatingOneNewFileAtOnceBothOpen) {
    test::TempFolder folder;
    // The outcome depends on timing, so the race is repeated, with a fresh file each round because
    // only the first open of a file creates its schema.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const QString path = folder.file(QStringLiteral("race-%1.sqlite").arg(round));
        auto first = ClipStore::open(path);
        // Started before the first open is waited for; waiting in between would put the two opens
        // in sequence and remove the race.
        auto second = ClipStore::open(path);
        EXPECT_NO_THROW(wait(first));
        EXPECT_NO_THROW(wait(second));
        EXPECT_EQ(SqliteProbe(path).integer(QStringLiteral("PRAGMA user_version")), 3);
    }
}

}  // namespace
}  // namespace quilp
