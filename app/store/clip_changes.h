#pragma once

#include <QtGlobal>

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace quilp {

// Which records of `clips` changed since the last look, by any connection: this connection's
// own row changes come from SQLite's update hook, the other connections' from the `changes`
// journal, which every clip change appends to. Writes that leave the clips alone (settings,
// notes) are told apart from clip changes, so what is derived from the clips can be kept.
// Store thread only.
class ClipChanges {
public:
    struct Changed {
        std::vector<std::string> ids;  // from the journal
        std::vector<qint64> rowids;    // this connection's own changes; a deleted row's too
        bool written = false;          // anything was written since, to any table
        bool empty() const { return ids.empty() && rowids.empty(); }
    };

    // More changed records than this are not worth following one by one (an import, a cleanup).
    static constexpr std::size_t kMostChanged = 300;

    ClipChanges() = default;
    ClipChanges(const ClipChanges&) = delete;
    ClipChanges& operator=(const ClipChanges&) = delete;

    // The changes since the last call, read in the caller's open read transaction, which then
    // is the new starting point; none when they cannot be told: the first look at a
    // connection, too many, a compaction (it may renumber rows), another connection's write
    // without a journal row, anything unexplained.
    std::optional<Changed> since(SQLite::Database& database);
    // The next look starts over.
    void forget() { connection_ = nullptr; }

private:
    static void onUpdate(void* self, int operation, const char* database, const char* table,
                         qint64 rowid);
    void startOver();

    sqlite3* connection_ = nullptr;
    // Where the last look left off.
    qint64 othersVersion_ = 0;  // counts the other connections' commits
    qint64 fileVersion_ = 0;    // counts every commit, this connection's too
    qint64 schemaVersion_ = 0;  // a compaction counts here
    qint64 totalChanges_ = 0;   // this connection's row changes
    qint64 sequence_ = 0;       // of `changes`
    qint64 noteSequence_ = 0;   // of `note_changes`
    // This connection's row changes seen by the hook since then.
    qint64 ownRows_ = 0;
    qint64 ownJournalRows_ = 0;
    std::vector<qint64> ownClipRows_;
};

}  // namespace quilp
