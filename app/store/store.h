#pragma once

#include "store/cleanup.h"
#include "store/clip.h"
#include "store/serial_executor.h"

#include "common/clock.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>

#include <SQLiteCpp/Database.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace quilp {

class RecentRows;
class SearchIndex;

// The answer to a list that a newer list replaced before it started.
class SupersededError : public std::runtime_error {
public:
    SupersededError() : std::runtime_error("replaced by a newer list") {}
};

// The one object through which a process reaches its database. The SQLite connection lives on
// the store's own thread; every operation is queued there by exclusive() and runs alone, in the
// order it was asked for. Operations return QFutures that the UI thread co_awaits.
class ClipStore : public std::enable_shared_from_this<ClipStore> {
public:
    static inline const QString kDatabaseFileName = QStringLiteral("marrowby.sqlite");
    static constexpr int kSchemaVersion = 3;
    static constexpr int kListLimit = 500;
    // Rows of search-index work per background turn.
    static constexpr int kIndexSlice = 5000;
    // Records a list reads newest first before it considers the search index.
    static constexpr qint64 kFirstWalkRows = 2000;
    // Records a long walk reads between its looks for a newer list (a few milliseconds).
    static constexpr qint64 kWalkStep = 10'000;

    // Opens or creates the database at path, creates or upgrades the schema and purges expired
    // records, all on the store thread.
    static QFuture<std::shared_ptr<ClipStore>> open(
        const QString& path, std::shared_ptr<const Clock> clock = Clock::system());

    ~ClipStore();
    ClipStore(const ClipStore&) = delete;
    ClipStore& operator=(const ClipStore&) = delete;

    // Runs action(SQLite::Database&) on the store thread after every action queued before it.
    template <typename Action>
    auto exclusive(Action action) -> QFuture<std::invoke_result_t<Action&, SQLite::Database&>>;

    QFuture<std::optional<QString>> setting(const QString& key);
    QFuture<void> setSetting(const QString& key, const QString& value);

    // Clip records.
    QFuture<QString> save(std::optional<QByteArray> image, std::optional<QString> text);
    // A list that has not started when a newer list is asked for fails with SupersededError
    // (the newer one answers instead), as does a long walk still running then, and lists wait
    // behind the other operations queued before they start, so a capture waits for at most the list
    // already running.
    QFuture<QList<Clip>> list(bool favoritesOnly, const QString& search);
    // The plain query over the order index; list gives the same rows, through the search index
    // when that is faster.
    static QList<Clip> _listByOrder(SQLite::Database& database, bool favoritesOnly,
                                    const QString& search);
    // How many lists found the newest rows they keep in memory still usable after a write of
    // records (for tests and benchmarks).
    qint64 _recentRowsCarried() const;
    // Builds and catches up the search index in one turn; true when it is ready to serve.
    QFuture<bool> prepareSearch();
    QFuture<std::optional<Clip>> load(const QString& id);
    QFuture<std::optional<QByteArray>> imageBytes(const QString& id);
    QFuture<void> touch(const QString& id);
    QFuture<void> modify(const QString& id, bool remove, std::optional<bool> favorite);
    QFuture<bool> paused();
    QFuture<void> setPaused(bool paused);

    // Retention.
    QFuture<int> retentionDays();
    QFuture<int> setRetentionDays(int days);
    QFuture<int> purgeExpired();
    static int _purgeExpired(SQLite::Database& database, qint64 now);

    // On-demand cleanup: measure, preview a range, then clear exactly that preview.
    QFuture<ClipboardUsage> usage();
    QFuture<ClearPreview> previewClear(int days, bool includeFavorites);
    QFuture<ClearResult> clearPreview(ClearPreview preview);
    static QList<ClearCandidate> _clearCandidates(SQLite::Database& database, qint64 cutoff,
                                                  bool includeFavorites);
    // The database file plus its "-wal" and "-shm" companions; 0 in memory.
    static qint64 _databaseBytes(const QString& path);

    // Moves the database into folder: a verified copy, recorded by record(newPath) on the store
    // thread, then used from the next operation on. Any failure keeps the old file in use.
    QFuture<void> relocate(const QString& folder,
                           std::function<void(const QString& newPath)> record);

    // Closes the connection after everything queued before; later operations fail.
    QFuture<void> close();

    // The path of the database file currently in use.
    QString databasePath() const;
    const Clock& clock() const { return *clock_; }
    bool isStoreThread() const { return executor_.isCurrentThread(); }

private:
    ClipStore(QString path, std::shared_ptr<const Clock> clock);

    static std::unique_ptr<SQLite::Database> openConnection(const QString& path, qint64 now);
    SQLite::Database& connection();
    QList<Clip> listNow(bool favoritesOnly, const QString& search);
    QList<Clip> listRead(bool favoritesOnly, const QString& search);
    // The search index beside the current file, none for a database in memory. Store thread.
    SearchIndex* searchIndex();
    // Queues the next slice of index building to run when nothing else waits.
    void continueIndexing();
    void _relocate(const QString& folder, const std::function<void(const QString&)>& record);
    // Removes what a move killed part-way left: its partial copy in the target folder.
    static void _removeKilledMove(const QString& databasePath);

    std::shared_ptr<const Clock> clock_;
    mutable std::mutex pathMutex_;
    QString path_;
    std::unique_ptr<SQLite::Database> database_;  // touched only on the store thread
    std::unique_ptr<SearchIndex> index_;          // store thread too
    std::unique_ptr<RecentRows> recent_;          // store thread too
    SerialExecutor executor_;                     // declared last: destroyed, and so drained, first
};

template <typename Action>
auto ClipStore::exclusive(Action action)
    -> QFuture<std::invoke_result_t<Action&, SQLite::Database&>> {
    using Result = std::invoke_result_t<Action&, SQLite::Database&>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    // The job keeps the store alive until it has run.
    executor_.post([self = shared_from_this(), promise, action = std::move(action)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                action(self->connection());
            } else {
                promise->addResult(action(self->connection()));
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace quilp
