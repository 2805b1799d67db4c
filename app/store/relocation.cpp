#include "store/store.h"

#include "store/build_file.h"
#include "store/recent_rows.h"
#include "store/schema.h"
#include "store/search_index.h"

#include "common/errors.h"
#include "common/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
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

// ".marrowby.sqlite.<pid>.XXXXXX.partial": the copy's maker is known, so a copy whose maker
// was killed is recognised and removed.
const QString kCopyPrefix = QStringLiteral(".marrowby.sqlite.");
const QString kCopySuffix = QStringLiteral(".partial");
// Beside the database while a move runs, naming the target folder: the next start finds the
// copy of a move that was killed there, since the database pointer still names this file.
const QString kMovingSuffix = QStringLiteral(".moving");
// Set in a copy from when it is placed until the pointer names it: the database it copies.
constexpr const char* kCopyOfKey = "relocation.copyOf";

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
    QTemporaryFile file(QDir(folder).filePath(kCopyPrefix +
                                              QString::number(QCoreApplication::applicationPid()) +
                                              QStringLiteral(".XXXXXX") + kCopySuffix));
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
    if (!schema::quickCheckPasses(copy)) {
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

// Removes the partial copies in the folder whose maker is gone; true when one of another
// running process remains.
bool removeDeadCopies(const QString& folder) {
    const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(kCopyPrefix) +
                                     QStringLiteral("([1-9][0-9]{0,9})\\.[A-Za-z0-9]{6}") +
                                     QRegularExpression::escape(kCopySuffix) + QLatin1Char('$'));
    const QDir dir(folder);
    const qint64 own = QCoreApplication::applicationPid();
    bool running = false;
    for (const QString& name : dir.entryList({kCopyPrefix + QLatin1Char('*') + kCopySuffix},
                                             QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = pattern.match(name);
        const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (pid == 0 || pid == own) {
            continue;
        }
        if (processIsGone(pid)) {
            removeCopy(dir.filePath(name));
        } else {
            running = true;
        }
    }
    return running;
}

// One journal row as text, empty when there is none.
std::string journalRow(SQLite::Database& db, const char* table, qint64 sequence) {
    SQLite::Statement query(db, std::string("SELECT * FROM ") + table + " WHERE sequence = ?");
    query.bind(1, static_cast<int64_t>(sequence));
    std::string row;
    if (query.executeStep()) {
        for (int i = 0; i < query.getColumnCount(); ++i) {
            row += query.getColumn(i).getString() + '\x1f';
        }
    }
    return row;
}

qint64 lastRow(SQLite::Database& db, const char* table) {
    return db.execAndGet(std::string("SELECT COALESCE(MAX(sequence), 0) FROM ") + table).getInt64();
}

// Whether the file is the copy a move of this database placed and then was killed before the
// pointer named it: it carries the mark of a copy of this file, and both its journals are a
// beginning of the source's, so it holds nothing the source does not. Anything else (another
// database, the file an earlier move left behind as its copy, a damaged file) is not.
bool earlierCopyOf(const QString& path, SQLite::Database& source, const QString& sourcePath) {
    std::error_code error;
    if (std::filesystem::symlink_status(path.toStdString(), error).type() !=
        std::filesystem::file_type::regular) {
        return false;
    }
    try {
        SQLite::Database copy(path.toStdString(), SQLite::OPEN_READONLY);
        verifyCopy(copy);
        SQLite::Statement mark(copy, "SELECT value FROM settings WHERE key = ?");
        mark.bind(1, kCopyOfKey);
        if (!mark.executeStep() || mark.getColumn(0).getString() != sourcePath.toStdString()) {
            return false;
        }
        qint64 rows = 0;
        for (const char* table : {"changes", "note_changes"}) {
            const qint64 last = lastRow(copy, table);
            if (last > lastRow(source, table) ||
                journalRow(copy, table, last) != journalRow(source, table, last)) {
                return false;
            }
            rows += last;
        }
        // Without any journal row it must hold nothing at all.
        return rows > 0 || copy.execAndGet(
                                   "SELECT (SELECT COUNT(*) FROM clips) + "
                                   "(SELECT COUNT(*) FROM notes)")
                                   .getInt64() == 0;
    } catch (const std::exception&) {
        return false;
    }
}

void writeMovingMark(const QString& databasePath, const QString& folder) {
    QFile mark(databasePath + kMovingSuffix);
    if (mark.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        restrictOpenFile(mark);
        mark.write(QFile::encodeName(folder));
    }
}

}  // namespace

void ClipStore::_removeKilledMove(const QString& databasePath) {
    const QString markPath = databasePath + kMovingSuffix;
    QFile mark(markPath);
    if (!mark.open(QIODevice::ReadOnly)) {
        return;
    }
    const QString folder = QFile::decodeName(mark.read(4096));
    mark.close();
    // Kept while another process (the translation window opening the same file) still moves.
    if (folder.isEmpty() || !removeDeadCopies(folder)) {
        QFile::remove(markPath);
    }
}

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
    removeDeadCopies(QFileInfo(target).absolutePath());
    // A copy that an earlier, killed move placed there, which nothing uses yet, makes way for
    // a fresh one; any other file there is refused.
    const QString source = databasePath();
    if (earlierCopyOf(target, connection(), source)) {
        removeCopy(target);
    }
    refuseOccupied(target);
    writeMovingMark(source, QFileInfo(target).absolutePath());
    const auto unmark = qScopeGuard([&] { QFile::remove(source + kMovingSuffix); });
    const QString copy = reserveCopyName(QFileInfo(target).absolutePath());
    try {
        SQLite::Statement vacuum(connection(), "VACUUM INTO ?");
        vacuum.bind(1, copy.toStdString());
        vacuum.exec();
        {
            SQLite::Database marked(copy.toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement mark(marked,
                                   "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)");
            mark.bind(1, kCopyOfKey);
            mark.bind(2, source.toStdString());
            mark.exec();
        }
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
    try {
        SQLite::Statement unmark(*moved, "DELETE FROM settings WHERE key = ?");
        unmark.bind(1, kCopyOfKey);
        unmark.exec();
    } catch (const SQLite::Exception&) {
        // Only a move back from this file could ever read it; the move itself is done.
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
