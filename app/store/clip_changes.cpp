#include "store/clip_changes.h"

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <cstring>

namespace quilp {

namespace {

qint64 integer(SQLite::Database& database, const char* query) {
    return database.execAndGet(query).getInt64();
}

}  // namespace

void ClipChanges::onUpdate(void* self, int, const char* database, const char* table, qint64 rowid) {
    auto& changes = *static_cast<ClipChanges*>(self);
    ++changes.ownRows_;
    if (std::strcmp(database, "main") != 0) {
        return;
    }
    if (std::strcmp(table, "clips") == 0) {
        // One past the bound tells that there were too many.
        if (changes.ownClipRows_.size() <= kMostChanged) {
            changes.ownClipRows_.push_back(rowid);
        }
    } else if (std::strcmp(table, "changes") == 0 || std::strcmp(table, "note_changes") == 0) {
        ++changes.ownJournalRows_;
    }
}

void ClipChanges::startOver() {
    ownRows_ = 0;
    ownJournalRows_ = 0;
    ownClipRows_.clear();
}

std::optional<ClipChanges::Changed> ClipChanges::since(SQLite::Database& database) {
    sqlite3* handle = database.getHandle();
    // The pragma takes the read lock, which notices the other connections' commits, and counts
    // only theirs; the file's own data version counts every commit.
    const qint64 others = integer(database, "PRAGMA data_version");
    unsigned int commits = 0;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_DATA_VERSION, &commits) != SQLITE_OK) {
        forget();
        return std::nullopt;
    }
    const qint64 total = sqlite3_total_changes64(handle);
    const bool first = handle != connection_;
    if (!first && others == othersVersion_ && qint64(commits) == fileVersion_ &&
        total == totalChanges_ && ownRows_ == 0) {
        return Changed{};
    }
    if (first) {
        sqlite3_update_hook(handle, &ClipChanges::onUpdate, this);
        startOver();
    }

    const qint64 schema = integer(database, "PRAGMA schema_version");
    const qint64 sequence = integer(database, "SELECT COALESCE(MAX(sequence), 0) FROM changes");
    const qint64 noteSequence =
        integer(database, "SELECT COALESCE(MAX(sequence), 0) FROM note_changes");
    Changed changed;
    changed.written = true;
    // Every row change of this connection went by the hook (a truncation or a table without
    // rowids would not), and every commit came from a change of this connection or another.
    bool known =
        !first && schema == schemaVersion_ && sequence >= sequence_ &&
        noteSequence >= noteSequence_ && ownRows_ == total - totalChanges_ &&
        ownClipRows_.size() <= kMostChanged &&
        (qint64(commits) == fileVersion_ || total != totalChanges_ || others != othersVersion_);
    if (known && sequence - sequence_ > qint64(kMostChanged)) {
        known = false;
    }
    if (known && sequence > sequence_) {
        SQLite::Statement journal(database, "SELECT clip_id FROM changes WHERE sequence > ?");
        journal.bind(1, static_cast<int64_t>(sequence_));
        while (journal.executeStep()) {
            changed.ids.push_back(journal.getColumn(0).getString());
        }
    }
    // Another connection that committed must have left a journal row: without one, what it
    // changed cannot be told.
    if (known && others != othersVersion_ &&
        qint64(changed.ids.size()) + noteSequence - noteSequence_ <= ownJournalRows_) {
        known = false;
    }
    changed.rowids = std::move(ownClipRows_);

    connection_ = handle;
    othersVersion_ = others;
    fileVersion_ = commits;
    schemaVersion_ = schema;
    totalChanges_ = total;
    sequence_ = sequence;
    noteSequence_ = noteSequence;
    startOver();
    if (!known) {
        return std::nullopt;
    }
    return changed;
}

}  // namespace quilp
