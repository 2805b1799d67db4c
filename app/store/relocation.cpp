#include "store/store.h"

#include "store/recent_rows.h"
#include "store/search_index.h"

#include "common/errors.h"
#include "common/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quilp {

namespace {

const QString kCopyPattern = QStringLiteral(".marrowby.sqlite.XXXXXX.partial");

QString normalised(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

FileSystemError systemError(int code, const QString& path) {
    return FileSystemError(QString::fromLocal8Bit(std::generic_category().message(code).c_str()),
                           path);
}

const QString kOccupiedMessage = QStringLiteral("目标目录已有数据库，请选择其他目录，避免覆盖数据");

// Refuses a target that exists; a path that cannot even be looked at is a plain file error.
void refuseOccupied(const QString& path) {
    std::error_code error;
    // A dangling link counts too: writing through it could land anywhere.
    const auto type = std::filesystem::symlink_status(path.toStdString(), error).type();
    if (type == std::filesystem::file_type::not_found) {
        return;
    }
    if (error) {
        throw FileSystemError(QString::fromLocal8Bit(error.message().c_str()), path);
    }
    throw FileSystemError(kOccupiedMessage, QString());
}

// An empty file of our own in the folder: the copy is written there and moved into place only
// when complete, so a failed copy never touches a file another program may have put at the
// target.
QString reserveCopyName(const QString& folder) {
    QTemporaryFile file(QDir(folder).filePath(kCopyPattern));
    file.setAutoRemove(false);
    if (!file.open()) {
        throw FileSystemError(file.errorString(), folder);
    }
    return file.fileName();
}

// Moves the finished copy to the target without ever replacing a file there.
void placeCopy(const QString& copy, const QString& target) {
    const QByteArray from = QFile::encodeName(copy);
    const QByteArray to = QFile::encodeName(target);
    int result =
        ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link never replaces either.
        result = ::link(from.constData(), to.constData());
        if (result == 0) {
            QFile::remove(copy);
        } else if (errno == EPERM || errno == EOPNOTSUPP) {
            // Neither (FAT disks): the last resort checks, then renames.
            refuseOccupied(target);
            result = std::rename(from.constData(), to.constData());
        }
    }
    if (result != 0) {
        const int code = errno;
        if (code == EEXIST) {
            throw FileSystemError(kOccupiedMessage, QString());
        }
        throw systemError(code, target);
    }
}

// The copy is usable only when quick_check answers exactly one row holding exactly "ok".
void verifyCopy(SQLite::Database& copy) {
    SQLite::Statement check(copy, "PRAGMA quick_check");
    const bool ok = check.executeStep() && check.getColumnCount() == 1 &&
                    !check.getColumn(0).isNull() && check.getColumn(0).getString() == "ok" &&
                    !check.executeStep();
    if (!ok) {
        throw MessageError(QStringLiteral("迁移文件校验失败"));
    }
}

void removeCopy(const QString& target) {
    for (const QString& file :
         {target, QString(target + QStringLiteral("-journal")),
          QString(target + QStringLiteral("-wal")), QString(target + QStringLiteral("-shm"))}) {
        QFile::remove(file);
    }
}

}  // namespace

QFuture<void> ClipStore::relocate(const QString& folder,
                                  std::function<void(const QString& newPath)> record) {
    // One turn for the whole move: whatever is queued behind it runs on the new connection.
    return exclusive([this, folder, record = std::move(record)](SQLite::Database&) {
        _relocate(folder, record);
    });
}

void ClipStore::_relocate(const QString& folder,
                          const std::function<void(const QString&)>& record) {
    const QString target = normalised(QDir(folder).filePath(kDatabaseFileName));
    if (target == normalised(databasePath())) {
        return;
    }
    makePrivateFolder(folder, false);  // a folder the user chose keeps its mode
    refuseOccupied(target);
    const QString copy = reserveCopyName(QFileInfo(target).absolutePath());
    try {
        SQLite::Statement vacuum(connection(), "VACUUM INTO ?");
        vacuum.bind(1, copy.toStdString());
        vacuum.exec();
        placeCopy(copy, target);
    } catch (...) {
        removeCopy(copy);
        throw;
    }
    std::unique_ptr<SQLite::Database> moved;
    try {
        moved = openConnection(target, clock().nowMillis());
        verifyCopy(*moved);
        record(target);
    } catch (...) {
        moved.reset();
        removeCopy(target);
        throw;
    }
    index_.reset();  // the index beside the old file follows that file
    database_.swap(moved);
    recent_->clear();
    {
        std::lock_guard lock(pathMutex_);
        path_ = target;
    }
    moved.reset();  // the old connection
}

}  // namespace quilp
