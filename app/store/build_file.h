#pragma once

#include <QString>

namespace quilp {

// The private file a search-index build writes before it takes the index's place:
// "<index>-build-<pid>". The builder holds an exclusive lock on it for the whole build, so a
// file nobody holds belongs to a build that ended without cleaning up (a crash or a kill).
class BuildFile {
public:
    // Creates (or empties) the file and locks it; locked() is false when that failed.
    explicit BuildFile(const QString& indexPath);
    ~BuildFile();
    BuildFile(const BuildFile&) = delete;
    BuildFile& operator=(const BuildFile&) = delete;

    const QString& path() const { return path_; }
    bool locked() const { return handle_ >= 0; }

    static QString pathFor(const QString& indexPath, qint64 pid);

    // Deletes the build files beside this index whose builder is gone: its process does not
    // exist and nobody holds the file's lock. Files of this process are left to their builder.
    static void removeStale(const QString& indexPath);

private:
    QString path_;
    int handle_ = -1;
};

// Whether no process with this id exists any more.
bool processIsGone(qint64 pid);

}  // namespace quilp
