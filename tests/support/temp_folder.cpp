/*
 * Gives tests a uniquely named temporary folder, the source and build paths fixed at compile time,
 * and whole-file reads and writes. A failed create or open is recorded as a gtest expectation, so
 * the test runs on but is reported as failed.
 */
#include "support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quilp::test {

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/quilp-test-XXXXXX")) {
    EXPECT_TRUE(dir_.isValid());
}

QString sourceDir() {
    return QStringLiteral(QUILP_SOURCE_DIR);
}

QString binaryDir() {
    return QStringLiteral(QUILP_BINARY_DIR);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

}  // namespace quilp::test
