#pragma once

#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <string>

// The search index's file: its tables and meta rows, the build of a whole file and the check of
// one found on disk. Only the search index uses it.
namespace quilp::search_index_file {

// Layout of the index file; another number is rebuilt from scratch.
inline constexpr int kFormat = 4;

void createTables(SQLite::Database& db);
qint64 metaInteger(SQLite::Database& db, const char* key);
std::string metaText(SQLite::Database& db, const char* key);

template <typename Value>
inline void setMeta(SQLite::Database& db, const char* key, const Value& value) {
    SQLite::Statement write(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
    write.bind(1, key);
    write.bind(2, value);
    write.exec();
}

// The journal row at a position, as "clip id/created_at": tells this database's journal from
// another one's.
std::string journalMark(SQLite::Database& db, qint64 sequence,
                        const std::string& changes = "data.changes");
qint64 lastSequence(SQLite::Database& db, const std::string& changes = "data.changes");

// Two characters after every text: each occurrence of a one- or two-character search then
// begins a trigram of the index, found by its prefix.
std::string indexedText(std::string text);

// Builds a whole index on its own thread and connection, into a file of its own that takes the
// index's place only when it is complete and on disk: captures and lists never wait behind
// it, and a power loss leaves either the old file or the new one. It reads the database in
// short slices, so that a capture's commit waits for one slice at most; what changes during
// the build is caught up from the journal afterwards. Stopped part way (the program quits), it
// keeps what it built for the next build of this history to go on with, and answers false.
bool buildIndexFile(const QString& databasePath, const QString& indexPath,
                    const std::atomic<bool>& stop);
// Records read by the builds of this process (for tests and benchmarks).
qint64 buildRowsRead();

// Checks an index file found on disk on its own thread and connection before it serves: a file
// damaged on disk (a bad sector, a sync tool, random bytes) can read without an error and yet
// miss records. Its b-trees, the full-text index's own structure and the document count must
// all hold.
bool indexFileIsSound(const QString& indexPath);

}  // namespace quilp::search_index_file
