#include "store/order_walk.h"

#include "store/recent_rows.h"

#include <sqlite3.h>

#include <string_view>

namespace quilp {

namespace {

QString textOf(sqlite3_stmt* row, int column) {
    return QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(row, column)),
                             sqlite3_column_bytes(row, column));
}

QString textOf(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The plain query without its conditions on the text and the favourite mark: the same walk
// over the order index, so equal times come in the same order, for every list.
constexpr char kWalk[] =
    "SELECT id, kind, text, favorite, updated_at, last_used_at FROM clips WHERE deleted = 0 "
    "ORDER BY MAX(updated_at, last_used_at) DESC";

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
    complete_ = limit_ <= 0;
}

OrderWalk::~OrderWalk() = default;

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
                throw SQLite::Exception("recent rows differ from the database",
                                        step == SQLITE_DONE ? SQLITE_ERROR : step);
            }
        }
    }
    return query_.get();
}

bool OrderWalk::readRecent(qsizetype index) {
    const RecentRows::Row& row = recent_->row(index);
    ++scanned_;
    if ((favoritesOnly_ && !row.favorite) || !row.hasText) {
        return true;
    }
    const std::string_view text = recent_->text(row);
    if (!needle_.foundIn(text.data(), qsizetype(text.size()))) {
        return true;
    }
    Clip clip;
    clip.id = textOf(recent_->id(row));
    clip.kind = textOf(recent_->kind(row));
    clip.text = textOf(text);
    clip.favorite = row.favorite;
    clip.updatedAt = row.updatedAt;
    clip.lastUsedAt = row.lastUsedAt;
    clips_.append(std::move(clip));
    return true;
}

bool OrderWalk::readDatabase() {
    sqlite3_stmt* row = query();
    const int step = sqlite3_step(row);
    if (step == SQLITE_DONE) {
        if (feeding_) {
            recent_->markWhole();
        }
        return false;
    }
    if (step != SQLITE_ROW) {
        throw SQLite::Exception(sqlite3_db_handle(row), step);
    }
    ++scanned_;
    if (feeding_) {
        recent_->append(row);
        feeding_ = recent_->size() == scanned_;
    }
    if ((favoritesOnly_ && sqlite3_column_int64(row, 3) != 1) ||
        sqlite3_column_type(row, 2) == SQLITE_NULL) {
        return true;
    }
    // As a blob: the bytes where they lie, with no terminating NUL added by a copy.
    const auto* text = static_cast<const char*>(sqlite3_column_blob(row, 2));
    if (!needle_.foundIn(text, sqlite3_column_bytes(row, 2))) {
        return true;
    }
    Clip clip;
    clip.id = textOf(row, 0);
    clip.kind = textOf(row, 1);
    clip.text = QString::fromUtf8(text, sqlite3_column_bytes(row, 2));
    clip.favorite = sqlite3_column_int64(row, 3) == 1;
    clip.updatedAt = sqlite3_column_int64(row, 4);
    clip.lastUsedAt = sqlite3_column_int64(row, 5);
    clips_.append(std::move(clip));
    return true;
}

bool OrderWalk::advance(qint64 rows) {
    for (qint64 read = 0; !complete_ && read < rows; ++read) {
        bool more = false;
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
    return (limit_ - clips_.size()) * scanned_ / clips_.size();
}

}  // namespace quilp
