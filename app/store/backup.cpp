#include "store/backup.h"

#include "store/schema.h"
#include "store/store.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/json.h"

#include <QDateTime>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimeZone>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace quilp {

namespace backup {

namespace {

const QString kRawLimitMessage = QStringLiteral("备份原始内容暂限 128 MB");

// Appends one compact JSON value; a file past the limit is refused as soon as it gets there.
class FileWriter {
public:
    FileWriter(qint64 expected, qint64 limit) : limit_(limit) {
        bytes_.reserve(std::min(expected, limit));
    }
    // Checked after every piece, the closing brackets too: a file just over the limit would be
    // one that import refuses.
    void raw(const char* text) {
        bytes_.append(text);
        checkSize();
    }
    void value(const Json& value) {
        bytes_.append(encodeJson(value));
        checkSize();
    }
    void separator(bool& first) {
        if (!first) {
            bytes_.append(',');
        }
        first = false;
    }
    QByteArray take() { return std::move(bytes_); }

private:
    void checkSize() const {
        if (bytes_.size() > limit_) {
            throw MessageError(QStringLiteral("备份文件超过 256 MB"));
        }
    }

    qint64 limit_;
    QByteArray bytes_;
};

std::string textOf(SQLite::Statement& row, int column) {
    // Through QString, so that the JSON holds valid UTF-8 whatever the column contains.
    return toJsonText(schema::text(row.getColumn(column)));
}

void writeClips(SQLite::Database& db, FileWriter& out) {
    SQLite::Statement clips(db,
                            "SELECT kind, text, image, favorite, updated_at, last_used_at "
                            "FROM clips WHERE deleted = 0 ORDER BY updated_at ASC");
    bool first = true;
    while (clips.executeStep()) {
        Json clip;
        clip["kind"] = textOf(clips, 0);
        clip["text"] = textOf(clips, 1);
        if (clips.getColumn(2).isNull()) {
            clip["image"] = nullptr;
        } else {
            const QByteArray base64 = schema::blob(clips.getColumn(2)).toBase64();
            clip["image"] = std::string(base64.constData(), static_cast<size_t>(base64.size()));
        }
        clip["favorite"] = clips.getColumn(3).getInt64() == 1;
        clip["updatedAt"] = clips.getColumn(4).getInt64();
        clip["lastUsedAt"] = clips.getColumn(5).isNull() ? 0 : clips.getColumn(5).getInt64();
        out.separator(first);
        out.value(clip);
    }
}

// The newest revisions that an import accepts, oldest first. The store keeps no more after a
// save or a merge, but a file written by an earlier version may hold more.
Json historyOf(SQLite::Database& db, const std::string& noteId, qsizetype limit) {
    SQLite::Statement revisions(db,
                                "SELECT revision, title, body, tags, saved_at FROM (SELECT * FROM "
                                "note_revisions WHERE note_id = ? ORDER BY revision DESC LIMIT " +
                                    std::to_string(limit) + ") ORDER BY revision ASC");
    revisions.bind(1, noteId);
    Json history = Json::array();
    while (revisions.executeStep()) {
        Json entry;
        entry["revision"] = revisions.getColumn(0).getInt64();
        entry["title"] = textOf(revisions, 1);
        entry["body"] = textOf(revisions, 2);
        entry["tags"] = textOf(revisions, 3);
        entry["savedAt"] = revisions.getColumn(4).getInt64();
        history.push_back(std::move(entry));
    }
    return history;
}

void writeNotes(SQLite::Database& db, FileWriter& out, qsizetype historyLimit) {
    SQLite::Statement notes(db,
                            "SELECT id, title, body, tags, pinned, created_at, updated_at, "
                            "revision FROM notes WHERE deleted = 0 ORDER BY updated_at ASC");
    bool first = true;
    while (notes.executeStep()) {
        const std::string id = notes.getColumn(0).getString();
        Json note;
        note["id"] = textOf(notes, 0);
        note["title"] = textOf(notes, 1);
        note["body"] = textOf(notes, 2);
        note["tags"] = textOf(notes, 3);
        note["pinned"] = notes.getColumn(4).getInt64() == 1;
        note["createdAt"] = notes.getColumn(5).getInt64();
        note["updatedAt"] = notes.getColumn(6).getInt64();
        note["revision"] = notes.getColumn(7).getInt64();
        note["history"] = historyOf(db, id, historyLimit);
        out.separator(first);
        out.value(note);
    }
}

// A clip whose content the import refuses (empty, or over the per-clip limit) would make the
// whole file unimportable: no file is written then, and the message says which records block it.
void refuseUnimportableClips(SQLite::Database& db, const Limits& limits) {
    SQLite::Statement refused(db,
                              "SELECT COUNT(*) FROM clips WHERE deleted = 0 AND (CASE WHEN image "
                              "IS NULL THEN length(CAST(text AS BLOB)) ELSE length(image) END NOT "
                              "BETWEEN 1 AND ?1 OR length(CAST(text AS BLOB)) > ?1)");
    refused.bind(1, static_cast<int64_t>(limits.clipBytes));
    refused.executeStep();
    const qint64 count = refused.getColumn(0).getInt64();
    if (count > 0) {
        throw MessageError(
            QStringLiteral(
                "有 %1 条记录内容为空或超过 20 MB，导入时会被拒绝，无法导出；请先删除这些记录")
                .arg(count));
    }
}

void mergeClip(SQLite::Database& db, const BackupClip& clip, qint64 now) {
    SQLite::Statement existing(
        db, "SELECT favorite, updated_at, last_used_at, revision FROM clips WHERE id = ?");
    existing.bind(1, schema::utf8(clip.id));
    bool favorite = clip.favorite;
    qint64 updatedAt = clip.updatedAt;
    qint64 lastUsedAt = clip.lastUsedAt;
    qint64 revision = 1;
    if (existing.executeStep()) {
        // Local favourites and later times win; the row is always live afterwards.
        favorite = favorite || existing.getColumn(0).getInt64() == 1;
        updatedAt = std::max<qint64>(updatedAt, existing.getColumn(1).getInt64());
        lastUsedAt = std::max<qint64>(lastUsedAt, existing.getColumn(2).isNull()
                                                      ? qint64(0)
                                                      : existing.getColumn(2).getInt64());
        revision = existing.getColumn(3).getInt64() + 1;
    }
    SQLite::Statement row(db,
                          "INSERT OR REPLACE INTO clips (id, kind, text, image, last_used_at, "
                          "favorite, updated_at, revision, deleted) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)");
    row.bind(1, schema::utf8(clip.id));
    row.bind(2, schema::utf8(clip.kind));
    row.bind(3, clip.text);
    schema::bindOptionalBlob(row, 4, clip.image);
    row.bind(5, static_cast<int64_t>(lastUsedAt));
    row.bind(6, favorite ? 1 : 0);
    row.bind(7, static_cast<int64_t>(updatedAt));
    row.bind(8, static_cast<int64_t>(revision));
    row.exec();
    schema::appendClipJournal(db, clip.id, "upsert", now);
}

void mergeNote(SQLite::Database& db, const BackupNote& note, qint64 now) {
    SQLite::Statement existing(db, "SELECT updated_at FROM notes WHERE id = ?");
    existing.bind(1, schema::utf8(note.id));
    // A note changed locally since the backup keeps its content and its trash state.
    if (!existing.executeStep() || existing.getColumn(0).getInt64() < note.updatedAt) {
        SQLite::Statement row(db,
                              "INSERT OR REPLACE INTO notes (id, title, body, tags, pinned, "
                              "created_at, updated_at, revision, deleted) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)");
        row.bind(1, schema::utf8(note.id));
        row.bind(2, note.title);
        row.bind(3, note.body);
        row.bind(4, note.tags);
        row.bind(5, note.pinned ? 1 : 0);
        row.bind(6, static_cast<int64_t>(note.createdAt));
        row.bind(7, static_cast<int64_t>(note.updatedAt));
        row.bind(8, static_cast<int64_t>(note.revision));
        row.exec();
        SQLite::Statement journal(
            db,
            "INSERT INTO note_changes (note_id, revision, operation, created_at) "
            "VALUES (?, ?, 'upsert', ?)");
        journal.bind(1, schema::utf8(note.id));
        journal.bind(2, static_cast<int64_t>(note.revision));
        journal.bind(3, static_cast<int64_t>(now));
        journal.exec();
    }
    // Revision numbers already stored keep their local content.
    SQLite::Statement history(db,
                              "INSERT OR IGNORE INTO note_revisions (note_id, revision, title, "
                              "body, tags, saved_at) VALUES (?, ?, ?, ?, ?, ?)");
    for (const BackupRevision& saved : note.history) {
        history.bind(1, schema::utf8(note.id));
        history.bind(2, static_cast<int64_t>(saved.revision));
        history.bind(3, saved.title);
        history.bind(4, saved.body);
        history.bind(5, saved.tags);
        history.bind(6, static_cast<int64_t>(saved.savedAt));
        history.exec();
        history.reset();
    }
    notes::pruneHistory(db, note.id);
}

}  // namespace

QString formatExportTime(qint64 micros) {
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const qint64 rest = micros - millis * 1000;
    QString time = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc())
                       .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (rest != 0) {
        time += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    }
    return time + QLatin1Char('Z');
}

QByteArray writeBackup(SQLite::Database& db, qint64 nowMicros, const Limits& limits) {
    // What the file will hold, counted as the import counts it: clips, notes and the history
    // that is written.
    const qint64 total =
        db.execAndGet(
              "SELECT (SELECT COALESCE(SUM(length(CAST(text AS BLOB)) + COALESCE(length(image), "
              "0)), 0) FROM clips WHERE deleted = 0) + (SELECT COALESCE(SUM(length(CAST(title AS "
              "BLOB)) + length(CAST(body AS BLOB)) + length(CAST(tags AS BLOB))), 0) FROM notes "
              "WHERE deleted = 0) + (SELECT COALESCE(SUM(bytes), 0) FROM (SELECT "
              "length(CAST(r.title AS BLOB)) + length(CAST(r.body AS BLOB)) + length(CAST(r.tags "
              "AS BLOB)) AS bytes, ROW_NUMBER() OVER (PARTITION BY r.note_id ORDER BY r.revision "
              "DESC) AS place FROM note_revisions r JOIN notes n ON n.id = r.note_id AND "
              "n.deleted = 0) WHERE place <= " +
              std::to_string(limits.history) + ")")
            .getInt64();
    if (total > limits.rawBytes) {
        throw MessageError(kRawLimitMessage);
    }
    refuseUnimportableClips(db, limits);
    // Room for the whole file up front: growing a buffer of this size copies it, twice the memory.
    SQLite::Statement sizes(db,
                            "SELECT COALESCE(SUM(length(CAST(text AS BLOB))), 0), "
                            "COALESCE(SUM(length(image)), 0), COUNT(*) FROM clips "
                            "WHERE deleted = 0");
    sizes.executeStep();
    FileWriter out(sizes.getColumn(0).getInt64() + sizes.getColumn(1).getInt64() * 4 / 3 +
                       sizes.getColumn(2).getInt64() * 128 + 4096,
                   limits.fileBytes);
    out.raw(R"({"app":"Quilp","version":2,"exportedAt":)");
    out.value(toJsonText(formatExportTime(nowMicros)));
    out.raw(R"(,"clips":[)");
    writeClips(db, out);
    out.raw(R"(],"notes":[)");
    writeNotes(db, out, limits.history);
    out.raw("]}");
    return out.take();
}

// The page cache a merge uses: every page it writes passes through once, and a cache as large
// as the one kept for searches would add its size to the import's peak memory.
class MergeCache {
public:
    explicit MergeCache(SQLite::Database& db)
        : db_(db), kept_(db.execAndGet("PRAGMA cache_size").getInt64()) {
        db_.exec("PRAGMA cache_size = -2000");
    }
    ~MergeCache() {
        try {
            db_.exec("PRAGMA cache_size = " + std::to_string(kept_));
        } catch (const SQLite::Exception&) {
            // Only a size hint: the default stays.
        }
    }
    MergeCache(const MergeCache&) = delete;
    MergeCache& operator=(const MergeCache&) = delete;

private:
    SQLite::Database& db_;
    qint64 kept_;
};

int mergeBackup(SQLite::Database& db, const BackupContent& content, const Clock& clock) {
    const MergeCache cache(db);
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const BackupClip& clip : content.clips) {
        mergeClip(db, clip, clock.nowMillis());
    }
    for (const BackupNote& note : content.notes) {
        mergeNote(db, note, clock.nowMillis());
    }
    transaction.commit();
    return static_cast<int>(content.clips.size() + content.notes.size());
}

}  // namespace backup

ClipBackup::ClipBackup(std::shared_ptr<ClipStore> store) : store_(std::move(store)) {}

QFuture<QByteArray> ClipBackup::exportBackup() {
    // Two turns: expired records go first, then everything live is read in one.
    return store_->purgeExpired()
        .then([store = store_](int) {
            return store->exclusive([raw = store.get()](SQLite::Database& db) {
                return backup::writeBackup(db, raw->clock().nowMicros());
            });
        })
        .unwrap();
}

namespace {

// A file that is no JSON (damaged, cut short, empty) is said so; the JSON library's own
// description stays below as a detail line.
MessageError readable(const MessageError& error) {
    if (!error.message().startsWith(QLatin1String("[json.exception"))) {
        return error;
    }
    static const QRegularExpression atLine(QStringLiteral("at line (\\d+)"));
    const QRegularExpressionMatch line = atLine.match(error.message());
    return MessageError(QStringLiteral("备份文件已损坏或不完整（第 %1 行）\n")
                            .arg(line.hasMatch() ? line.captured(1) : QStringLiteral("1")) +
                        error.message());
}

}  // namespace

QFuture<int> ClipBackup::importBackup(QByteArray bytes) {
    // Validation reads the whole file and takes a while: it runs on a pool thread, so captures
    // and lists go on meanwhile; only the merge takes the store's turn.
    using Content = std::shared_ptr<const backup::BackupContent>;
    auto promise = std::make_shared<QPromise<Content>>();
    QFuture<Content> validated = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes)]() mutable {
        try {
            auto content =
                std::make_shared<const backup::BackupContent>(backup::parseBackup(bytes));
            bytes = QByteArray();  // the caller may still hold the file; this copy is done
            promise->addResult(std::move(content));
        } catch (const MessageError& error) {
            promise->setException(std::make_exception_ptr(readable(error)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return validated
        .then(QtFuture::Launch::Sync,
              [store = store_](const Content& content) {
                  return store->exclusive([raw = store.get(), content](SQLite::Database& db) {
                      return backup::mergeBackup(db, *content, raw->clock());
                  });
              })
        .unwrap();
}

}  // namespace quilp
