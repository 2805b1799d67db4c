#include "store/build_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quilp {

namespace {

const QString kInfix = QStringLiteral("-build-");

// Whether anybody holds the file's lock; a file that cannot be opened counts as held.
bool lockIsFree(const QString& path) {
    const int handle =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0) {
        return false;
    }
    const bool free = ::flock(handle, LOCK_EX | LOCK_NB) == 0;
    ::close(handle);
    return free;
}

}  // namespace

bool processIsGone(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

BuildFile::BuildFile(const QString& indexPath, const QString& takeOver)
    : path_(pathFor(indexPath, QCoreApplication::applicationPid())) {
    // SQLite's own locks on the file are fcntl locks, which an flock does not disturb; this
    // handle stays open until SQLite has closed the file.
    // Emptied only once locked: a file another build of this process still writes is left
    // alone, and this build fails instead.
    handle_ = ::open(QFile::encodeName(path_).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle_ >= 0 && ::flock(handle_, LOCK_EX | LOCK_NB) != 0) {
        ::close(handle_);
        handle_ = -1;
        return;
    }
    // The paused file moves in under this build's name in one step: of two processes that try,
    // one gets it. The locked handle then belongs to the replaced, empty file: lock the new one.
    if (handle_ >= 0 && !takeOver.isEmpty() &&
        ::rename(QFile::encodeName(takeOver).constData(), QFile::encodeName(path_).constData()) ==
            0) {
        ::close(handle_);
        handle_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        resumed_ = handle_ >= 0 && ::flock(handle_, LOCK_EX | LOCK_NB) == 0;
        if (!resumed_ && handle_ >= 0) {
            ::close(handle_);
            handle_ = -1;
        }
    } else if (handle_ >= 0 && ::ftruncate(handle_, 0) != 0) {
        ::close(handle_);
        handle_ = -1;
    }
    // 0600 whatever the umask: SQLite gives the index's side files this file's mode.
    if (handle_ >= 0 && ::fchmod(handle_, 0600) != 0) {
        ::close(handle_);
        handle_ = -1;
        resumed_ = false;
    }
}

bool BuildFile::empty() {
    resumed_ = false;
    return handle_ >= 0 && ::ftruncate(handle_, 0) == 0;
}

BuildFile::~BuildFile() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
}

QString BuildFile::pathFor(const QString& indexPath, qint64 pid) {
    return indexPath + kInfix + QString::number(pid);
}

QString BuildFile::pausedPathFor(const QString& indexPath) {
    return indexPath + kInfix + QStringLiteral("paused");
}

void BuildFile::removeStale(const QString& indexPath) {
    const QFileInfo index(indexPath);
    if (index.exists()) {
        QFile::remove(pausedPathFor(indexPath));
    }
    const QString prefix = index.fileName() + kInfix;
    const QRegularExpression pattern(QLatin1Char('^') + QRegularExpression::escape(prefix) +
                                     QStringLiteral("([1-9][0-9]{0,9})$"));
    const QDir folder = index.absoluteDir();
    const qint64 own = QCoreApplication::applicationPid();
    for (const QString& name :
         folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch()) {
            continue;
        }
        const qint64 pid = match.captured(1).toLongLong();
        const QString path = folder.filePath(name);
        if (pid != own && processIsGone(pid) && lockIsFree(path)) {
            QFile::remove(path);
        }
    }
}

}  // namespace quilp
