#pragma once

#include <QString>
#include <QTemporaryDir>

namespace quilp::test {

// A private folder removed after the test.
class TempFolder {
public:
    TempFolder();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// The source tree and the build tree of this test build.
QString sourceDir();
QString binaryDir();

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

}  // namespace quilp::test
