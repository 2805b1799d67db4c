#include "store/store.h"

#include "store/build_file.h"
#include "store/recent_rows.h"
#include "store/schema.h"
#include "store/search_index.h"

#include "common/private_files.h"

#include <SQLiteCpp/Statement.h>

namespace quilp {

ClipStore::ClipStore(QString path, std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)), path_(std::move(path)), recent_(std::make_unique<RecentRows>()) {}

ClipStore::~ClipStore() {
    // Jobs hold a reference to the store, so nothing is queued any more; the connections are
    // closed on the thread that used them.
    if (executor_.isCurrentThread()) {
        index_.reset();
        database_.reset();
    } else {
        executor_.post([this] {
            index_.reset();
            database_.reset();
        });
    }
}

QFuture<std::shared_ptr<ClipStore>> ClipStore::open(const QString& path,
                                                    std::shared_ptr<const Clock> clock) {
    std::shared_ptr<ClipStore> store(new ClipStore(path, std::move(clock)));
    auto promise = std::make_shared<QPromise<std::shared_ptr<ClipStore>>>();
    QFuture<std::shared_ptr<ClipStore>> future = promise->future();
    promise->start();
    ClipStore* raw = store.get();
    raw->executor_.post([store = std::move(store), promise]() mutable {
        try {
            const QString path = store->databasePath();
            store->database_ = openConnection(path, store->clock_->nowMillis());
            if (!path.isEmpty() && path != QStringLiteral(":memory:")) {
                const QString index = SearchIndex::pathFor(path);
                BuildFile::removeStale(index);
                _removeKilledMove(path);
                for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                    restrictToOwner(index + QLatin1String(suffix));
                }
                // A missing index is built, and one found on disk checked, before the first
                // search that needs it (after an upgrade, an import or a lost file).
                store->continueIndexing();
            }
            promise->addResult(std::move(store));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

std::unique_ptr<SQLite::Database> ClipStore::openConnection(const QString& path, qint64 now) {
    prepareDatabaseFiles(path);
    // Only the store thread uses the connection: SQLite's own locking of each call is not needed
    // and costs a tenth of a long search.
    auto database = std::make_unique<SQLite::Database>(
        path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
    // The translation window may hold the same file; wait out its short writes.
    database->setBusyTimeout(5000);
    schema::createOrUpgrade(*database);
    database->exec("PRAGMA secure_delete = ON");
    // A search that walks the newest rows reads their pages again at every keystroke: keep up
    // to 16 MiB of them (the default is 2 MiB), taken only as a large file needs it.
    database->exec("PRAGMA cache_size = -16384");
    _purgeExpired(*database, now);
    return database;
}

SQLite::Database& ClipStore::connection() {
    if (!database_) {
        throw std::runtime_error("database connection is closed");
    }
    return *database_;
}

QString ClipStore::databasePath() const {
    std::lock_guard lock(pathMutex_);
    return path_;
}

QFuture<void> ClipStore::close() {
    return exclusive([this](SQLite::Database&) {
        index_.reset();
        recent_->clear();
        database_.reset();
    });
}

SearchIndex* ClipStore::searchIndex() {
    if (!index_ && database_) {
        const QString path = databasePath();
        if (path.isEmpty() || path == QStringLiteral(":memory:")) {
            return nullptr;
        }
        index_ = std::make_unique<SearchIndex>(path);
    }
    return index_.get();
}

void ClipStore::continueIndexing() {
    // A slice small enough that a capture arriving meanwhile hardly waits; the store is not
    // kept alive for it.
    executor_.postBackground([weak = weak_from_this()] {
        const std::shared_ptr<ClipStore> self = weak.lock();
        if (!self || !self->database_) {
            return;
        }
        // A build on the index's own thread is taken up by the next list instead.
        if (SearchIndex* index = self->searchIndex();
            index && index->work(kIndexSlice) && !index->building()) {
            self->continueIndexing();
        }
    });
}

qint64 ClipStore::_recentRowsCarried() const {
    return recent_->carried();
}

QFuture<bool> ClipStore::prepareSearch() {
    return exclusive([this](SQLite::Database&) {
        SearchIndex* index = searchIndex();
        if (index == nullptr) {
            return false;
        }
        while (index->work(100'000)) {
            index->waitForBuild();
        }
        return index->ready();
    });
}

QFuture<std::optional<QString>> ClipStore::setting(const QString& key) {
    return exclusive([key](SQLite::Database& db) -> std::optional<QString> {
        return schema::readSetting(db, key);
    });
}

QFuture<void> ClipStore::setSetting(const QString& key, const QString& value) {
    return exclusive([key, value](SQLite::Database& db) { schema::writeSetting(db, key, value); });
}

}  // namespace quilp
