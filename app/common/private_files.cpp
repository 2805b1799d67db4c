/*
 * Gives folders and files owner-only modes at creation and narrows those that already exist.
 * Folder creation and database preparation both end in restrictToOwner, which ignores a failing
 * chmod, whereas a failing mkdir throws.
 */
#include "common/private_files.h"

#include "common/errors.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace quilp {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

[[noreturn]] void fail(int code, const QString& path) {
    throw FileSystemError(QString::fromLocal8Bit(std::strerror(code)), path);
}

}  // namespace

void makePrivateFolder(const QString& path, bool restrictExisting) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // The missing folders, outermost first.
    QStringList missing;
    // Walks up to the first existing ancestor: for /a/b/c with only /a present, missing becomes
    // /a/b, /a/b/c.
    for (QString folder = clean; !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        // The root is its own parent, so without this stop the walk could loop forever.
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(folder);
        // EEXIST is accepted because another process may create the folder after the existence
        // test.
        if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST) {
            fail(errno, folder);
        }
        // mkdir's mode passes through the umask, which may take the owner's own bits.
        restrictToOwner(folder);
    }
    // A folder created above has already been narrowed by the loop.
    if (restrictExisting && missing.isEmpty()) {
        restrictToOwner(clean);
    }
}

void restrictToOwner(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || S_ISLNK(info.st_mode)) {
        return;  // a link's target is not ours to change
    }
    const mode_t wanted = S_ISDIR(info.st_mode) ? kFolderMode : kFileMode;
    // The mask includes the setuid, setgid and sticky bits, so a 02700 folder is changed too.
    if ((info.st_mode & 07777) != wanted) {
        ::chmod(native.constData(), wanted);
    }
}

void prepareDatabaseFiles(const QString& path) {
    if (path.isEmpty() || path == QStringLiteral(":memory:")) {
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    // A file that cannot be made here is left to SQLite, which reports why.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    // O_EXCL makes open fail on an existing file, which leaves its content untouched; fchmod then
    // undoes what the umask took from a new one.
    if (fd >= 0) {
        ::fchmod(fd, kFileMode);
        ::close(fd);
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        restrictToOwner(path + QLatin1String(suffix));
    }
}

void restrictOpenFile(QFileDevice& file) {
    if (file.handle() >= 0) {
        ::fchmod(file.handle(), kFileMode);
    }
}

}  // namespace quilp
