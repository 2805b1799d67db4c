#pragma once

#include <QString>

namespace quilp {

// The private file a search-index build writes before it takes the index's place:
// "<index>-build-<pid>". The builder holds an exclusive lock on it for the whole build, so a
// file nobody holds belongs to a build that ended without cleaning up (a crash or a kill).
class BuildFile {
public:
    // Creates (or empties) the file and locks it; locked() is false when that failed. With
    // takeOver, the file at that path (a build stopped part way) becomes this build's file,
    // kept as it is: resumed() tells whether it did.
    explicit BuildFile(const QString& indexPath, const QString& takeOver = QString());
    ~BuildFile();
    BuildFile(const BuildFile&) = delete;
    BuildFile& operator=(const BuildFile&) = delete;

    const QString& path() const { return path_; }
    bool locked() const { return handle_ >= 0; }
    bool resumed() const { return resumed_; }
    // Empties a resumed file that cannot be continued; false when that failed.
    bool empty();

    static QString pathFor(const QString& indexPath, qint64 pid);
    // Where a build stopped part way leaves its file for the next one to go on with.
    static QString pausedPathFor(const QString& indexPath);

    // Deletes the build files beside this index whose builder is gone: its process does not
    // exist and nobody holds the file's lock. Files of this process are left to their builder.
    // A paused build goes too once the index itself is there.
    static void removeStale(const QString& indexPath);

private:
    QString path_;
    int handle_ = -1;
    bool resumed_ = false;
};

// Whether no process with this id exists any more.
bool processIsGone(qint64 pid);

}  // namespace quilp
