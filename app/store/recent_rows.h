#pragma once

#include "store/clip_changes.h"

#include <QtGlobal>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace quilp {

// One record of the walk as it lies in SQLite's row or in the kept bytes.
struct WalkedRecord {
    qint64 rowid = 0;
    std::string_view id;
    std::string_view kind;
    std::string_view text;
    bool hasText = false;
    bool favorite = false;
    qint64 updatedAt = 0;
    qint64 lastUsedAt = 0;
    // Both times are integers: the kept rows order by them as SQLite does only then.
    bool ordered = true;
};

// The first rows of the walk over the live records, newest first, kept in memory between
// lists: each keystroke of a search reads the same newest records again, and a copy of their
// bytes is matched many times faster than SQLite hands them over. A write of a few records, by
// any connection, is followed record by record, so the rows stay exactly the walk's first ones
// (the first search after a capture does not read them all again); anything else drops them.
// Store thread only.
class RecentRows {
public:
    // Brings the rows up to date with the database, read in the caller's open read
    // transaction, or drops them.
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
    // How many times rows were kept across a write (for tests and benchmarks).
    qint64 carried() const { return carried_; }

private:
    struct Row {
        qint64 stamp;  // MAX(updated_at, last_used_at): the walk's order, then the rowid
        qint64 rowid;
        qint64 updatedAt;
        qint64 lastUsedAt;
        quint64 idHead;      // the id's first bytes, to find a changed record quickly
        std::size_t offset;  // of the id, then the kind and the text, in the bytes
        quint32 idSize;
        quint32 kindSize;
        quint32 textSize;
        bool favorite;
        bool hasText;
    };
    // A record's current row, read again after a change.
    struct Fresh {
        Row row;
        std::string bytes;
        bool live;
    };

    static bool precedes(const Row& a, const Row& b);
    Row rowFor(const WalkedRecord& record, std::size_t offset) const;
    std::string_view idOf(const Row& row) const;
    std::size_t bytesOf(const Row& row) const;
    void drop();
    // Follows the changed records; false when one cannot be placed.
    bool update(SQLite::Database& database, const ClipChanges::Changed& changed);
    bool reread(SQLite::Statement& query, std::vector<Fresh>& fresh);
    void keepWithinBounds();
    void compact();

    ClipChanges changes_;
    bool whole_ = false;
    bool closed_ = false;
    std::vector<Row> rows_;
    std::string bytes_;
    std::size_t deadBytes_ = 0;  // of rows no longer kept
    std::atomic<qint64> carried_ = 0;
};

}  // namespace quilp
