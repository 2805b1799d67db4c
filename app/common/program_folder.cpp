/*
 * Deletes the replaced program folder kept beside the running one.
 */
#include "common/program_folder.h"

#include <QDir>
#include <QFileInfo>

namespace quilp {

bool removeReplacedProgramFolder(const QString& executablePath) {
    const QDir program = QFileInfo(executablePath).absoluteDir();
    // For /opt/quilp/app this is /opt/.quilp.quilp-old.
    const QFileInfo previous(QFileInfo(program.absolutePath()).absolutePath() +
                             QStringLiteral("/.") + program.dirName() +
                             QStringLiteral(".quilp-old"));
    // isDir follows links, so a link to a folder needs its own test.
    if (!previous.isDir() || previous.isSymLink()) {
        return false;
    }
    return QDir(previous.absoluteFilePath()).removeRecursively();
}

}  // namespace quilp
