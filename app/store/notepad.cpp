#include "store/notepad.h"

#include "store/schema.h"
#include "store/store.h"

#include "common/errors.h"

#include <QRandomGenerator>
#include <QStringList>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <array>
#include <limits>

namespace quilp {

namespace notes {

bool isWhiteSpace(QChar c) {
    return c.isSpace() || c == QChar(0xFEFF);
}

QString trimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isWhiteSpace(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString normaliseTags(const QString& raw) {
    QStringList tags;
    QString unified = raw;
    unified.replace(QChar(0xFF0C), QLatin1Char(','));
    for (const QString& piece : unified.split(QLatin1Char(','))) {
        const QString tag = trimmed(piece);
        if (!tag.isEmpty() && !tags.contains(tag)) {
            tags.append(tag);
            if (tags.size() == kMaxTags) {
                break;
            }
        }
    }
    return tags.join(QStringLiteral(", "));
}

QString displayTitle(const Note& note) {
    const QString title = trimmed(note.title);
    if (!title.isEmpty()) {
        return title;
    }
    for (const QString& line : trimmed(note.body).split(QLatin1Char('\n'))) {
        if (!trimmed(line).isEmpty()) {
            return line;
        }
    }
    return QStringLiteral("无标题笔记");
}

QString newNoteId() {
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

qint64 contentBytes(const QString& title, const QString& body, const QString& tags) {
    return title.toUtf8().size() + body.toUtf8().size() + tags.toUtf8().size();
}

qint64 followingRevision(qint64 revision) {
    if (revision == std::numeric_limits<qint64>::max()) {
        throw MessageError(QStringLiteral("笔记版本号无效"));
    }
    return revision + 1;
}

void pruneHistory(SQLite::Database& db, const QString& id) {
    // By count: trash and restore raise the counter without adding a history row, so the
    // numbers have gaps.
    SQLite::Statement prune(db,
                            "DELETE FROM note_revisions WHERE note_id = ?1 AND revision NOT IN "
                            "(SELECT revision FROM note_revisions WHERE note_id = ?1 "
                            "ORDER BY revision DESC LIMIT ?2)");
    prune.bind(1, schema::utf8(id));
    prune.bind(2, kHistoryLimit);
    prune.exec();
}

}  // namespace notes

namespace {

constexpr const char* kNoteColumns =
    "SELECT id, title, body, tags, pinned, deleted, created_at, updated_at, revision FROM notes ";

Note readNote(SQLite::Statement& row) {
    Note note;
    note.id = schema::text(row.getColumn(0));
    note.title = schema::text(row.getColumn(1));
    note.body = schema::text(row.getColumn(2));
    note.tags = schema::text(row.getColumn(3));
    note.pinned = row.getColumn(4).getInt64() == 1;
    note.deleted = row.getColumn(5).getInt64() == 1;
    note.createdAt = row.getColumn(6).getInt64();
    note.updatedAt = row.getColumn(7).getInt64();
    note.revision = row.getColumn(8).getInt64();
    return note;
}

std::optional<Note> findNote(SQLite::Database& db, const QString& id, bool liveOnly) {
    SQLite::Statement query(db, std::string(kNoteColumns) +
                                    (liveOnly ? "WHERE id = ? AND deleted = 0" : "WHERE id = ?"));
    query.bind(1, schema::utf8(id));
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return readNote(query);
}

void appendJournal(SQLite::Database& db, const QString& id, qint64 revision, const char* operation,
                   qint64 now) {
    SQLite::Statement journal(db,
                              "INSERT INTO note_changes (note_id, revision, operation, created_at) "
                              "VALUES (?, ?, ?, ?)");
    journal.bind(1, schema::utf8(id));
    journal.bind(2, static_cast<int64_t>(revision));
    journal.bind(3, operation);
    journal.bind(4, static_cast<int64_t>(now));
    journal.exec();
}

// The revision after both the row's counter and every number already in the history. A backup
// import may set the row's counter below stored revisions; numbering after the highest keeps the
// next save from colliding with one of them.
qint64 nextRevision(SQLite::Database& db, const QString& id, qint64 rowRevision) {
    SQLite::Statement query(db,
                            "SELECT COALESCE(MAX(revision), 0) FROM note_revisions "
                            "WHERE note_id = ?");
    query.bind(1, schema::utf8(id));
    query.executeStep();
    return notes::followingRevision(std::max<qint64>(rowRevision, query.getColumn(0).getInt64()));
}

// Moves a note into or out of the trash; a note already there stays as it is.
bool setTrashed(SQLite::Database& db, const Note& note, bool trashed, qint64 now) {
    if (note.deleted == trashed) {
        return false;
    }
    SQLite::Statement update(
        db, "UPDATE notes SET deleted = ?, revision = ?, updated_at = ? WHERE id = ?");
    update.bind(1, trashed ? 1 : 0);
    const qint64 revision = notes::followingRevision(note.revision);
    update.bind(2, static_cast<int64_t>(revision));
    // A clock set back must not date the change before the note's creation.
    update.bind(3, static_cast<int64_t>(std::max(now, note.createdAt)));
    update.bind(4, schema::utf8(note.id));
    update.exec();
    appendJournal(db, note.id, revision, trashed ? "delete" : "upsert", now);
    return true;
}

}  // namespace

NoteRepository::NoteRepository(std::shared_ptr<ClipStore> store) : store_(std::move(store)) {}

QFuture<std::optional<Note>> NoteRepository::saveNote(const QString& title, const QString& body,
                                                      const QString& rawTags, bool pinned,
                                                      const std::optional<QString>& id) {
    return store_->exclusive([store = store_.get(), title, body, rawTags, pinned,
                              id](SQLite::Database& db) -> std::optional<Note> {
        const QString tags = notes::normaliseTags(rawTags);
        if (notes::contentBytes(title, body, tags) > notes::kMaxNoteBytes) {
            throw MessageError(QStringLiteral("单篇笔记暂限 1 MB"));
        }
        if (!id && notes::trimmed(title).isEmpty() && notes::trimmed(body).isEmpty()) {
            return std::nullopt;
        }
        const qint64 now = store->clock().nowMillis();
        const QString noteId = id.value_or(notes::newNoteId());

        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        const std::optional<Note> existing = findNote(db, noteId, true);
        if (id && !existing) {
            throw MessageError(QStringLiteral("笔记已删除，请新建后再保存"));
        }
        if (existing && existing->title == title && existing->body == body &&
            existing->tags == tags && existing->pinned == pinned) {
            return existing;
        }
        const qint64 revision = nextRevision(db, noteId, existing ? existing->revision : 0);
        SQLite::Statement row(db,
                              "INSERT OR REPLACE INTO notes (id, title, body, tags, pinned, "
                              "created_at, updated_at, revision, deleted) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)");
        row.bind(1, schema::utf8(noteId));
        row.bind(2, schema::utf8(title));
        row.bind(3, schema::utf8(body));
        row.bind(4, schema::utf8(tags));
        row.bind(5, pinned ? 1 : 0);
        const qint64 createdAt = existing ? existing->createdAt : now;
        row.bind(6, static_cast<int64_t>(createdAt));
        // After the clock went back, still never before the note's creation.
        row.bind(7, static_cast<int64_t>(std::max(now, createdAt)));
        row.bind(8, static_cast<int64_t>(revision));
        row.exec();
        SQLite::Statement history(db,
                                  "INSERT INTO note_revisions (note_id, revision, title, body, "
                                  "tags, saved_at) VALUES (?, ?, ?, ?, ?, ?)");
        history.bind(1, schema::utf8(noteId));
        history.bind(2, static_cast<int64_t>(revision));
        history.bind(3, schema::utf8(title));
        history.bind(4, schema::utf8(body));
        history.bind(5, schema::utf8(tags));
        history.bind(6, static_cast<int64_t>(now));
        history.exec();
        appendJournal(db, noteId, revision, "upsert", now);
        notes::pruneHistory(db, noteId);
        transaction.commit();
        return findNote(db, noteId, false);
    });
}

QFuture<std::optional<Note>> NoteRepository::loadNote(const QString& id) {
    return store_->exclusive([id](SQLite::Database& db) { return findNote(db, id, false); });
}

QFuture<QList<Note>> NoteRepository::listNotes(const QString& search, bool trash) {
    return store_->exclusive([search, trash](SQLite::Database& db) {
        SQLite::Statement query(
            db, std::string(kNoteColumns) +
                    "WHERE deleted = ? AND (instr(lower(title), lower(?)) > 0 OR "
                    "instr(lower(body), lower(?)) > 0 OR instr(lower(tags), lower(?)) > 0) "
                    "ORDER BY pinned DESC, updated_at DESC LIMIT " +
                    std::to_string(notes::kListLimit));
        query.bind(1, trash ? 1 : 0);
        for (int i = 2; i <= 4; ++i) {
            query.bind(i, schema::utf8(search));
        }
        QList<Note> found;
        while (query.executeStep()) {
            found.append(readNote(query));
        }
        return found;
    });
}

QFuture<QList<NoteRevision>> NoteRepository::noteHistory(const QString& id) {
    return store_->exclusive([id](SQLite::Database& db) {
        SQLite::Statement query(db,
                                "SELECT revision, saved_at, title, body, tags FROM note_revisions "
                                "WHERE note_id = ? ORDER BY revision DESC LIMIT " +
                                    std::to_string(notes::kHistoryLimit));
        query.bind(1, schema::utf8(id));
        QList<NoteRevision> revisions;
        while (query.executeStep()) {
            revisions.append({query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                              schema::text(query.getColumn(2)), schema::text(query.getColumn(3)),
                              schema::text(query.getColumn(4))});
        }
        return revisions;
    });
}

QFuture<void> NoteRepository::deleteNote(const QString& id) {
    return store_->exclusive([store = store_.get(), id](SQLite::Database& db) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (const std::optional<Note> note = findNote(db, id, false)) {
            setTrashed(db, *note, true, store->clock().nowMillis());
        }
        transaction.commit();
    });
}

QFuture<Note> NoteRepository::restoreNote(const QString& id) {
    return store_->exclusive([store = store_.get(), id](SQLite::Database& db) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        const std::optional<Note> note = findNote(db, id, false);
        if (!note) {
            throw MessageError(QStringLiteral("笔记不存在"));
        }
        setTrashed(db, *note, false, store->clock().nowMillis());
        transaction.commit();
        return *findNote(db, id, false);
    });
}

QFuture<Note> NoteRepository::restoreNoteRevision(const QString& id, qint64 revision) {
    // Each step is queued from the store thread when the one before it has finished.
    return noteHistory(id)
        .then([store = store_, id, revision](const QList<NoteRevision>& history) {
            const auto chosen =
                std::find_if(history.begin(), history.end(),
                             [revision](const NoteRevision& r) { return r.revision == revision; });
            if (chosen == history.end()) {
                throw MessageError(QStringLiteral("此历史版本已不存在"));
            }
            return NoteRepository(store).loadNote(id).then(
                [store, id, content = *chosen](const std::optional<Note>& note) {
                    if (!note || note->deleted) {
                        throw MessageError(QStringLiteral("笔记已删除"));
                    }
                    return NoteRepository(store)
                        .saveNote(content.title, content.body, content.tags, note->pinned, id)
                        .then([](const std::optional<Note>& saved) { return *saved; });
                });
        })
        .unwrap();
}

}  // namespace quilp
