#pragma once

#include <QtGlobal>

#include <SQLiteCpp/Database.h>

#include <string>
#include <string_view>
#include <vector>

namespace quilp {

// One record of the walk as it lies in SQLite's row or in the kept bytes.
struct WalkedRecord {
    std::string_view id;
    std::string_view kind;
    std::string_view text;
    bool hasText = false;
    bool favorite = false;
    qint64 updatedAt = 0;
    qint64 lastUsedAt = 0;
};

// The first rows of the walk over the live records, newest first, kept in memory between
// lists: each keystroke of a search reads the same newest records again, and a copy of their
// bytes is matched many times faster than SQLite hands them over. The rows are dropped as soon
// as anything was written to the database, by this connection or any other. Store thread only.
class RecentRows {
public:
    // Keeps the rows only when they still show the database, read in the caller's open read
    // transaction; otherwise starts empty for this state of it.
    void check(SQLite::Database& database);
    void clear();

    qsizetype size() const { return qsizetype(rows_.size()); }
    // The walk reached its end: these are all the live records.
    bool whole() const { return whole_; }
    // No more rows are taken.
    bool full() const;
    // Appends the walk's next record when it fits; once one does not, none follow.
    void append(const WalkedRecord& record);
    void markWhole() { whole_ = true; }

    WalkedRecord row(qsizetype index) const;

private:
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

    sqlite3* connection_ = nullptr;
    qint64 dataVersion_ = -1;
    qint64 changes_ = -1;
    bool whole_ = false;
    bool closed_ = false;
    std::vector<Row> rows_;
    std::string bytes_;
};

}  // namespace quilp
