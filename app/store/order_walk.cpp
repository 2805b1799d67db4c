/*
 * Walks the live records newest first and collects those that pass the favourite and text filters,
 * up to a limit. `advance` reads from the recent rows while they last and from an SQLite statement
 * after that; both sources end in `consider`, which copies a record only once it matches.
 * `scanned_` counts the records read from either source, so it also tells where the statement has
 * to start.
 */
#include "store/order_walk.h"

#include "store/recent_rows.h"

#include <sqlite3.h>

#include <string_view>

namespace quilp {

namespace {

// As a blob: the bytes where they lie, with no terminating NUL added by a copy.
std::string_view bytesOf(sqlite3_stmt* row, int column) {
    // The view points into SQLite's own memory and holds only until the statement moves on. NULL
    // and empty values both give an empty view.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(row, column));
    return {data == nullptr ? "" : data, std::size_t(sqlite3_column_bytes(row, column))};
}

QString textOf(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The plain query without its conditions on the text and the favourite mark: the same walk
// over the order index, so equal times come in the same order, for every list.
constexpr char kWalk[] =
    "SELECT id, kind, text, favorite, updated_at, last_used_at, rowid FROM clips "
    "WHERE deleted = 0 ORDER BY MAX(updated_at, last_used_at) DESC";

}  // namespace

void OrderWalk::Finalize::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

OrderWalk::OrderWalk(SQLite::Database& database, bool favoritesOnly, const QString& search,
                     int limit, RecentRows* recent)
    : database_(database)
    , recent_(recent)
    , needle_(search.toUtf8())
    , favoritesOnly_(favoritesOnly)
    , limit_(limit)
    , feeding_(recent != nullptr) {
    // Nothing is read for a limit of zero or less; `advance` compares with the limit only after a
    // record.
    complete_ = limit_ <= 0;
}

OrderWalk::~OrderWalk() = default;

// Prepared on first need, so a list that the recent rows can fill never opens a statement.
sqlite3_stmt* OrderWalk::query() {
    if (!query_) {
        sqlite3_stmt* statement = nullptr;
        const int prepared =
            sqlite3_prepare_v2(database_.getHandle(), kWalk, sizeof kWalk, &statement, nullptr);
        query_.reset(statement);
        if (prepared != SQLITE_OK) {
            throw SQLite::Exception(database_.getHandle(), prepared);
        }
        // Past the recent rows: they are the walk's first ones, and stepping over a record
        // without reading it costs little.
        for (qint64 skipped = 0; skipped < scanned_; ++skipped) {
            if (const int step = sqlite3_step(statement); step != SQLITE_ROW) {
                // Running out here means fewer live records than were already read. Going on could
                // repeat or miss some, so the walk fails.
                throw SQLite::Exception("recent rows differ from the database",
                                        step == SQLITE_DONE ? SQLITE_ERROR : step);
            }
        }
    }
    return query_.get();
}

bool OrderWalk::readRecent(qsizetype index) {
    ++scanned_;
    consider(recent_->row(index));
    return true;
}

bool OrderWalk::readDatabase() {
    sqlite3_stmt* row = query();
    const int step = sqlite3_step(row);
    if (step == SQLITE_DONE) {
        if (feeding_) {
            // The recent rows now hold every live record, and later walks can end without the
            // database.
            recent_->markWhole();
        }
        return false;
    }
    if (step != SQLITE_ROW) {
        throw SQLite::Exception(sqlite3_db_handle(row), step);
    }
    ++scanned_;
    WalkedRecord record;
    record.id = bytesOf(row, 0);
    record.kind = bytesOf(row, 1);
    record.hasText = sqlite3_column_type(row, 2) != SQLITE_NULL;
    record.text = bytesOf(row, 2);
    record.favorite = sqlite3_column_int64(row, 3) == 1;
    record.updatedAt = sqlite3_column_int64(row, 4);
    record.lastUsedAt = sqlite3_column_int64(row, 5);
    record.rowid = sqlite3_column_int64(row, 6);
    // Reading as int64 converts other types silently, so whether both times really are integers is
    // noted separately.
    record.ordered = sqlite3_column_type(row, 4) == SQLITE_INTEGER &&
                     sqlite3_column_type(row, 5) == SQLITE_INTEGER;
    if (feeding_) {
        recent_->append(record);
        // If the record was not added, the size falls behind `scanned_` and feeding stops for
        // good; a later record would leave a gap.
        feeding_ = recent_->size() == scanned_;
    }
    consider(record);
    return true;
}

void OrderWalk::consider(const WalkedRecord& record) {
    // A NULL text never matches, not even an empty search, just as `instr` drops it in a query.
    if ((favoritesOnly_ && !record.favorite) || !record.hasText ||
        !needle_.foundIn(record.text.data(), qsizetype(record.text.size()))) {
        return;
    }
    Clip clip;
    clip.id = textOf(record.id);
    clip.kind = textOf(record.kind);
    clip.text = textOf(record.text);
    clip.favorite = record.favorite;
    clip.updatedAt = record.updatedAt;
    clip.lastUsedAt = record.lastUsedAt;
    clips_.append(std::move(clip));
}

bool OrderWalk::advance(qint64 rows) {
    for (qint64 read = 0; !complete_ && read < rows; ++read) {
        bool more = false;
        // Once the statement is open the walk stays with it, as its position already follows
        // `scanned_`.
        if (recent_ != nullptr && !query_ && scanned_ < recent_->size()) {
            more = readRecent(scanned_);
        } else if (recent_ != nullptr && !query_ && recent_->whole()) {
            more = false;
        } else {
            more = readDatabase();
        }
        complete_ = !more || clips_.size() >= limit_;
    }
    return complete_;
}

qint64 OrderWalk::rowsLeft() const {
    if (complete_) {
        return 0;
    }
    if (clips_.isEmpty()) {
        return kUnknown;
    }
    // Assumes that matches stay as frequent as so far: with a limit of 100 and 20 matches in 400
    // records, 80 * 400 / 20 = 1600 remain. The return above keeps the divisor from being zero.
    return (limit_ - clips_.size()) * scanned_ / clips_.size();
}

}  // namespace quilp
