#pragma once

#include "store/clip.h"

#include <QList>
#include <QString>

#include <SQLiteCpp/Database.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Statement;
}

namespace quilp {

// A derived, disposable cache beside the database file ("<database>-search"): a trigram
// full-text index of the live clips' texts, plus the favourite marks. It never holds the only
// copy of anything: it follows the database through the `changes` journal, is rebuilt when it
// does not match the journal or cannot be read, and answers a list only with rows read from
// the database itself and checked by the same condition as the plain query. Used only on the
// store thread.
class SearchIndex {
public:
    explicit SearchIndex(QString databasePath);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    static QString pathFor(const QString& databasePath);
    // Binds a clip id as the index keeps it: a fingerprint as its 32 bytes instead of its 64 hex
    // digits (ids were most of the file), any other id as it is.
    static void bindDocId(SQLite::Statement& statement, int index, const std::string& id);

    // The list through the index, or none when the plain query is the better (or the only)
    // way: an empty or short search, a search that matches often, an index still being built.
    // walkRowsLeft: how many more records a walk over the order index would read for it, when
    // the caller has begun one; the index serves only when it has fewer candidates than that.
    std::optional<QList<Clip>> list(bool favoritesOnly, const QString& search, int limit,
                                    std::optional<qint64> walkRowsLeft = std::nullopt);

    // Catches up for at most about `rows` journal rows, or starts a build on its own thread
    // when there is no usable index; true when work remains.
    bool work(int rows);
    bool ready() const { return ready_; }
    // Journal rows that the index had not taken in at the last list, which read their records
    // from the database instead.
    qint64 pendingRows() const { return pendingRows_; }
    // Enough of them that a catch-up is due. It writes and syncs the index file, so it waits
    // for many captures instead of following each one, when a search could wait behind it.
    bool catchUpDue() const;
    // A build, or the check of a file found on disk, runs on its own thread; lists take the
    // plain query meanwhile.
    bool building() const;
    // Waits for a running check and build; false when the build failed.
    bool waitForBuild();

    // Closes the file; the next use opens it again.
    void close();

private:
    struct Meta;
    struct Build;
    struct Check;
    bool openFile();
    bool checkDone();
    void startBuilding();
    bool buildDone();
    bool needsRebuild();
    void discardFile();
    void lockIndex();
    bool upToDate();
    bool catchUp(int rows);
    // Reads pending_ in the caller's read transaction; false when too many.
    bool readPending();
    void indexClip(const std::string& id, bool wasIndexed);
    template <typename Step>
    auto guarded(Step step, decltype(step()) fallback) -> decltype(step());
    std::optional<QList<Clip>> guardedList(const std::function<std::optional<QList<Clip>>()>& step);
    std::optional<QList<Clip>> listBy(bool favoritesOnly, const QString& search, int limit,
                                      qint64 most, bool recentChecked);
    // Documents with every term of match (all documents when empty), counted up to bound + 1;
    // remembered until the index changes, since each keystroke asks again.
    qint64 boundedCount(const std::string& match, qint64 bound);
    // The candidates' rows, newest first, checked against the database itself; none when an
    // entry does not match its row (the index fell behind).
    std::optional<QList<Clip>> collect(const std::string& candidates, const std::string& match,
                                       bool favoritesOnly, const QString& search, int limit);

    QString databasePath_;
    QString path_;
    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<Build> build_;
    std::unique_ptr<Check> check_;
    bool checked_ = false;  // the open file passed its check or was built here
    bool ready_ = false;
    qint64 documents_ = 0;
    int failures_ = 0;
    struct Count {
        qint64 count;
        qint64 bound;
    };
    std::unordered_map<std::string, Count> counts_;
    qint64 countsVersion_ = -1;
    // The ids of the journal rows past the index's position, sorted; read with each list.
    std::vector<std::string> pending_;
    qint64 pendingRows_ = 0;
    qint64 version_ = 0;  // advances when the index's content changed much
    qint64 changedSinceCounts_ = 0;
};

}  // namespace quilp
