#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

namespace quilp::test {

// The real Quilp executable, started with private APPDATA, HOME and XDG folders on the test's
// display. Stopped when destroyed.
class QuilpProcess {
public:
    QuilpProcess();
    ~QuilpProcess();

    // The private home; APPDATA is "<home>/appdata", so the stable folder is
    // "<home>/appdata/Quilp".
    QString home() const { return home_.path(); }
    QString stableFolder() const;
    QProcessEnvironment& environment() { return environment_; }

    void start(const QStringList& arguments = {});
    bool running() const { return process_.state() == QProcess::Running; }
    void stop();
    // Runs a second instance to its end with the same environment; returns its exit code.
    int runToEnd(const QStringList& arguments, std::chrono::milliseconds limit);

    // Ids of the visible top-level windows of this display whose title is exactly `title`.
    static QStringList windowsNamed(const QString& title);

    static QString executable();

private:
    QTemporaryDir home_;
    QProcessEnvironment environment_;
    QProcess process_;
};

// Polls the condition every 20 ms until it holds or the limit passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Output of a helper program (sqlite3, xdotool, …), or an empty string when it failed.
QString runTool(const QString& program, const QStringList& arguments);

}  // namespace quilp::test
