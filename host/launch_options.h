#pragma once

#include <QString>
#include <QStringList>

namespace quilp::host {

// What the command line decides about this process before anything else runs.
struct LaunchOptions {
    bool testMode = false;   // "--conflict-held" anywhere on the full command line
    bool secondary = false;  // a translation-window or pin-window process
    bool hidden = false;     // "--hidden" anywhere on the full command line
    QStringList arguments;   // every argument after the program path

    // The full command line: the program path first, then its arguments.
    static LaunchOptions parse(const QStringList& commandLine);

    // The single-instance name of a main process; test runs use their own.
    QString instanceName() const;
    // The login entry's name.
    QString startupValueName() const;
};

}  // namespace quilp::host
