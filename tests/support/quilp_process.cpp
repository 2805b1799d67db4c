#include "support/quilp_process.h"

#include "support/temp_folder.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace quilp::test {

QuilpProcess::QuilpProcess() : environment_(QProcessEnvironment::systemEnvironment()) {
    const QString home = home_.path();
    environment_.insert(QStringLiteral("HOME"), home);
    environment_.insert(QStringLiteral("APPDATA"), home + QStringLiteral("/appdata"));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

QuilpProcess::~QuilpProcess() {
    stop();
}

QString QuilpProcess::executable() {
    return binaryDir() + QStringLiteral("/host/Quilp");
}

QString QuilpProcess::stableFolder() const {
    return home() + QStringLiteral("/appdata/Quilp");
}

void QuilpProcess::start(const QStringList& arguments) {
    process_.setProcessEnvironment(environment_);
    process_.start(executable(), arguments);
    ASSERT_TRUE(process_.waitForStarted(10000)) << process_.errorString().toStdString();
}

void QuilpProcess::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

int QuilpProcess::runToEnd(const QStringList& arguments, std::chrono::milliseconds limit) {
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(executable(), arguments);
    if (!second.waitForFinished(static_cast<int>(limit.count()))) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

QStringList QuilpProcess::windowsNamed(const QString& title) {
    const QString output = runTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
         QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace quilp::test
