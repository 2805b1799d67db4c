#pragma once

#include "store/notepad.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace quilp {

class ClipStore;
class Clock;

namespace backup {

// Limits of the backup file format.
inline constexpr qint64 kMaxFileBytes = 268'435'456;
inline constexpr qint64 kMaxRawBytes = 134'217'728;
inline constexpr qint64 kMaxClipBytes = 20'971'520;
inline constexpr qint64 kMaxNoteBytes = 1'048'576;
inline constexpr qsizetype kMaxEntries = 100'000;
inline constexpr qsizetype kMaxHistory = 50;
inline constexpr qint64 kMaxTime = 8'640'000'000'000'000;

// The size limits an import checks, the format's own by default.
struct Limits {
    qint64 fileBytes = kMaxFileBytes;
    qint64 rawBytes = kMaxRawBytes;
    qint64 clipBytes = kMaxClipBytes;
    qint64 noteBytes = kMaxNoteBytes;
    qsizetype entries = kMaxEntries;
    qsizetype history = kMaxHistory;
};

// One clip of a validated file, keyed by its recomputed fingerprint. Texts stay UTF-8, as the
// file had them: a QString would double the memory of a large import.
struct BackupClip {
    QString id;
    QString kind;
    std::string text;
    std::optional<QByteArray> image;
    bool favorite = false;
    qint64 updatedAt = 0;
    qint64 lastUsedAt = 0;
};

struct BackupRevision {
    qint64 revision = 0;
    qint64 savedAt = 0;
    std::string title;
    std::string body;
    std::string tags;
};

struct BackupNote {
    QString id;
    std::string title;
    std::string body;
    std::string tags;
    bool pinned = false;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    qint64 revision = 0;
    QList<BackupRevision> history;
};

// A whole file that passed validation, entries merged by identity in order of first appearance.
struct BackupContent {
    QList<BackupClip> clips;
    QList<BackupNote> notes;
};

// Validates every entry before anything is written. Failures are MessageErrors with the text
// the user reads, except a note whose title, body or tags is not a string. The file is read as
// a stream, one entry at a time, keeping only the members the format knows: memory stays near
// the file's size whatever the file holds.
BackupContent parseBackup(const QByteArray& bytes, const Limits& limits = {});

// Merges validated content in one transaction; returns distinct clips plus distinct notes.
int mergeBackup(SQLite::Database& database, const BackupContent& content, const Clock& clock);

// The file of every live clip and note, exported at nowMicros (microseconds since the epoch).
// Refuses, before writing, what an import with the same limits would refuse for its size.
QByteArray writeBackup(SQLite::Database& database, qint64 nowMicros, const Limits& limits = {});

// UTC ISO 8601 with milliseconds, then microseconds when they are not zero, and a final "Z".
QString formatExportTime(qint64 micros);

}  // namespace backup

// Export and import of the whole live history as one JSON file's bytes; the caller chooses the
// file.
class ClipBackup {
public:
    explicit ClipBackup(std::shared_ptr<ClipStore> store);

    QFuture<QByteArray> exportBackup();
    // Nothing is written unless the whole file is valid.
    QFuture<int> importBackup(QByteArray bytes);

private:
    std::shared_ptr<ClipStore> store_;
};

}  // namespace quilp
