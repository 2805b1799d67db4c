#pragma once

#include "store/clip.h"

#include <QString>

#include <SQLiteCpp/Database.h>

#include <QByteArray>

#include <optional>

namespace quilp::schema {

// Brings a new or older database to the current schema version in one transaction. A newer
// file keeps its tables and is marked with the current version.
void createOrUpgrade(SQLite::Database& database);

// The note tables and their index, shared by creation and the upgrade from version 2.
void _createNoteTables(SQLite::Database& database);

std::optional<QString> readSetting(SQLite::Database& database, const QString& key);
// SQLite's quick_check of the file found it whole: exactly one row, holding exactly "ok".
bool quickCheckPasses(SQLite::Database& database);
void writeSetting(SQLite::Database& database, const QString& key, const QString& value);

// Text bound to a statement.
inline std::string utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace quilp::schema

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

namespace quilp::schema {
QString text(const SQLite::Column& column);
// Columns: id, kind, text, image, favorite, updated_at, last_used_at.
Clip readClip(SQLite::Statement& row);
QByteArray blob(const SQLite::Column& column);
// Binds the bytes, or NULL when there are none.
void bindOptionalBlob(SQLite::Statement& statement, int index,
                      const std::optional<QByteArray>& bytes);
// One row of the clip journal: operation "upsert" or "delete".
void appendClipJournal(SQLite::Database& database, const QString& id, const char* operation,
                       qint64 now);
}  // namespace quilp::schema
