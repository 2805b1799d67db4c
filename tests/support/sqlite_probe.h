#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace quilp::test {

// Reads a database file with its own connection, as an outside observer would.
class SqliteProbe {
public:
    explicit SqliteProbe(QString path) : path_(std::move(path)) {}

    std::int64_t integer(const QString& sql) const;
    QStringList column(const QString& sql) const;  // first column of every row, as text
    void exec(const QString& sql) const;
    // "type name sql" of every schema object, in creation order.
    QStringList schema() const;

private:
    QString path_;
};

}  // namespace quilp::test
