#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace quilp {

// Files handed from the main process to a child window process: a fresh owner-only folder in the
// system temporary directory, written in full before the child starts.
using HandoffFile = std::pair<QString, QByteArray>;

// Creates a folder whose name starts with the prefix and writes the files in the given order,
// each flushed to disk. Returns the folder's path. Throws FileSystemError.
QString writeHandoffFolder(const QString& prefix, const QList<HandoffFile>& files);

// Writes one more file into a hand-off folder the same way, flushed (for a request that names
// the folder's own files). Throws FileSystemError.
void writeHandoffFile(const QString& path, const QByteArray& bytes);

// Starts the running executable with the mode flag and the request path, without waiting for it.
// Throws std::runtime_error when the process cannot be started; callers show their own text.
void startHandoffChild(const QString& flag, const QString& requestPath);

// Reads a handed-off file and deletes it, and its folder once that is empty; the child owns the
// file once it runs. Throws FileSystemError.
QByteArray takeHandoffFile(const QString& path);

// Removes the hand-off folder that holds the file when nothing is left in it.
void removeEmptyHandoffFolder(const QString& fileInside);

// Removes hand-off folders a crashed or killed child left behind: this user's, named as ours, in
// the temporary directory, untouched for longer than a day. Returns how many went.
int removeStaleHandoffFolders();

}  // namespace quilp
