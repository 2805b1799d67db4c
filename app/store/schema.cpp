/*
 * Creates or upgrades the tables of the clip database and holds the small SQL helpers for
 * settings, clip rows and the clip journal. The schema step commits the tables together with the
 * version number in user_version, and that number alone decides which statements run on the next
 * open. The helpers work on the caller's connection and open no transaction, so their writes
 * commit or roll back with whatever the caller has open.
 */
#include "store/schema.h"

#include "store/store.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace quilp::schema {

namespace {

void createClipTables(SQLite::Database& database) {
    database.exec(R"(CREATE TABLE clips (
        id TEXT PRIMARY KEY, kind TEXT NOT NULL, text TEXT NOT NULL,
        image BLOB, favorite INTEGER NOT NULL DEFAULT 0,
        updated_at INTEGER NOT NULL, revision INTEGER NOT NULL DEFAULT 1,
        deleted INTEGER NOT NULL DEFAULT 0,
        last_used_at INTEGER NOT NULL DEFAULT 0))");
    database.exec("CREATE INDEX clips_recent ON clips(deleted, updated_at DESC)");
    // With two arguments MAX is SQLite's per-row function: a clip updated at 100 and used at 250
    // sorts as 250. SQLite uses this index only for queries that write the same expression.
    database.exec("CREATE INDEX clips_order ON clips(deleted, MAX(updated_at, last_used_at) DESC)");
    // AUTOINCREMENT never hands out a sequence again, even after its row is deleted, so a reader
    // such as the search index can remember the last one it took and ask for those above it.
    database.exec(R"(CREATE TABLE changes (
        sequence INTEGER PRIMARY KEY AUTOINCREMENT, clip_id TEXT NOT NULL,
        operation TEXT NOT NULL, created_at INTEGER NOT NULL))");
    database.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

}  // namespace

void _createNoteTables(SQLite::Database& database) {
    database.exec(R"(CREATE TABLE notes (
      id TEXT PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL,
      tags TEXT NOT NULL DEFAULT '', pinned INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
      revision INTEGER NOT NULL DEFAULT 1, deleted INTEGER NOT NULL DEFAULT 0))");
    database.exec("CREATE INDEX notes_recent ON notes(deleted, pinned DESC, updated_at DESC)");
    // The key allows one row per note and revision; a plain second insert of the same pair fails.
    database.exec(R"(CREATE TABLE note_revisions (
      note_id TEXT NOT NULL, revision INTEGER NOT NULL,
      title TEXT NOT NULL, body TEXT NOT NULL, tags TEXT NOT NULL,
      saved_at INTEGER NOT NULL,
      PRIMARY KEY(note_id, revision)))");
    database.exec(R"(CREATE TABLE note_changes (
      sequence INTEGER PRIMARY KEY AUTOINCREMENT, note_id TEXT NOT NULL,
      revision INTEGER NOT NULL, operation TEXT NOT NULL,
      created_at INTEGER NOT NULL))");
}

void createOrUpgrade(SQLite::Database& database) {
    // Read under the write lock: another process creating the same new file at this moment
    // must be seen, or both would create the tables.
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
    // SQLite reports 0 for a file that never had a version set, which is how a new database is
    // told from an old one.
    const int version = database.execAndGet("PRAGMA user_version").getInt();
    if (version == ClipStore::kSchemaVersion) {
        transaction.commit();
        return;
    }
    if (version == 0) {
        createClipTables(database);
        _createNoteTables(database);
    } else if (version < ClipStore::kSchemaVersion) {
        // A version 1 file gets the column, its index and the note tables; a version 2 file gets
        // only the note tables.
        if (version < 2) {
            // SQLite adds a NOT NULL column to existing rows only with a non-null default. With 0
            // there, old clips keep sorting by updated_at.
            database.exec("ALTER TABLE clips ADD COLUMN last_used_at INTEGER NOT NULL DEFAULT 0");
            database.exec(
                "CREATE INDEX clips_order ON clips(deleted, MAX(updated_at, last_used_at) DESC)");
        }
        _createNoteTables(database);
    }
    database.exec("PRAGMA user_version = " + std::to_string(ClipStore::kSchemaVersion));
    transaction.commit();
}

bool quickCheckPasses(SQLite::Database& database) {
    SQLite::Statement check(database, "PRAGMA quick_check");
    // The order matters: the value is read before the last step, which moves past the row and must
    // find no second one.
    return check.executeStep() && check.getColumnCount() == 1 && !check.getColumn(0).isNull() &&
           check.getColumn(0).getString() == "ok" && !check.executeStep();
}

std::optional<QString> readSetting(SQLite::Database& database, const QString& key) {
    SQLite::Statement query(database, "SELECT value FROM settings WHERE key = ?");
    query.bind(1, utf8(key));
    if (!query.executeStep()) {
        // A missing key gives nullopt, a stored empty value an empty string.
        return std::nullopt;
    }
    return QString::fromStdString(query.getColumn(0).getString());
}

void writeSetting(SQLite::Database& database, const QString& key, const QString& value) {
    SQLite::Statement statement(database,
                                "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
    statement.bind(1, utf8(key));
    statement.bind(2, utf8(value));
    statement.exec();
}

}  // namespace quilp::schema

namespace quilp::schema {

QString text(const SQLite::Column& column) {
    return QString::fromUtf8(column.getText(), column.getBytes());
}

// Columns are read by position, so a query must select them in the order the header gives.
Clip readClip(SQLite::Statement& row) {
    Clip clip;
    clip.id = text(row.getColumn(0));
    clip.kind = text(row.getColumn(1));
    clip.text = text(row.getColumn(2));
    if (!row.getColumn(3).isNull()) {
        clip.image = blob(row.getColumn(3));
    }
    clip.favorite = row.getColumn(4).getInt64() == 1;
    clip.updatedAt = row.getColumn(5).getInt64();
    clip.lastUsedAt = row.getColumn(6).isNull() ? 0 : row.getColumn(6).getInt64();
    return clip;
}

QByteArray blob(const SQLite::Column& column) {
    // Copies the bytes, since SQLite's pointer holds only until the statement steps on or is
    // reset.
    return QByteArray(static_cast<const char*>(column.getBlob()), column.getBytes());
}

void bindOptionalBlob(SQLite::Statement& statement, int index,
                      const std::optional<QByteArray>& bytes) {
    if (bytes) {
        // A present but empty array is stored as a zero-length blob, not as NULL.
        statement.bind(index, bytes->constData(), static_cast<int>(bytes->size()));
    } else {
        statement.bind(index);
    }
}

void appendClipJournal(SQLite::Database& database, const QString& id, const char* operation,
                       qint64 now) {
    SQLite::Statement journal(
        database, "INSERT INTO changes (clip_id, operation, created_at) VALUES (?, ?, ?)");
    journal.bind(1, utf8(id));
    journal.bind(2, operation);
    journal.bind(3, static_cast<int64_t>(now));
    journal.exec();
}

}  // namespace quilp::schema
