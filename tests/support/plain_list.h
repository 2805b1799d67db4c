#pragma once

#include <QString>
#include <QStringList>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace quilp::test {

// The ids of the plain list query, read by an outside connection: the reference every faster
// way of listing is compared with, row for row.
inline QStringList plainListIds(SQLite::Database& db, bool favoritesOnly, const QString& search) {
    SQLite::Statement query(db,
                            "SELECT id FROM clips WHERE deleted = 0 AND (? = 0 OR favorite = 1) "
                            "AND instr(lower(text), lower(?)) > 0 ORDER BY MAX(updated_at, "
                            "last_used_at) DESC LIMIT 500");
    query.bind(1, favoritesOnly ? 1 : 0);
    query.bind(2, search.toStdString());
    QStringList ids;
    while (query.executeStep()) {
        ids.append(QString::fromStdString(query.getColumn(0).getString()));
    }
    return ids;
}

}  // namespace quilp::test
