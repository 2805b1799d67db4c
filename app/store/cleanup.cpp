/*
 * Measures what the live clips occupy and clears old ones in two steps. The preview fixes a cutoff
 * and records id, revision and size of each clip it covers; the clear runs the same selection
 * again and goes ahead only if the result is identical. Cleared clips stay as emptied rows marked
 * deleted, with a journal entry each, and the file is compacted afterwards. The selection
 * condition is written out in three statements here, which have to stay in step.
 */
#include "store/retention.h"
#include "store/schema.h"
#include "store/store.h"

#include "common/errors.h"

#include <QFileInfo>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace quilp {

namespace {

const QString kChangedMessage = QStringLiteral("记录已变化，请重新预览后确认");

qint64 databaseBytesOf(const SQLite::Database& db) {
    return ClipStore::_databaseBytes(QString::fromStdString(db.getFilename()));
}

}  // namespace

// Counts the "-wal" file too because in WAL mode committed pages can sit there before they reach
// the main file. An in-memory database has no file and counts as 0.
qint64 ClipStore::_databaseBytes(const QString& path) {
    if (path.isEmpty() || path == QStringLiteral(":memory:")) {
        return 0;
    }
    qint64 total = 0;
    for (const QString& file :
         {path, QString(path + QStringLiteral("-wal")), QString(path + QStringLiteral("-shm"))}) {
        const QFileInfo info(file);
        if (info.exists()) {
            total += info.size();
        }
    }
    return total;
}

QList<ClearCandidate> ClipStore::_clearCandidates(SQLite::Database& db, qint64 cutoff,
                                                  bool includeFavorites) {
    // LENGTH of a text value counts characters, so the cast to BLOB is what makes it count bytes:
    // "图片" is 2 characters but 6 bytes in UTF-8. The order by id matters as well, since
    // clearPreview compares two of these lists element by element.
    SQLite::Statement query(db, R"(
      SELECT id, revision,
        LENGTH(CAST(text AS BLOB)) + COALESCE(LENGTH(image), 0) AS bytes
      FROM clips
      WHERE deleted = 0 AND updated_at <= ? AND (? = 1 OR favorite = 0)
      ORDER BY id
    )");
    query.bind(1, static_cast<int64_t>(cutoff));
    // With 1 the favorite test is always met; with 0 only clips that are not favorites pass.
    query.bind(2, includeFavorites ? 1 : 0);
    QList<ClearCandidate> candidates;
    while (query.executeStep()) {
        candidates.append({schema::text(query.getColumn(0)), query.getColumn(1).getInt64(),
                           query.getColumn(2).getInt64()});
    }
    return candidates;
}

QFuture<ClipboardUsage> ClipStore::usage() {
    return exclusive([](SQLite::Database& db) {
        // SUM over no rows is NULL, hence the outer COALESCE; the inner one covers clips without
        // an image. An aggregate without GROUP BY yields exactly one row, even for an empty table,
        // so the single step needs no check.
        SQLite::Statement query(db, R"(
      SELECT COUNT(*) AS count,
        COALESCE(SUM(LENGTH(CAST(text AS BLOB)) + COALESCE(LENGTH(image), 0)), 0) AS bytes
      FROM clips WHERE deleted = 0
    )");
        query.executeStep();
        return ClipboardUsage{query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                              databaseBytesOf(db)};
    });
}

QFuture<ClearPreview> ClipStore::previewClear(int days, bool includeFavorites) {
    return exclusive([this, days, includeFavorites](SQLite::Database& db) {
        if (!retention::isValidPeriod(days)) {
            throw MessageError(QStringLiteral("请选择有效的清理范围"));
        }
        ClearPreview preview;
        preview.days = days;
        // Kept in the preview so that the clear works with this same moment; a cutoff computed
        // anew would be later and could take in more clips.
        preview.cutoff = clock().nowMillis() - days * retention::kDayMillis;
        preview.includeFavorites = includeFavorites;
        preview.candidates = _clearCandidates(db, preview.cutoff, includeFavorites);
        for (const ClearCandidate& candidate : std::as_const(preview.candidates)) {
            preview.bytes += candidate.bytes;
        }
        preview.databaseBytes = databaseBytesOf(db);
        return preview;
    });
}

QFuture<ClearResult> ClipStore::clearPreview(ClearPreview preview) {
    return exclusive([this, preview = std::move(preview)](SQLite::Database& db) {
        // Checked again because the preview comes back through the caller.
        if (!retention::isValidPeriod(preview.days)) {
            throw MessageError(QStringLiteral("清理范围无效"));
        }
        // Nothing to remove means no transaction and no VACUUM, so the size before and after is
        // one measurement.
        if (preview.candidates.isEmpty()) {
            const qint64 size = databaseBytesOf(db);
            return ClearResult{0, 0, size, size, true};
        }
        {
            // IMMEDIATE takes the write lock at the start, so no other connection can change a
            // clip between the comparison and the updates. A throw before the commit rolls
            // everything back.
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            // The preview is a snapshot: any change to what it covers voids it.
            if (_clearCandidates(db, preview.cutoff, preview.includeFavorites) !=
                preview.candidates) {
                throw MessageError(kChangedMessage);
            }
            const int favorites = preview.includeFavorites ? 1 : 0;
            // Has to run before the update below: once the rows carry deleted = 1, this SELECT
            // would find none of them.
            SQLite::Statement journal(db, R"(
        INSERT INTO changes (clip_id, operation, created_at)
        SELECT id, 'delete', ? FROM clips
        WHERE deleted = 0 AND updated_at <= ? AND (? = 1 OR favorite = 0)
      )");
            journal.bind(1, static_cast<int64_t>(clock().nowMillis()));
            journal.bind(2, static_cast<int64_t>(preview.cutoff));
            journal.bind(3, favorites);
            journal.exec();
            SQLite::Statement tombstone(db, R"(
        UPDATE clips SET deleted = 1, text = '', image = NULL,
          revision = revision + 1
        WHERE deleted = 0 AND updated_at <= ? AND (? = 1 OR favorite = 0)
      )");
            tombstone.bind(1, static_cast<int64_t>(preview.cutoff));
            tombstone.bind(2, favorites);
            // The number of rows changed must match the preview; otherwise the throw undoes the
            // journal entries as well.
            if (tombstone.exec() != preview.count()) {
                throw MessageError(kChangedMessage);
            }
            transaction.commit();
        }
        // The records stay cleared even when the file cannot be compacted (e.g. a full disk).
        bool compacted = true;
        try {
            // SQLite refuses VACUUM inside a transaction, so this waits until the block above has
            // committed and its statements are finalized.
            db.exec("VACUUM");
        } catch (const SQLite::Exception&) {
            compacted = false;
        }
        return ClearResult{preview.count(), preview.bytes, preview.databaseBytes,
                           databaseBytesOf(db), compacted};
    });
}

}  // namespace quilp
