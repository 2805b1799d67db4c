/*
 * Passes files between processes through a private temporary folder. The sender creates and fills
 * the folder, then starts this same executable again with the path of the request. Taking a file
 * reads and deletes it, and the folder goes with the last one. A separate sweep removes folders
 * left untouched for more than a day; both cleanups recognise a folder by its name.
 */
#include "common/handoff.h"

#include "common/errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quilp {

namespace {

// Builds its text from errno, so it must run before any other call can change errno.
[[noreturn]] void fail(const QString& path) {
    throw FileSystemError(
        QStringLiteral("文件操作失败：") + QString::fromLocal8Bit(std::strerror(errno)), path);
}

void writeSynced(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL: the folder is ours alone, so an existing file means someone else is in it.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(path);
    }
    qsizetype written = 0;
    // write may accept only a part: of 10 bytes it may take 4, and the next round starts at offset
    // 4 with 6 left.
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // close may overwrite errno, and fail has to report the error of the write.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            fail(path);
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fail(path);
    }
    // Some file systems report a write error only here.
    if (::close(fd) != 0) {
        fail(path);
    }
}

}  // namespace

QString writeHandoffFolder(const QString& prefix, const QList<HandoffFile>& files) {
    // mkdtemp makes the folder with a unique name and mode 0700 in one step.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail(QDir::tempPath());
    }
    // mkdtemp has replaced the six X in place, so pattern now holds the real path.
    const QString folder = QFile::decodeName(pattern);
    for (const auto& [name, bytes] : files) {
        writeSynced(folder + QLatin1Char('/') + name, bytes);
    }
    return folder;
}

void writeHandoffFile(const QString& path, const QByteArray& bytes) {
    writeSynced(path, bytes);
}

void startHandoffChild(const QString& flag, const QString& requestPath) {
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {flag, requestPath})) {
        throw std::runtime_error("the window process could not be started");
    }
}

QByteArray takeHandoffFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(QStringLiteral("文件操作失败：") + file.errorString(), path);
    }
    const QByteArray bytes = file.readAll();
    // Checked before the delete, so a failed read leaves the file on disk.
    if (file.error() != QFileDevice::NoError) {
        throw FileSystemError(QStringLiteral("文件操作失败：") + file.errorString(), path);
    }
    file.close();
    if (!QFile::remove(path)) {
        throw FileSystemError(QStringLiteral("文件操作失败：") + file.errorString(), path);
    }
    removeEmptyHandoffFolder(path);
    return bytes;
}

namespace {

// The names writeHandoffFolder gives: a prefix of ours and mkdtemp's six characters.
bool isHandoffFolderName(const QString& name) {
    // Accepts quilp-pin-a1B2c3, for example. Folders made with a new prefix are skipped by both
    // cleanups until its word is added here.
    static const QRegularExpression ours(
        QStringLiteral("^quilp-(pin|translation)-[A-Za-z0-9]{6}$"));
    return ours.match(name).hasMatch();
}

}  // namespace

void removeEmptyHandoffFolder(const QString& fileInside) {
    const QFileInfo folder(QFileInfo(fileInside).absolutePath());
    // A file taken from some other place must not cost its parent directory, even an empty one.
    if (isHandoffFolderName(folder.fileName())) {
        QDir().rmdir(folder.absoluteFilePath());  // refuses a folder that still holds something
    }
}

int removeStaleHandoffFolders() {
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    int removed = 0;
    const QFileInfoList entries =
        QDir(QDir::tempPath())
            .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        // Adding or removing an entry renews a folder's modification time, so one filled or
        // emptied within the last day is kept.
        if (!isHandoffFolderName(entry.fileName()) || entry.ownerId() != ::getuid() ||
            entry.lastModified().toUTC() > dayAgo) {
            continue;
        }
        // Counted only when everything inside went too.
        if (QDir(entry.absoluteFilePath()).removeRecursively()) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace quilp
