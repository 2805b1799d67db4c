#pragma once

#include <QtGlobal>

#include <SQLiteCpp/Database.h>

#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace quilp {

// The first rows of the walk over the live records, newest first, kept in memory between
// lists: each keystroke of a search reads the same newest records again, and a copy of their
// bytes is matched many times faster than SQLite hands them over. The rows are dropped as soon
// as anything was written to the database, by this connection or any other. Store thread only.
class RecentRows {
public:
    struct Row {
        qint64 updatedAt;
        qint64 lastUsedAt;
        std::size_t offset;  // of the id, then the kind and the text, in the bytes
        quint32 idSize;
        quint32 kindSize;
        quint32 textSize;
        bool favorite;
        bool hasText;
    };

    // Keeps the rows only when they still show the database, read in the caller's open read
    // transaction; otherwise starts empty for this state of it.
    void check(SQLite::Database& database);
    void clear();

    qsizetype size() const { return qsizetype(rows_.size()); }
    // The walk reached its end: these are all the live records.
    bool whole() const { return whole_; }
    // No more rows are taken.
    bool full() const;
    // Appends the walk's current row (id, kind, text, favorite, updated_at, last_used_at) when
    // it fits; once one does not, none follow.
    void append(sqlite3_stmt* row);
    void markWhole() { whole_ = true; }

    const Row& row(qsizetype index) const { return rows_[std::size_t(index)]; }
    std::string_view id(const Row& row) const { return {bytes_.data() + row.offset, row.idSize}; }
    std::string_view kind(const Row& row) const {
        return {bytes_.data() + row.offset + row.idSize, row.kindSize};
    }
    std::string_view text(const Row& row) const {
        return {bytes_.data() + row.offset + row.idSize + row.kindSize, row.textSize};
    }

private:
    sqlite3* connection_ = nullptr;
    qint64 dataVersion_ = -1;
    qint64 changes_ = -1;
    bool whole_ = false;
    bool closed_ = false;
    std::vector<Row> rows_;
    std::string bytes_;
};

}  // namespace quilp
