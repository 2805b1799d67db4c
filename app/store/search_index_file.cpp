#include "store/search_index_file.h"

#include "store/build_file.h"
#include "store/schema.h"
#include "store/search_index.h"

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Transaction.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace quilp::search_index_file {

namespace {

std::atomic<qint64> rowsRead{0};

void startBuild(SQLite::Database& db, qint64 sequence, const std::string& mark) {
    setMeta(db, "building", int64_t{1});
    setMeta(db, "cursor", int64_t{0});
    setMeta(db, "sequence", static_cast<int64_t>(sequence));
    setMeta(db, "mark", mark);
    setMeta(db, "nextDoc", int64_t{1});
    setMeta(db, "documents", int64_t{0});
    setMeta(db, "orphans", int64_t{0});
}

// One slice of a build, in its own transaction; true when the build is complete.
// Reads one slice from source, in a read of its own that ends before the slice is indexed, so
// that a capture's commit waits for the reading of one slice at most, and adds it to the index
// on db.
bool buildStep(SQLite::Database& source, SQLite::Database& db, int rows) {
    struct Row {
        std::string id;
        std::string text;
        bool favorite;
        qint64 stamp;
    };
    std::vector<Row> slice;
    slice.reserve(rows);
    qint64 cursor = 0;
    {
        // In the table's own order: the rows are read from consecutive pages. A row replaced
        // during the build moves to a new rowid and may come by twice; it is indexed once. The
        // unary plus keeps the planner off the order index: through it, every slice would visit
        // and sort all the rows, and a build at a million records would take minutes of CPU
        // instead of seconds.
        SQLite::Statement clips(
            source,
            "SELECT rowid, id, text, favorite, MAX(updated_at, last_used_at) "
            "FROM clips WHERE rowid > ? AND +deleted = 0 ORDER BY rowid LIMIT ?");
        clips.bind(1, static_cast<int64_t>(metaInteger(db, "cursor")));
        clips.bind(2, rows);
        while (clips.executeStep()) {
            cursor = clips.getColumn(0).getInt64();
            slice.push_back({clips.getColumn(1).getString(), clips.getColumn(2).getString(),
                             clips.getColumn(3).getInt64() == 1, clips.getColumn(4).getInt64()});
        }
    }
    rowsRead.fetch_add(qint64(slice.size()), std::memory_order_relaxed);
    SQLite::Statement gram(db, "INSERT INTO grams (rowid, text) VALUES (?, ?)");
    SQLite::Statement doc(db,
                          "INSERT OR IGNORE INTO docs (doc, id, favorite, stamp) VALUES (?, ?, ?, "
                          "?)");
    const qint64 first = metaInteger(db, "nextDoc");
    qint64 next = first;
    const int done = int(slice.size());
    for (const Row& row : slice) {
        doc.bind(1, static_cast<int64_t>(next));
        SearchIndex::bindDocId(doc, 2, row.id);
        doc.bind(3, row.favorite ? 1 : 0);
        doc.bind(4, static_cast<int64_t>(row.stamp));
        const bool added = doc.exec() == 1;
        doc.reset();
        if (!added) {
            continue;
        }
        gram.bind(1, static_cast<int64_t>(next));
        gram.bind(2, indexedText(row.text));
        gram.exec();
        gram.reset();
        ++next;
    }
    setMeta(db, "nextDoc", static_cast<int64_t>(next));
    setMeta(db, "documents", static_cast<int64_t>(metaInteger(db, "documents") + next - first));
    if (done < rows) {
        // Built up to the journal position taken at the start; the changes since then follow
        // by catching up.
        setMeta(db, "building", int64_t{0});
        return true;
    }
    setMeta(db, "cursor", static_cast<int64_t>(cursor));
    return false;
}

void syncFile(const QString& path) {
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        throw std::runtime_error("cannot open for sync");
    }
    const bool synced = ::fsync(handle) == 0;
    ::close(handle);
    if (!synced) {
        throw std::runtime_error("sync failed");
    }
}

constexpr int kBuildSlice = 2000;

// A paused build goes on only over the same history it started on, whole and in this layout.
bool canResume(SQLite::Database& db, SQLite::Database& source) {
    try {
        if (db.execAndGet("PRAGMA user_version").getInt() != kFormat ||
            metaInteger(db, "building") != 1 || metaInteger(db, "cursor") <= 0) {
            return false;
        }
        const qint64 sequence = metaInteger(db, "sequence");
        if (sequence <= 0 || journalMark(source, sequence, "changes") != metaText(db, "mark")) {
            return false;
        }
        return schema::quickCheckPasses(db);
    } catch (const std::exception&) {
        return false;
    }
}

void openForBuild(SQLite::Database& db) {
    db.setBusyTimeout(5000);
    // Nothing to roll back or protect: an unfinished file is never used.
    db.exec("PRAGMA journal_mode = OFF");
    db.exec("PRAGMA synchronous = OFF");
    db.exec("PRAGMA cache_size = -65536");
}

}  // namespace

qint64 buildRowsRead() {
    return rowsRead.load();
}

void createTables(SQLite::Database& db) {
    // Contentless: the texts stay in the database only. detail=none keeps the file small; the
    // candidates are checked against the database anyway.
    db.exec(
        "CREATE VIRTUAL TABLE grams USING fts5(text, content='', tokenize='trigram', "
        "detail=none)");
    // The index's terms with the number of documents holding each: shows how rare a search is,
    // and which trigrams begin with a search shorter than a trigram.
    db.exec("CREATE VIRTUAL TABLE terms USING fts5vocab(grams, 'row')");
    db.exec(
        "CREATE TABLE docs (doc INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, "
        "favorite INTEGER NOT NULL, stamp INTEGER NOT NULL)");
    db.exec("CREATE INDEX docs_favorite ON docs(favorite) WHERE favorite = 1");
    db.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value)");
    db.exec("PRAGMA user_version = " + std::to_string(kFormat));
}

qint64 metaInteger(SQLite::Database& db, const char* key) {
    SQLite::Statement query(db, "SELECT value FROM meta WHERE key = ?");
    query.bind(1, key);
    return query.executeStep() && !query.getColumn(0).isNull() ? query.getColumn(0).getInt64() : 0;
}

std::string metaText(SQLite::Database& db, const char* key) {
    SQLite::Statement query(db, "SELECT value FROM meta WHERE key = ?");
    query.bind(1, key);
    return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

std::string journalMark(SQLite::Database& db, qint64 sequence, const std::string& changes) {
    SQLite::Statement query(
        db, "SELECT clip_id || '/' || created_at FROM " + changes + " WHERE sequence = ?");
    query.bind(1, static_cast<int64_t>(sequence));
    return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

qint64 lastSequence(SQLite::Database& db, const std::string& changes) {
    return db.execAndGet("SELECT COALESCE(MAX(sequence), 0) FROM " + changes).getInt64();
}

std::string indexedText(std::string text) {
    text += "\x01\x01";
    return text;
}

bool buildIndexFile(const QString& databasePath, const QString& indexPath,
                    const std::atomic<bool>& stop) {
    // Locked while it is written: a build that dies leaves a file that the next opening
    // of the store recognises as stale. One that was stopped (the program quit) left its file
    // paused, and this one goes on with it.
    const QString paused = BuildFile::pausedPathFor(indexPath);
    BuildFile file(indexPath, paused);
    const QString& temporary = file.path();
    try {
        if (!file.locked()) {
            throw std::runtime_error("build file not available");
        }
        bool stopped = false;
        {
            SQLite::Database source(databasePath.toStdString(), SQLite::OPEN_READONLY);
            source.setBusyTimeout(5000);
            auto db = std::make_unique<SQLite::Database>(
                temporary.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            if (file.resumed() && !canResume(*db, source)) {
                db.reset();
                if (!file.empty()) {
                    throw std::runtime_error("cannot empty the paused build");
                }
                db = std::make_unique<SQLite::Database>(
                    temporary.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            }
            openForBuild(*db);
            // Without a journal a transaction costs nothing to keep open, and the index's
            // segments grow larger between its merges.
            SQLite::Transaction transaction(*db);
            if (!file.resumed()) {
                createTables(*db);
                const qint64 sequence = lastSequence(source, "changes");
                startBuild(*db, sequence, journalMark(source, sequence, "changes"));
            }
            for (bool done = false; !done;) {
                if (stop) {
                    // Whole up to the last slice: kept for the next build to go on with.
                    stopped = true;
                    break;
                }
                done = buildStep(source, *db, kBuildSlice);
            }
            transaction.commit();
        }
        syncFile(temporary);
        const QString target = stopped ? paused : indexPath;
        if (::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(target).constData()) != 0) {
            throw std::runtime_error("rename failed");
        }
        syncFile(QFileInfo(indexPath).absolutePath());
        return !stopped;
    } catch (const std::exception&) {
        if (file.locked()) {
            QFile::remove(temporary);
        }
        return false;
    }
}

bool indexFileIsSound(const QString& indexPath) {
    try {
        SQLite::Database db(indexPath.toStdString(), SQLite::OPEN_READWRITE);
        db.setBusyTimeout(5000);
        if (!schema::quickCheckPasses(db)) {
            return false;
        }
        // Reads every segment of the full-text index; writes nothing.
        db.exec("INSERT INTO grams(grams, rank) VALUES('integrity-check', 0)");
        return db.execAndGet("SELECT COUNT(*) FROM docs").getInt64() ==
                   metaInteger(db, "documents") &&
               db.execAndGet("SELECT COUNT(*) FROM grams_docsize").getInt64() ==
                   metaInteger(db, "documents") + metaInteger(db, "orphans");
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quilp::search_index_file
