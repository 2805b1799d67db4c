#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace SQLite {
class Database;
}

namespace quilp {

class ClipStore;

// One note of the notepad.
struct Note {
    QString id;
    QString title;
    QString body;
    QString tags;  // normalised, separated by ", "
    bool pinned = false;
    bool deleted = false;  // in the trash
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    qint64 revision = 0;
};

// One saved version of a note.
struct NoteRevision {
    qint64 revision = 0;
    qint64 savedAt = 0;
    QString title;
    QString body;
    QString tags;
};

namespace notes {

inline constexpr qint64 kMaxNoteBytes = qint64{1024} * 1024;
inline constexpr int kMaxTags = 20;
inline constexpr int kHistoryLimit = 50;
inline constexpr int kListLimit = 500;
// The highest revision a backup may give a note or a history row: far below the 64-bit limit,
// so that counting on from it has room for any number of saves.
inline constexpr qint64 kMaxRevision = (qint64(1) << 53) - 1;

// White space as the notepad sees it: Unicode spaces and the byte-order mark.
bool isWhiteSpace(QChar c);
QString trimmed(const QString& text);

// Split at "," and "，", trimmed, empty and repeated pieces dropped, the first 20 joined by ", ".
QString normaliseTags(const QString& raw);

// The trimmed title, else the first non-blank line of the trimmed body, else "无标题笔记".
QString displayTitle(const Note& note);

// 16 secure random bytes in unpadded URL-safe Base64: 22 characters.
QString newNoteId();

// Bytes counted against a note's size limit: title, body and tags in UTF-8.
qint64 contentBytes(const QString& title, const QString& body, const QString& tags);

// revision + 1; a MessageError instead of overflowing.
qint64 followingRevision(qint64 revision);

// Keeps the kHistoryLimit highest-numbered history rows of the note and deletes the rest.
void pruneHistory(SQLite::Database& database, const QString& id);

}  // namespace notes

// Notes with revisions, a trash and a change journal, on the store's connection.
class NoteRepository {
public:
    explicit NoteRepository(std::shared_ptr<ClipStore> store);

    // The saved note, or none when a new note would be empty.
    QFuture<std::optional<Note>> saveNote(const QString& title, const QString& body,
                                          const QString& rawTags, bool pinned,
                                          const std::optional<QString>& id = std::nullopt);
    QFuture<std::optional<Note>> loadNote(const QString& id);
    QFuture<QList<Note>> listNotes(const QString& search, bool trash);
    QFuture<QList<NoteRevision>> noteHistory(const QString& id);
    QFuture<void> deleteNote(const QString& id);
    QFuture<Note> restoreNote(const QString& id);
    // Three turns of the store, one after another: not atomic.
    QFuture<Note> restoreNoteRevision(const QString& id, qint64 revision);

private:
    std::shared_ptr<ClipStore> store_;
};

}  // namespace quilp
