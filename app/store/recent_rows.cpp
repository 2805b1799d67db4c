#include "store/recent_rows.h"

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace quilp {

namespace {

// Enough for a search that matches one record in twenty to fill its list, in a few MiB.
constexpr std::size_t kMostRows = 20'000;
constexpr std::size_t kMostBytes = std::size_t{4} * 1024 * 1024;

constexpr char kRow[] =
    "SELECT rowid, id, kind, text, favorite, updated_at, last_used_at, deleted FROM clips WHERE ";

std::string_view bytesOf(const SQLite::Column& column) {
    const auto* data = static_cast<const char*>(column.getBlob());
    return {data == nullptr ? "" : data, std::size_t(column.getBytes())};
}

quint64 headOf(std::string_view id) {
    quint64 head = 0;
    std::memcpy(&head, id.data(), std::min(id.size(), sizeof head));
    return head;
}

}  // namespace

// SQLite walks the order index newest first, and equal times by ascending rowid.
bool RecentRows::precedes(const Row& a, const Row& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.rowid < b.rowid;
}

RecentRows::Row RecentRows::rowFor(const WalkedRecord& record, std::size_t offset) const {
    return Row{std::max(record.updatedAt, record.lastUsedAt),
               record.rowid,
               record.updatedAt,
               record.lastUsedAt,
               headOf(record.id),
               offset,
               quint32(record.id.size()),
               quint32(record.kind.size()),
               quint32(record.text.size()),
               record.favorite,
               record.hasText};
}

std::string_view RecentRows::idOf(const Row& row) const {
    return {bytes_.data() + row.offset, row.idSize};
}

std::size_t RecentRows::bytesOf(const Row& row) const {
    return std::size_t(row.idSize) + row.kindSize + row.textSize;
}

void RecentRows::check(SQLite::Database& database) {
    std::optional<ClipChanges::Changed> changed;
    try {
        changed = changes_.since(database);
    } catch (...) {
        clear();
        throw;
    }
    if (!changed) {
        drop();
        return;
    }
    if (!changed->written || (rows_.empty() && !whole_)) {
        return;
    }
    bool followed = false;
    try {
        followed = update(database, *changed);
    } catch (const SQLite::Exception&) {
        followed = false;
    }
    if (!followed) {
        drop();
        return;
    }
    ++carried_;
}

void RecentRows::clear() {
    changes_.forget();
    drop();
}

void RecentRows::drop() {
    whole_ = false;
    closed_ = false;
    rows_.clear();
    bytes_.clear();
    deadBytes_ = 0;
}

bool RecentRows::full() const {
    return closed_ || rows_.size() >= kMostRows;
}

void RecentRows::append(const WalkedRecord& record) {
    // A record that does not fit closes the rows: they must stay the walk's first ones.
    const std::size_t bytes = record.id.size() + record.kind.size() + record.text.size();
    if (full() || !record.ordered || bytes_.size() - deadBytes_ + bytes > kMostBytes) {
        closed_ = true;
        return;
    }
    rows_.push_back(rowFor(record, bytes_.size()));
    bytes_.append(record.id).append(record.kind).append(record.text);
}

WalkedRecord RecentRows::row(qsizetype index) const {
    const Row& row = rows_[std::size_t(index)];
    const char* at = bytes_.data() + row.offset;
    WalkedRecord record;
    record.rowid = row.rowid;
    record.id = {at, row.idSize};
    record.kind = {at + row.idSize, row.kindSize};
    record.text = {at + row.idSize + row.kindSize, row.textSize};
    record.hasText = row.hasText;
    record.favorite = row.favorite;
    record.updatedAt = row.updatedAt;
    record.lastUsedAt = row.lastUsedAt;
    return record;
}

bool RecentRows::reread(SQLite::Statement& query, std::vector<Fresh>& fresh) {
    const bool found = query.executeStep();
    if (found) {
        const auto isInteger = [&](int column) {
            return query.getColumn(column).getType() == SQLITE_INTEGER;
        };
        if (!isInteger(5) || !isInteger(6) || !isInteger(7)) {
            return false;
        }
        WalkedRecord record;
        record.rowid = query.getColumn(0).getInt64();
        record.id = quilp::bytesOf(query.getColumn(1));
        record.kind = quilp::bytesOf(query.getColumn(2));
        record.hasText = !query.getColumn(3).isNull();
        record.text = quilp::bytesOf(query.getColumn(3));
        record.favorite = query.getColumn(4).getInt64() == 1;
        record.updatedAt = query.getColumn(5).getInt64();
        record.lastUsedAt = query.getColumn(6).getInt64();
        std::string bytes;
        bytes.append(record.id).append(record.kind).append(record.text);
        fresh.push_back(
            Fresh{rowFor(record, 0), std::move(bytes), query.getColumn(7).getInt64() == 0});
    }
    query.reset();
    return true;
}

bool RecentRows::update(SQLite::Database& database, const ClipChanges::Changed& changed) {
    if (changed.empty()) {
        return true;
    }
    // Each changed record's current row, by its id (the journal) or its rowid (this
    // connection's hook: a replaced row has a new rowid, a deleted one none).
    std::vector<Fresh> fresh;
    SQLite::Statement byId(database, std::string(kRow) + "id = ?");
    for (const std::string& id : changed.ids) {
        byId.bind(1, id);
        if (!reread(byId, fresh)) {
            return false;
        }
    }
    SQLite::Statement byRowid(database, std::string(kRow) + "rowid = ?");
    for (const qint64 rowid : changed.rowids) {
        byRowid.bind(1, static_cast<int64_t>(rowid));
        if (!reread(byRowid, fresh)) {
            return false;
        }
    }
    std::sort(fresh.begin(), fresh.end(),
              [](const Fresh& a, const Fresh& b) { return precedes(a.row, b.row); });
    fresh.erase(
        std::unique(fresh.begin(), fresh.end(),
                    [](const Fresh& a, const Fresh& b) { return a.row.rowid == b.row.rowid; }),
        fresh.end());

    // Out go the kept rows of every changed record: by rowid, and by id for a record that
    // another connection replaced under a new rowid.
    std::vector<qint64> outRowids = changed.rowids;
    std::vector<std::string_view> outIds(changed.ids.begin(), changed.ids.end());
    for (const Fresh& record : fresh) {
        outRowids.push_back(record.row.rowid);
        outIds.emplace_back(record.bytes.data(), record.row.idSize);
    }
    std::sort(outRowids.begin(), outRowids.end());
    std::sort(outIds.begin(), outIds.end());
    std::vector<quint64> outHeads;
    outHeads.reserve(outIds.size());
    for (const std::string_view id : outIds) {
        outHeads.push_back(headOf(id));
    }
    std::sort(outHeads.begin(), outHeads.end());
    const auto changedRow = [&](const Row& row) {
        return std::binary_search(outRowids.begin(), outRowids.end(), row.rowid) ||
               (std::binary_search(outHeads.begin(), outHeads.end(), row.idHead) &&
                std::binary_search(outIds.begin(), outIds.end(), idOf(row)));
    };

    // In come the live ones at their places in the walk, as far as the kept rows reach: one
    // that sorts after the last row staying is not kept, so the rows stay the walk's first.
    std::vector<Row> rows;
    rows.reserve(rows_.size() + fresh.size());
    auto next = fresh.begin();
    const auto place = [&](const Fresh& record) {
        if (record.live) {
            Row row = record.row;
            row.offset = bytes_.size();
            bytes_.append(record.bytes);
            rows.push_back(row);
        }
    };
    for (const Row& row : rows_) {
        if (changedRow(row)) {
            deadBytes_ += bytesOf(row);
            continue;
        }
        for (; next != fresh.end() && precedes(next->row, row); ++next) {
            place(*next);
        }
        rows.push_back(row);
    }
    for (; whole_ && next != fresh.end(); ++next) {
        place(*next);
    }
    rows_ = std::move(rows);
    keepWithinBounds();
    return true;
}

// The newest rows stay, as far as the bounds allow; the walk goes on after them.
void RecentRows::keepWithinBounds() {
    while (!rows_.empty() &&
           (rows_.size() > kMostRows || bytes_.size() - deadBytes_ > kMostBytes)) {
        deadBytes_ += bytesOf(rows_.back());
        rows_.pop_back();
        whole_ = false;
    }
    if (deadBytes_ > bytes_.size() / 2) {
        compact();
    }
}

void RecentRows::compact() {
    std::string bytes;
    bytes.reserve(bytes_.size() - deadBytes_);
    for (Row& row : rows_) {
        const std::size_t offset = bytes.size();
        bytes.append(bytes_, row.offset, bytesOf(row));
        row.offset = offset;
    }
    bytes_ = std::move(bytes);
    deadBytes_ = 0;
}

}  // namespace quilp
