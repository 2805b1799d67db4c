#include "store/recent_rows.h"

#include <sqlite3.h>

namespace quilp {

namespace {

// Enough for a search that matches one record in twenty to fill its list, in a few MiB.
constexpr std::size_t kMostRows = 20'000;
constexpr std::size_t kMostBytes = std::size_t{4} * 1024 * 1024;

}  // namespace

void RecentRows::check(SQLite::Database& database) {
    // The pragma takes the read lock, which notices another connection's commits; the file's
    // data version then counts every commit, this connection's too (a compaction renumbers
    // rows without counting as a change), and total_changes every change of this one.
    database.execAndGet("PRAGMA data_version");
    unsigned int commits = 0;
    if (sqlite3_file_control(database.getHandle(), "main", SQLITE_FCNTL_DATA_VERSION, &commits) !=
        SQLITE_OK) {
        clear();
        return;
    }
    const qint64 version = commits;
    const qint64 changes = sqlite3_total_changes64(database.getHandle());
    if (database.getHandle() != connection_ || version != dataVersion_ || changes != changes_) {
        clear();
        connection_ = database.getHandle();
        dataVersion_ = version;
        changes_ = changes;
    }
}

void RecentRows::clear() {
    connection_ = nullptr;
    whole_ = false;
    closed_ = false;
    rows_.clear();
    bytes_.clear();
}

bool RecentRows::full() const {
    return closed_ || rows_.size() >= kMostRows;
}

void RecentRows::append(sqlite3_stmt* row) {
    // A row that does not fit closes the rows: they must stay the walk's first ones.
    const auto bytes = std::size_t(sqlite3_column_bytes(row, 0)) +
                       std::size_t(sqlite3_column_bytes(row, 1)) +
                       std::size_t(sqlite3_column_bytes(row, 2));
    if (full() || bytes_.size() + bytes > kMostBytes) {
        closed_ = true;
        return;
    }
    Row entry{};
    entry.offset = bytes_.size();
    const auto add = [&](int column, quint32& size) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(row, column));
        size = quint32(sqlite3_column_bytes(row, column));
        bytes_.append(data == nullptr ? "" : data, size);
    };
    add(0, entry.idSize);
    add(1, entry.kindSize);
    entry.hasText = sqlite3_column_type(row, 2) != SQLITE_NULL;
    add(2, entry.textSize);
    entry.favorite = sqlite3_column_int64(row, 3) == 1;
    entry.updatedAt = sqlite3_column_int64(row, 4);
    entry.lastUsedAt = sqlite3_column_int64(row, 5);
    rows_.push_back(entry);
}

}  // namespace quilp
