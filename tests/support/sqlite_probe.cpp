/*
 * Runs SQL on a database file from outside the program that uses it. Each call opens its own
 * connection and closes it on return, so no lock is carried from one call to the next. Reads open
 * the file read-only and throw when it is missing, while exec creates it.
 */
#include "support/sqlite_probe.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace quilp::test {

namespace {

// The program under test may be writing: wait for its short write, as its own connections do.
constexpr int kBusyMillis = 10000;

SQLite::Database openWaiting(const QString& path, int flags) {
    SQLite::Database db(path.toStdString(), flags);
    db.setBusyTimeout(kBusyMillis);
    return db;
}

}  // namespace

std::int64_t SqliteProbe::integer(const QString& sql) const {
    SQLite::Database db = openWaiting(path_, SQLite::OPEN_READONLY);
    // Throws when the query gives no row; an SQL NULL reads as 0.
    return db.execAndGet(sql.toStdString()).getInt64();
}

QStringList SqliteProbe::column(const QString& sql) const {
    SQLite::Database db = openWaiting(path_, SQLite::OPEN_READONLY);
    SQLite::Statement query(db, sql.toStdString());
    QStringList values;
    while (query.executeStep()) {
        values.append(QString::fromStdString(query.getColumn(0).getString()));
    }
    return values;
}

void SqliteProbe::exec(const QString& sql) const {
    SQLite::Database db = openWaiting(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql.toStdString());
}

QStringList SqliteProbe::schema() const {
    // Automatic indexes have a NULL sql, which would turn the whole concatenation NULL; the name
    // filter drops them.
    return column(
        QStringLiteral("SELECT type || ' ' || name || ' ' || sql FROM sqlite_master "
                       "WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"));
}

}  // namespace quilp::test
