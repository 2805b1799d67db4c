#include "store/search_index.h"

#include "store/background_job.h"
#include "store/schema.h"
#include "store/search_index_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quilp {

namespace {

using namespace search_index_file;

// A list reads the records of at most this many journal rows that the index has not taken in
// yet from the database itself; more are caught up first.
constexpr qint64 kPendingServed = 100;

// A file that is not an index of ours, or damaged; anything else (busy, full disk) passes.
bool isDamage(const SQLite::Exception& error) {
    switch (error.getErrorCode()) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT:
            return true;
        default:
            return false;
    }
}

// Failures of the index in one session before the plain query serves alone.
constexpr int kMaxFailures = 3;

}  // namespace

SearchIndex::SearchIndex(QString databasePath)
    : databasePath_(std::move(databasePath)), path_(pathFor(databasePath_)) {}

SearchIndex::~SearchIndex() = default;

struct SearchIndex::Build : BackgroundJob {
    Build(const QString& databasePath, const QString& indexPath)
        : BackgroundJob([databasePath, indexPath](const std::atomic<bool>& stop) {
            return buildIndexFile(databasePath, indexPath, stop);
        }) {}
};

struct SearchIndex::Check : BackgroundJob {
    explicit Check(const QString& indexPath)
        : BackgroundJob(
              [indexPath](const std::atomic<bool>&) { return indexFileIsSound(indexPath); }) {}
};

bool SearchIndex::building() const {
    // Past the last failure nothing takes a job's result any more.
    return failures_ < kMaxFailures && (build_ != nullptr || check_ != nullptr);
}

bool SearchIndex::waitForBuild() {
    if (check_) {
        check_->wait();
    }
    return build_ == nullptr || build_->wait();
}

// Takes a finished check's answer; false while it runs or when the file was found damaged (a
// new one is then being built).
bool SearchIndex::checkDone() {
    if (!check_) {
        return true;
    }
    if (!check_->finished()) {
        return false;
    }
    const bool sound = check_->wait();
    check_.reset();
    if (sound) {
        checked_ = true;
        return true;
    }
    discardFile();
    startBuilding();
    return false;
}

void SearchIndex::startBuilding() {
    db_.reset();
    ready_ = false;
    if (!build_) {
        build_ = std::make_unique<Build>(databasePath_, path_);
    }
}

// Takes a finished build's file into use; false while a build still runs.
bool SearchIndex::buildDone() {
    if (!build_) {
        return true;
    }
    if (!build_->finished()) {
        return false;
    }
    if (build_->wait()) {
        checked_ = true;  // written by this process, start to end
    } else {
        ++failures_;
    }
    build_.reset();
    return true;
}

void SearchIndex::bindDocId(SQLite::Statement& statement, int index, const std::string& id) {
    const bool fingerprint = id.size() == 64 && std::all_of(id.begin(), id.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                             });
    if (!fingerprint) {
        statement.bind(index, id);
        return;
    }
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(id));
    statement.bind(index, bytes.constData(), int(bytes.size()));
}

QString SearchIndex::pathFor(const QString& databasePath) {
    return databasePath + QStringLiteral("-search");
}

void SearchIndex::close() {
    db_.reset();
    ready_ = false;
}

bool SearchIndex::openFile() {
    if (!QFileInfo::exists(path_)) {
        startBuilding();
        return false;
    }
    db_ = std::make_unique<SQLite::Database>(path_.toStdString(),
                                             SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
    db_->setBusyTimeout(5000);
    if (db_->execAndGet("PRAGMA user_version").getInt() != kFormat) {
        throw SQLite::Exception("search index of another layout", SQLITE_FORMAT);
    }
    SQLite::Statement attach(*db_, "ATTACH DATABASE ? AS data");
    attach.bind(1, databasePath_.toStdString());
    attach.exec();
    // Candidates are looked up at random places of both files: keep more of them at hand.
    db_->exec("PRAGMA data.cache_size = -16384");
    db_->exec("PRAGMA main.cache_size = -65536");
    documents_ = metaInteger(*db_, "documents");
    ++version_;
    if (!checked_ && !check_) {
        check_ = std::make_unique<Check>(path_);
    }
    return true;
}

// Inside a deferred transaction: takes the index's write lock first, as an immediate
// transaction would, but leaves the database with a read lock only (an immediate transaction
// would lock it for writing too and make every commit a two-file commit).
void SearchIndex::lockIndex() {
    db_->exec("UPDATE meta SET value = value WHERE key = 'sequence'");
}

bool SearchIndex::upToDate() {
    const qint64 sequence = metaInteger(*db_, "sequence");
    return metaInteger(*db_, "building") == 0 && lastSequence(*db_) == sequence &&
           journalMark(*db_, sequence) == metaText(*db_, "mark");
}

void SearchIndex::discardFile() {
    db_.reset();
    ready_ = false;
    checked_ = false;
    for (const QString& file : {path_, QString(path_ + QStringLiteral("-journal"))}) {
        QFile::remove(file);
    }
}

// Runs step on the open index; a damaged file is deleted (the next use builds a new one), any
// other failure only makes this use fall back.
template <typename Step>
auto SearchIndex::guarded(Step step, decltype(step()) fallback) -> decltype(step()) {
    if (failures_ >= kMaxFailures) {
        return fallback;  // the file keeps failing: the plain query serves this session
    }
    try {
        if (!buildDone() || (!db_ && !openFile()) || !checkDone()) {
            return fallback;
        }
        return step();
    } catch (const SQLite::Exception& error) {
        ++failures_;
        if (isDamage(error)) {
            discardFile();
            startBuilding();
        } else {
            close();
        }
    }
    return fallback;
}

bool SearchIndex::work(int rows) {
    const bool more = guarded(
        [this, rows] {
            if (upToDate()) {
                ready_ = true;
                return false;
            }
            SQLite::Transaction transaction(*db_);
            lockIndex();
            if (metaInteger(*db_, "building") != 0) {
                throw SQLite::Exception("unfinished search index", SQLITE_CORRUPT);
            }
            const bool rebuild = needsRebuild();
            const bool more = !rebuild && catchUp(rows);
            transaction.commit();
            documents_ = metaInteger(*db_, "documents");
            // The counts only choose a way, and a few records more or less hardly change them:
            // each capture would otherwise make the next search count again.
            if (rebuild || changedSinceCounts_ > std::max<qint64>(1000, documents_ / 100)) {
                ++version_;
                changedSinceCounts_ = 0;
            }
            if (rebuild) {
                startBuilding();
                return true;
            }
            ready_ = !more;
            return more;
        },
        false);
    return more || building();
}

bool SearchIndex::catchUpDue() const {
    return pendingRows_ >= kPendingServed / 2;
}

bool SearchIndex::readPending() {
    pending_.clear();
    const qint64 from = metaInteger(*db_, "sequence");
    const qint64 last = lastSequence(*db_);
    pendingRows_ = std::max<qint64>(0, last - from);
    if (last < from || last - from > kPendingServed ||
        journalMark(*db_, from) != metaText(*db_, "mark")) {
        return false;
    }
    if (last > from) {
        SQLite::Statement changed(*db_, "SELECT clip_id FROM data.changes WHERE sequence > ?");
        changed.bind(1, static_cast<int64_t>(from));
        while (changed.executeStep()) {
            pending_.push_back(changed.getColumn(0).getString());
        }
        std::sort(pending_.begin(), pending_.end());
        pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
    }
    return true;
}

// Another journal (a replaced or restored file), or leftovers that a fresh build handles
// better.
bool SearchIndex::needsRebuild() {
    const qint64 from = metaInteger(*db_, "sequence");
    return lastSequence(*db_) < from || journalMark(*db_, from) != metaText(*db_, "mark") ||
           metaInteger(*db_, "orphans") > std::max<qint64>(documents_, 20'000);
}

bool SearchIndex::catchUp(int rows) {
    const qint64 from = metaInteger(*db_, "sequence");
    const qint64 last = lastSequence(*db_);
    if (last == from && journalMark(*db_, from) == metaText(*db_, "mark")) {
        return false;
    }
    SQLite::Statement changed(*db_,
                              "SELECT sequence, clip_id FROM data.changes WHERE sequence > ? "
                              "ORDER BY sequence LIMIT ?");
    changed.bind(1, static_cast<int64_t>(from));
    changed.bind(2, rows);
    qint64 reached = from;
    std::vector<std::string> ids;
    while (changed.executeStep()) {
        reached = changed.getColumn(0).getInt64();
        ids.push_back(changed.getColumn(1).getString());
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    changedSinceCounts_ += qint64(ids.size());
    for (const std::string& id : ids) {
        SQLite::Statement existing(*db_, "SELECT doc FROM docs WHERE id = ?");
        bindDocId(existing, 1, id);
        indexClip(id, existing.executeStep());
    }
    setMeta(*db_, "sequence", static_cast<int64_t>(reached));
    setMeta(*db_, "mark", journalMark(*db_, reached));
    return reached < last;
}

// Brings one clip's entry in line with its row. A text or link keeps its text for life (the id
// is its fingerprint), so only an image's entry is ever replaced; a replaced or deleted entry's
// grams stay behind unreferenced until the next build.
void SearchIndex::indexClip(const std::string& id, bool wasIndexed) {
    SQLite::Statement row(*db_,
                          "SELECT kind, text, favorite, MAX(updated_at, last_used_at) FROM "
                          "data.clips WHERE id = ? AND deleted = 0");
    row.bind(1, id);
    const bool live = row.executeStep();
    const int favorite = live && row.getColumn(2).getInt64() == 1 ? 1 : 0;
    const int64_t stamp = live ? row.getColumn(3).getInt64() : 0;
    if (live && wasIndexed && row.getColumn(0).getString() != "image") {
        SQLite::Statement mark(*db_, "UPDATE docs SET favorite = ?, stamp = ? WHERE id = ?");
        mark.bind(1, favorite);
        mark.bind(2, stamp);
        bindDocId(mark, 3, id);
        mark.exec();
        return;
    }
    qint64 documents = metaInteger(*db_, "documents");
    if (wasIndexed) {
        SQLite::Statement drop(*db_, "DELETE FROM docs WHERE id = ?");
        bindDocId(drop, 1, id);
        drop.exec();
        setMeta(*db_, "orphans", static_cast<int64_t>(metaInteger(*db_, "orphans") + 1));
        --documents;
    }
    if (live) {
        const qint64 doc = metaInteger(*db_, "nextDoc");
        SQLite::Statement gram(*db_, "INSERT INTO grams (rowid, text) VALUES (?, ?)");
        gram.bind(1, static_cast<int64_t>(doc));
        gram.bind(2, indexedText(row.getColumn(1).getString()));
        gram.exec();
        SQLite::Statement entry(*db_,
                                "INSERT INTO docs (doc, id, favorite, stamp) VALUES (?, ?, ?, ?)");
        entry.bind(1, static_cast<int64_t>(doc));
        bindDocId(entry, 2, id);
        entry.bind(3, favorite);
        entry.bind(4, stamp);
        entry.exec();
        setMeta(*db_, "nextDoc", static_cast<int64_t>(doc + 1));
        ++documents;
    }
    setMeta(*db_, "documents", static_cast<int64_t>(documents));
}

std::optional<QList<Clip>> SearchIndex::guardedList(
    const std::function<std::optional<QList<Clip>>()>& step) {
    return guarded(step, std::nullopt);
}

}  // namespace quilp
