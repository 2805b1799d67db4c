#pragma once

#include "store/clip.h"
#include "store/text_match.h"

#include <QList>
#include <QString>

#include <SQLiteCpp/Database.h>

#include <limits>
#include <memory>

struct sqlite3_stmt;

namespace quilp {

class RecentRows;
struct WalkedRecord;

// The list's rows found by walking the live records newest first (the order index), matched
// here without copying each text, in steps: it stops at the limit, and the caller can stop it
// earlier to take another way when the matches turn out to be rare. With recent rows it reads
// those first and continues in the database after them, adding what it reads to them; the
// caller holds one read transaction from the rows' check to the walk's end.
class OrderWalk {
public:
    static constexpr qint64 kUnknown = std::numeric_limits<qint64>::max();

    OrderWalk(SQLite::Database& database, bool favoritesOnly, const QString& search, int limit,
              RecentRows* recent = nullptr);
    ~OrderWalk();
    OrderWalk(const OrderWalk&) = delete;
    OrderWalk& operator=(const OrderWalk&) = delete;

    // Reads up to rows more records; true when the list is complete.
    bool advance(qint64 rows);
    bool complete() const { return complete_; }
    // How many more records the walk would likely read, judged by what it found so far;
    // kUnknown before the first match.
    qint64 rowsLeft() const;
    QList<Clip> take() { return std::move(clips_); }

private:
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    // The next record from the recent rows, or else from the database; false at the end.
    bool readRecent(qsizetype index);
    bool readDatabase();
    // Adds the record to the list when it matches.
    void consider(const WalkedRecord& record);
    sqlite3_stmt* query();

    SQLite::Database& database_;
    // The SQLite statement itself: the walk reads every row's text, and the wrapper's column
    // objects and NUL-terminated copies cost more than the match.
    std::unique_ptr<sqlite3_stmt, Finalize> query_;
    RecentRows* recent_;
    FoldedNeedle needle_;
    bool favoritesOnly_;
    int limit_;
    qint64 scanned_ = 0;
    bool feeding_;  // every record read so far is in the recent rows
    bool complete_ = false;
    QList<Clip> clips_;
};

}  // namespace quilp
