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

void RecentRows::append(const WalkedRecord& record) {
    // A record that does not fit closes the rows: they must stay the walk's first ones.
    const std::size_t bytes = record.id.size() + record.kind.size() + record.text.size();
    if (full() || bytes_.size() + bytes > kMostBytes) {
        closed_ = true;
        return;
    }
    rows_.push_back(Row{record.updatedAt, record.lastUsedAt, bytes_.size(),
                        quint32(record.id.size()), quint32(record.kind.size()),
                        quint32(record.text.size()), record.favorite, record.hasText});
    bytes_.append(record.id).append(record.kind).append(record.text);
}

WalkedRecord RecentRows::row(qsizetype index) const {
    const Row& row = rows_[std::size_t(index)];
    const char* at = bytes_.data() + row.offset;
    WalkedRecord record;
    record.id = {at, row.idSize};
    record.kind = {at + row.idSize, row.kindSize};
    record.text = {at + row.idSize + row.kindSize, row.textSize};
    record.hasText = row.hasText;
    record.favorite = row.favorite;
    record.updatedAt = row.updatedAt;
    record.lastUsedAt = row.lastUsedAt;
    return record;
}

}  // namespace quilp
