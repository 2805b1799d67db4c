#include "store/store.h"

#include "common/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <system_error>

namespace quilp {

namespace {

QString normalised(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void createFolder(const QString& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.toStdString(), error);
    if (error) {
        throw FileSystemError(QString::fromLocal8Bit(error.message().c_str()), folder);
    }
}

bool occupied(const QString& path) {
    std::error_code error;
    // A dangling link counts too: writing through it could land anywhere.
    return std::filesystem::symlink_status(path.toStdString(), error).type() !=
           std::filesystem::file_type::not_found;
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
    createFolder(folder);
    if (occupied(target)) {
        throw FileSystemError(QStringLiteral("目标目录已有数据库，请选择其他目录，避免覆盖数据"),
                              QString());
    }
    try {
        SQLite::Statement copy(connection(), "VACUUM INTO ?");
        copy.bind(1, target.toStdString());
        copy.exec();
    } catch (...) {
        // The target did not exist before: whatever is there now is our unfinished copy, which
        // would otherwise block every retry into this folder.
        removeCopy(target);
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
    database_.swap(moved);
    {
        std::lock_guard lock(pathMutex_);
        path_ = target;
    }
    moved.reset();  // the old connection
}

}  // namespace quilp
