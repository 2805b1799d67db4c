/*
 * Reads and writes the clip records of the store's database and hands the results back as futures.
 * Single-record work is passed as a lambda to `exclusive()`; the writes to `clips` change the row
 * and append its journal entry in one transaction, which is what lets `ClipChanges` follow them
 * from another connection. Lists are queued separately, so that a newer one replaces one still
 * waiting, and are answered from the newest rows, then the search index, then the rest of the
 * walk. Removing a clip only marks and blanks its row, so the reads filter on `deleted = 0`.
 */
#include "store/store.h"

#include "store/order_walk.h"
#include "store/recent_rows.h"
#include "store/schema.h"
#include "store/search_index.h"

#include "common/errors.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace quilp {

namespace {

// Stored as an image clip's text when the caller gives none, so a list has something to show and
// search.
const QString kImageText = QStringLiteral("图片");

using schema::readClip;

}  // namespace

// The id is the fingerprint of kind and content, so saving the same content again finds its row
// and renews it instead of adding a second one. With both arguments given, the image decides kind
// and id, and the text is only stored beside it.
QFuture<QString> ClipStore::save(std::optional<QByteArray> image, std::optional<QString> text) {
    return exclusive([this, image = std::move(image),
                      text = std::move(text)](SQLite::Database& db) -> QString {
        const QString kind = image ? ClipKind::image : kindOfText(text.value_or(QString()));
        const QByteArray content = image ? *image : text.value_or(QString()).toUtf8();
        QString id = fingerprint(kind, content);
        const std::string storedText = schema::utf8(text.value_or(kImageText));
        const qint64 now = clock().nowMillis();

        // IMMEDIATE takes the write lock before the lookup: no other connection can insert the
        // same id between the SELECT and the INSERT.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement existing(db, "SELECT 1 FROM clips WHERE id = ?");
        existing.bind(1, schema::utf8(id));
        if (existing.executeStep()) {
            // This also revives a removed clip, whose text and image `modify()` blanked, so both
            // are written again. The kind needs no update because the id depends on it; `favorite`
            // keeps its value.
            SQLite::Statement update(db,
                                     "UPDATE clips SET deleted = 0, text = ?, image = ?, "
                                     "updated_at = ?, revision = revision + 1 WHERE id = ?");
            update.bind(1, storedText);
            schema::bindOptionalBlob(update, 2, image);
            update.bind(3, static_cast<int64_t>(now));
            update.bind(4, schema::utf8(id));
            update.exec();
        } else {
            SQLite::Statement insert(
                db, "INSERT INTO clips (id, kind, text, image, updated_at) VALUES (?, ?, ?, ?, ?)");
            insert.bind(1, schema::utf8(id));
            insert.bind(2, schema::utf8(kind));
            insert.bind(3, storedText);
            schema::bindOptionalBlob(insert, 4, image);
            insert.bind(5, static_cast<int64_t>(now));
            insert.exec();
        }
        schema::appendClipJournal(db, id, "upsert", now);
        transaction.commit();
        return id;
    });
}

// Answers with a single statement. Images are selected as NULL, which gives `readClip` its column
// without loading the bytes. The two-argument MAX works per row: a clip updated at 100 and used at
// 250 sorts as 250.
QList<Clip> ClipStore::_listByOrder(SQLite::Database& db, bool favoritesOnly,
                                    const QString& search) {
    // The order index yields rows newest first, so common searches stop after a few hundred
    // rows; one that matches almost nothing walks the whole index.
    SQLite::Statement query(db,
                            "SELECT id, kind, text, NULL AS image, favorite, updated_at, "
                            "last_used_at FROM clips WHERE deleted = 0 AND (? = 0 OR "
                            "favorite = 1) AND instr(lower(text), lower(?)) > 0 ORDER BY "
                            "MAX(updated_at, last_used_at) DESC LIMIT " +
                                std::to_string(kListLimit));
    query.bind(1, favoritesOnly ? 1 : 0);
    query.bind(2, schema::utf8(search));
    QList<Clip> clips;
    while (query.executeStep()) {
        clips.append(readClip(query));
    }
    return clips;
}

QList<Clip> ClipStore::listNow(bool favoritesOnly, const QString& search) {
    // One read of the database from the recent rows' check to the walk's end: another process
    // cannot commit in between, so the rows stay the walk's first ones.
    SQLite::Transaction reading(connection());
    // Must come before `listRead()`, whose walk is given these recent rows.
    recent_->check(connection());
    QList<Clip> clips = listRead(favoritesOnly, search);
    reading.commit();
    return clips;
}

// Expects the caller's open read transaction. A `SupersededError` thrown here leaves `listNow()`
// before its commit, and the transaction then rolls back.
QList<Clip> ClipStore::listRead(bool favoritesOnly, const QString& search) {
    // First the newest records: a common search is complete after a few hundred of them. A
    // rarer one goes to the search index when that has fewer candidates than the walk has rows
    // left to read, judged by the matches so far.
    OrderWalk walk(connection(), favoritesOnly, search, kListLimit, recent_.get());
    if (walk.advance(kFirstWalkRows)) {
        return walk.take();
    }
    if (SearchIndex* index = searchIndex()) {
        std::optional<QList<Clip>> clips =
            index->list(favoritesOnly, search, kListLimit, walk.rowsLeft());
        // Asked before returning, so indexing goes on whether or not the index could answer this
        // search.
        if (!index->ready() || index->catchUpDue()) {
            continueIndexing();
        }
        if (clips) {
            return std::move(*clips);
        }
    }
    // A long walk gives way to a newer list (the next keystroke): the newer one answers.
    while (!walk.advance(kWalkStep)) {
        // Checked only between steps, so `kWalkStep` bounds how long a newer list waits for this
        // one.
        if (executor_.latestWaiting()) {
            throw SupersededError();
        }
    }
    return walk.take();
}

QFuture<QList<Clip>> ClipStore::list(bool favoritesOnly, const QString& search) {
    auto promise = std::make_shared<QPromise<QList<Clip>>>();
    QFuture<QList<Clip>> future = promise->future();
    promise->start();
    // Keystrokes come faster than rare searches finish: a list that has not started yet is
    // replaced by the newer one, and waits behind the other operations.
    executor_.postLatest(
        [self = shared_from_this(), promise, favoritesOnly, search] {
            // Failures, `SupersededError` included, travel through the future instead of escaping
            // into the executor.
            try {
                promise->addResult(self->listNow(favoritesOnly, search));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        },
        [promise] {
            // Same error as for a walk given up half way, so callers handle one case for both.
            promise->setException(std::make_exception_ptr(SupersededError()));
            promise->finish();
        });
    return future;
}

QFuture<std::optional<Clip>> ClipStore::load(const QString& id) {
    return exclusive([id](SQLite::Database& db) -> std::optional<Clip> {
        SQLite::Statement query(db,
                                "SELECT id, kind, text, image, favorite, updated_at, "
                                "last_used_at FROM clips WHERE id = ? AND deleted = 0");
        query.bind(1, schema::utf8(id));
        if (!query.executeStep()) {
            return std::nullopt;
        }
        return readClip(query);
    });
}

QFuture<std::optional<QByteArray>> ClipStore::imageBytes(const QString& id) {
    return exclusive([id](SQLite::Database& db) -> std::optional<QByteArray> {
        SQLite::Statement query(db, "SELECT image FROM clips WHERE id = ? AND deleted = 0");
        query.bind(1, schema::utf8(id));
        // No result for an unknown id, a removed clip or a clip without an image.
        if (!query.executeStep() || query.getColumn(0).isNull()) {
            return std::nullopt;
        }
        return schema::blob(query.getColumn(0));
    });
}

QFuture<void> ClipStore::touch(const QString& id) {
    return exclusive([this, id](SQLite::Database& db) {
        const qint64 now = clock().nowMillis();
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        // The inner MAX picks the later time of a row, the outer one the latest over all rows.
        // With no live clips the aggregate still yields one row, holding NULL, which counts as 0.
        const SQLite::Column latestColumn = db.execAndGet(
            "SELECT MAX(MAX(updated_at, last_used_at)) AS latest FROM clips WHERE deleted = 0");
        const qint64 latest = latestColumn.isNull() ? 0 : latestColumn.getInt64();
        // The touched record must sort strictly first, even against times in the future.
        const qint64 stamp = latest < now ? now : latest + 1;
        SQLite::Statement update(db,
                                 "UPDATE clips SET last_used_at = ?, revision = revision + 1 "
                                 "WHERE id = ? AND deleted = 0");
        update.bind(1, static_cast<int64_t>(stamp));
        update.bind(2, schema::utf8(id));
        // Throwing before the commit rolls back, so a missing or removed clip gets no journal
        // entry.
        if (update.exec() == 0) {
            throw MessageError(QStringLiteral("记录已过期或被删除"));
        }
        // The journal gets the clock's time, not the stamp, which may lie ahead of it.
        schema::appendClipJournal(db, id, "upsert", now);
        transaction.commit();
    });
}

QFuture<void> ClipStore::modify(const QString& id, bool remove, std::optional<bool> favorite) {
    return exclusive([this, id, remove, favorite](SQLite::Database& db) {
        const qint64 now = clock().nowMillis();
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        // The column name is one of two literals and the value is bound. Raising `revision` lets a
        // cleanup notice that a previewed clip has changed since.
        SQLite::Statement update(db, std::string("UPDATE clips SET ") +
                                         (favorite ? "favorite = ?" : "deleted = ?") +
                                         ", revision = revision + 1 WHERE id = ?");
        update.bind(1, (favorite ? *favorite : remove) ? 1 : 0);
        update.bind(2, schema::utf8(id));
        update.exec();
        // The row stays as a marker under its id, but the content goes in the same transaction, so
        // no reader sees a removed clip that still holds it.
        if (remove) {
            SQLite::Statement clear(db, "UPDATE clips SET text = '', image = NULL WHERE id = ?");
            clear.bind(1, schema::utf8(id));
            clear.exec();
        }
        schema::appendClipJournal(db, id, remove ? "delete" : "upsert", now);
        transaction.commit();
    });
}

QFuture<bool> ClipStore::paused() {
    return exclusive([](SQLite::Database& db) {
        // Only the exact text "true", as `setPaused()` writes it, counts as paused.
        return schema::readSetting(db, QStringLiteral("paused")) == QStringLiteral("true");
    });
}

QFuture<void> ClipStore::setPaused(bool paused) {
    return setSetting(QStringLiteral("paused"),
                      paused ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace quilp
