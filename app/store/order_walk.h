#pragma once

#include "store/clip.h"
#include "store/text_match.h"

#include <QList>
#include <QString>

#include <SQLiteCpp/Statement.h>

#include <limits>

namespace quilp {

// The list's rows found by walking the live records newest first (the order index), matched
// here without copying each text, in steps: it stops at the limit, and the caller can stop it
// earlier to take another way when the matches turn out to be rare.
class OrderWalk {
public:
    static constexpr qint64 kUnknown = std::numeric_limits<qint64>::max();

    OrderWalk(SQLite::Database& database, bool favoritesOnly, const QString& search, int limit);

    // Reads up to rows more records; true when the list is complete.
    bool advance(qint64 rows);
    bool complete() const { return complete_; }
    // How many more records the walk would likely read, judged by what it found so far;
    // kUnknown before the first match.
    qint64 rowsLeft() const;
    QList<Clip> take() { return std::move(clips_); }

private:
    SQLite::Statement query_;
    FoldedNeedle needle_;
    int limit_;
    qint64 scanned_ = 0;
    bool complete_ = false;
    QList<Clip> clips_;
};

}  // namespace quilp
