/*
 * Builds the SQL for two earlier database layouts. Version 1 is a complete script and version 2 is
 * derived from it by text replacement, so both share whatever the replacements do not touch; other
 * versions throw std::invalid_argument.
 */
#include "support/old_schema.h"

#include <stdexcept>

namespace quilp::test {

namespace {

// oldSchema() searches this text literally: respacing the `deleted` column or the user_version
// line would leave version 2 without its changes, and no error would tell.
const QString kVersion1 = QStringLiteral(R"(CREATE TABLE clips (
        id TEXT PRIMARY KEY, kind TEXT NOT NULL, text TEXT NOT NULL,
        image BLOB, favorite INTEGER NOT NULL DEFAULT 0,
        updated_at INTEGER NOT NULL, revision INTEGER NOT NULL DEFAULT 1,
        deleted INTEGER NOT NULL DEFAULT 0);
    CREATE INDEX clips_recent ON clips(deleted, updated_at DESC);
    CREATE TABLE changes (
        sequence INTEGER PRIMARY KEY AUTOINCREMENT, clip_id TEXT NOT NULL,
        operation TEXT NOT NULL, created_at INTEGER NOT NULL);
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    PRAGMA user_version = 1;)");

}  // namespace

QString oldSchema(int version) {
    if (version == 1) {
        return kVersion1;
    }
    if (version != 2) {
        throw std::invalid_argument("no such earlier schema");
    }
    QString schema = kVersion1;
    schema.replace(QStringLiteral("deleted INTEGER NOT NULL DEFAULT 0);"),
                   QStringLiteral("deleted INTEGER NOT NULL DEFAULT 0,\n"
                                  "        last_used_at INTEGER NOT NULL DEFAULT 0);"));
    // The index goes in after the clips table has gained last_used_at, which its expression reads.
    schema.replace(QStringLiteral("PRAGMA user_version = 1;"),
                   QStringLiteral("CREATE INDEX clips_order ON clips(deleted, "
                                  "MAX(updated_at, last_used_at) DESC);\n"
                                  "    PRAGMA user_version = 2;"));
    return schema;
}

}  // namespace quilp::test
