#pragma once

#include <QString>

class QFileDevice;

namespace quilp {

// The clipboard history is its user's alone: every folder Quilp makes is 0700 and every file it
// writes 0600, whatever the umask, and older files found wider are narrowed.

// Changing a mode is best effort: a disk without Unix modes (a FAT stick the user moved the
// history to) refuses chmod, and that must not stop Quilp from starting or exporting.

// Creates the folder and any missing parents; each folder created here is 0700. With
// `restrictExisting` an existing folder is narrowed to 0700 too (only for folders that are
// Quilp's own, never a folder the user chose). Throws FileSystemError when it cannot be made.
void makePrivateFolder(const QString& path, bool restrictExisting);

// Narrows an existing file to 0600 (a folder to 0700); a missing path or a link is left alone.
void restrictToOwner(const QString& path);

// A database file and the side files SQLite keeps beside it ("-journal", "-wal", "-shm"):
// existing ones are narrowed, a missing main file is created empty with 0600, so that SQLite,
// which gives its side files the main file's mode, never makes a readable one.
void prepareDatabaseFiles(const QString& path);

// Sets an open file (also a QSaveFile's temporary one) to 0600 before anything is written.
void restrictOpenFile(QFileDevice& file);

}  // namespace quilp
