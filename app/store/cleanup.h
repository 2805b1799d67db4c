#pragma once

#include <QList>
#include <QString>

namespace quilp {

// How much the live history occupies.
struct ClipboardUsage {
    qint64 count = 0;
    qint64 bytes = 0;          // UTF-8 text plus image bytes of the live clips
    qint64 databaseBytes = 0;  // the database file with its "-wal" and "-shm" companions
};

// One clip a cleanup would remove: enough to notice any change, never the content.
struct ClearCandidate {
    QString id;
    qint64 revision = 0;
    qint64 bytes = 0;

    friend bool operator==(const ClearCandidate&, const ClearCandidate&) = default;
};

// What a cleanup of a range would remove, as it stood when previewed.
struct ClearPreview {
    int days = 0;
    qint64 cutoff = 0;  // clips with updated_at at or before it are affected
    qint64 bytes = 0;
    qint64 databaseBytes = 0;
    bool includeFavorites = false;
    QList<ClearCandidate> candidates;  // ordered by id

    qsizetype count() const { return candidates.size(); }
};

struct ClearResult {
    qint64 count = 0;
    qint64 bytes = 0;
    qint64 bytesBefore = 0;
    qint64 bytesAfter = 0;
    bool compacted = false;
};

}  // namespace quilp
