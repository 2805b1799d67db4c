/*
 * Finds the database file through a small JSON pointer kept in a per-user folder. stable() comes
 * first: it creates the folder and, when no pointer exists there, records the location left by an
 * earlier installation. resolveDatabasePath() then turns the pointer, or its absence, into a path.
 * Only the pointer is written here; database files are neither moved nor created.
 */
#include "store/storage_location.h"

#include "store/store.h"

#include "common/errors.h"
#include "common/json.h"
#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace quilp {

namespace {

const QString kProductFolder = QStringLiteral("Quilp");
const QString kEarlierFolder = QStringLiteral("marrowby");

// The pointer object when it has an absolute string "path", else none.
std::optional<StoragePointer> pointerFrom(const Json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto path = object.find("path");
    if (path == object.end() || !path->is_string()) {
        return std::nullopt;
    }
    // A relative path is refused because it would name a different file whenever the working
    // directory changed.
    StoragePointer pointer{fromJsonText(path->get<std::string>()), std::nullopt};
    if (pointer.path.isEmpty() || !QDir::isAbsolutePath(pointer.path)) {
        return std::nullopt;
    }
    const auto bookmark = object.find("bookmark");
    // A bookmark of another JSON type is ignored and does not invalidate the pointer.
    if (bookmark != object.end() && bookmark->is_string()) {
        pointer.bookmark = fromJsonText(bookmark->get<std::string>());
    }
    return pointer;
}

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(file.errorString(), path);
    }
    return file.readAll();
}

// Compares the paths as text once they are absolute and cleaned, so "/a/b/../c" equals "/a/c";
// symbolic links are not resolved.
bool samePath(const QString& a, const QString& b) {
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

}  // namespace

StorageLocation::StorageLocation(QString directory) : directory_(std::move(directory)) {}

StorageLocation StorageLocation::stable(const QString& appSupportDirectory) {
    return stable(appSupportDirectory, qEnvironmentVariable("APPDATA"));
}

StorageLocation StorageLocation::stable(const QString& appSupportDirectory,
                                        const QString& appDataEnv) {
    // With appDataEnv empty, "/home/u/data/app/" gives the base "/home/u/data". cleanPath has to
    // drop the trailing slash first, or absolutePath() would return the app folder itself.
    const QString base = appDataEnv.isEmpty()
                             ? QFileInfo(QDir::cleanPath(appSupportDirectory)).absolutePath()
                             : appDataEnv;
    StorageLocation location(QDir(base).filePath(kProductFolder));
    try {
        makePrivateFolder(location.directory_, true);
    } catch (const FileSystemError&) {
        throw FileSystemError(QStringLiteral("无法创建目录"), location.directory_);
    }
    restrictToOwner(location.config());
    // Any existing pointer file, even an invalid one, prevents adoption, so a location already
    // recorded is not overwritten; read() reports the invalid one.
    if (!QFileInfo::exists(location.config())) {
        location.migrateEarlierInstallation(appSupportDirectory);
    }
    return location;
}

// The first candidate holding a pointer or a database wins, and within a candidate the pointer is
// checked first, since it may name a database elsewhere. If nothing is found, no pointer is
// written and the default path applies.
void StorageLocation::migrateEarlierInstallation(const QString& appSupportDirectory) const {
    const QString support = QDir::cleanPath(appSupportDirectory);
    const QStringList candidates{
        QDir(QFileInfo(support).absolutePath()).filePath(kEarlierFolder),
        support,
    };
    for (const QString& candidate : candidates) {
        // The support directory can be the stable folder itself, for example "/x/Quilp" with
        // APPDATA empty. A database there is already the default and needs no pointer.
        if (samePath(candidate, directory_)) {
            continue;
        }
        const QString oldConfig = QDir(candidate).filePath(kConfigFileName);
        if (QFileInfo::exists(oldConfig)) {
            std::optional<StoragePointer> pointer;
            try {
                // A MessageError here leaves pointer empty, so undecodable content ends in the
                // same error as a missing path. Going on to the next candidate could silently pick
                // another database. Nothing has been saved at that point, so the next start tries
                // again.
                pointer = pointerFrom(decodeJson(readWholeFile(oldConfig)));
            } catch (const MessageError&) {
            }
            if (!pointer) {
                throw MessageError(QStringLiteral("原有存储位置配置无效"));
            }
            save(pointer->path, pointer->bookmark);
            return;
        }
        const QString oldDatabase = QDir(candidate).filePath(ClipStore::kDatabaseFileName);
        if (QFileInfo::exists(oldDatabase)) {
            // Made absolute because pointerFrom() rejects relative paths.
            save(QFileInfo(oldDatabase).absoluteFilePath());
            return;
        }
    }
}

QString StorageLocation::config() const {
    return QDir(directory_).filePath(kConfigFileName);
}

std::optional<StoragePointer> StorageLocation::read() const {
    if (!QFileInfo::exists(config())) {
        return std::nullopt;
    }
    // An absent file means the default location, but a present one must be valid: treating a
    // damaged pointer as absent would switch the user to another database.
    std::optional<StoragePointer> pointer = pointerFrom(decodeJson(readWholeFile(config())));
    if (!pointer) {
        throw MessageError(QStringLiteral("存储位置配置无效，请恢复 storage-location.json"));
    }
    return pointer;
}

void StorageLocation::save(const QString& databasePath,
                           const std::optional<QString>& bookmark) const {
    Json object = Json::object();
    object["path"] = toJsonText(databasePath);
    if (bookmark) {
        object["bookmark"] = toJsonText(*bookmark);
    }
    const QString target = config();
    // Kept in the same folder as the target, because rename cannot replace a file across file
    // systems.
    const QString pending = target + QStringLiteral(".pending");
    QFile file(pending);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileSystemError(file.errorString(), pending);
    }
    // Permissions are narrowed before any content is written.
    restrictOpenFile(file);
    const QByteArray bytes = encodeJson(object);
    // flush() hands Qt's buffer to the system and fsync() pushes it to disk. Both must come before
    // the rename, or a crash could leave the real name on incomplete content.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        // Read before close(), which clears the error text.
        const QString error = file.errorString();
        file.close();
        QFile::remove(pending);
        throw FileSystemError(error, pending);
    }
    file.close();
    // rename(2) replaces the old pointer atomically, unlike QFile::rename.
    if (std::rename(QFile::encodeName(pending).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        // Saved at once, since removing the pending file may change errno. The old pointer is
        // still in place after this failure.
        const int code = errno;
        QFile::remove(pending);
        throw FileSystemError(QString::fromLocal8Bit(std::generic_category().message(code).c_str()),
                              target);
    }
}

QString StorageLocation::resolveDatabasePath() const {
    const std::optional<StoragePointer> pointer = read();
    if (!pointer) {
        // Returned without checking that the file exists, so a first start gets a path at which to
        // create its database.
        return QDir(directory_).filePath(ClipStore::kDatabaseFileName);
    }
    if (!QFileInfo::exists(pointer->path)) {
        throw FileSystemError(QStringLiteral("自定义存储位置不可用，请连接原磁盘或恢复原目录。"
                                             "不会创建空数据库替代原记录。"),
                              pointer->path);
    }
    return pointer->path;
}

}  // namespace quilp
