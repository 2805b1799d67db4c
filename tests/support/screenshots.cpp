/*
 * Grabs the whole root window with ImageMagick's import, keeps grabbing until two pictures in a
 * row match or ten seconds pass, and writes the last one as a PNG. An unset or empty folder
 * variable ends it before any capture.
 */
#include "support/screenshots.h"

#include "support/quilp_process.h"

#include <QDir>
#include <QFile>

namespace quilp::test {

namespace {

QByteArray capture() {
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!import.waitForFinished(30000) || import.exitCode() != 0) {
        return {};
    }
    return import.readAllStandardOutput();
}

}  // namespace

void keepSettledScreenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("QUILP_SCREENSHOTS");
    if (folder.isEmpty()) {
        return;
    }
    QByteArray last = capture();
    waitUntil(
        [&] {
            QByteArray next = capture();
            // Two failed captures are both empty and would compare equal, so an empty one never
            // counts as settled.
            const bool same = !next.isEmpty() && next == last;
            last = std::move(next);
            return same;
        },
        std::chrono::seconds(10));
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name + QStringLiteral(".png")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(last);
    }
}

}  // namespace quilp::test
