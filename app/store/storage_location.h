#pragma once

#include <QString>

#include <optional>

namespace quilp {

// The content of the pointer file "storage-location.json".
struct StoragePointer {
    QString path;                     // absolute path of the database file
    std::optional<QString> bookmark;  // opaque, kept as given
};

// The stable per-user folder and its pointer file, which names where the database lives.
class StorageLocation {
public:
    static inline const QString kConfigFileName = QStringLiteral("storage-location.json");

    // Chooses and creates the stable folder from APPDATA (or the parent of appSupportDirectory)
    // and adopts the location of an earlier installation when it has no pointer yet.
    static StorageLocation stable(const QString& appSupportDirectory);
    static StorageLocation stable(const QString& appSupportDirectory, const QString& appDataEnv);

    explicit StorageLocation(QString directory);

    const QString& directory() const { return directory_; }
    QString config() const;

    // The pointer, or none when there is no pointer file. Throws MessageError when invalid.
    std::optional<StoragePointer> read() const;
    // Replaces the pointer file atomically: written beside it, flushed, then renamed over it.
    void save(const QString& databasePath, const std::optional<QString>& bookmark = {}) const;

    // The database path at start: the pointer's, else the default file in the stable folder.
    // A pointer to a missing file is a FileSystemError: never stand in an empty database.
    QString resolveDatabasePath() const;

private:
    void migrateEarlierInstallation(const QString& appSupportDirectory) const;

    QString directory_;
};

}  // namespace quilp
