/*
 * Builds a throwaway X desktop for a test and runs programs on it. The constructor goes in a fixed
 * order, from folders and environment to X server, window manager, compositor and tray, because
 * later steps need earlier ones. start() keeps long-lived programs in processes_ for the
 * destructor to stop, while run() waits for a short helper and hands back its output, which the
 * window queries parse. A failed startup check sets error_ instead of throwing, so look at ready()
 * before using a session.
 */
#include "desktop_session.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <csignal>

namespace quilp::test {

// An early return still leaves a constructed object, so the destructor stops whatever had been
// started by then.
DesktopSession::DesktopSession(Options options)
    : environment_(QProcessEnvironment::systemEnvironment()) {
    for (const char* needed : {"Xvfb", "openbox", "picom", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(needed)).isEmpty()) {
            error_ = QStringLiteral("missing program ") + QString::fromLatin1(needed);
            return;
        }
    }
    const QString home = folder_.path();
    for (const char* sub : {"appdata", "home", "config", "data", "cache", "runtime", "tmp"}) {
        QDir(home).mkpath(QString::fromLatin1(sub));
    }
    ::chmod(QFile::encodeName(home + QStringLiteral("/runtime")).constData(), 0700);
    // Set these before the first start(): a child gets environment_ as it stands then, and later
    // changes don't reach it. DISPLAY follows once the server has picked its number.
    environment_.insert(QStringLiteral("APPDATA"), home + QStringLiteral("/appdata"));
    environment_.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment_.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment_.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment_.insert(QStringLiteral("TMPDIR"), tempFolder());
    // An inherited value such as offscreen would keep Qt programs from opening windows on this
    // display.
    environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));

    // A display of our own: the test never depends on, or disturbs, another test's windows.
    const QString displayFile = home + QStringLiteral("/display");
    // With -displayfd the server picks a free display number and writes it to descriptor 3, which
    // the shell points at the file. exec puts Xvfb in the shell's place, so terminate() on this
    // QProcess reaches the server itself.
    QProcess& server =
        start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"),
               QStringLiteral("exec Xvfb -displayfd 3 -screen 0 %1x%2x24 -nolisten tcp 3>'%3'")
                   .arg(options.screen.width())
                   .arg(options.screen.height())
                   .arg(displayFile)});
    Q_UNUSED(server);
    // The shell creates the file empty before Xvfb writes to it, so wait for content, not for the
    // file to exist.
    if (!eventually([&] {
            QFile file(displayFile);
            return file.open(QIODevice::ReadOnly) && file.readAll().trimmed().size() > 0;
        })) {
        error_ = QStringLiteral("Xvfb did not start");
        return;
    }
    QFile file(displayFile);
    file.open(QIODevice::ReadOnly);
    // A file holding 99 and a line break gives DISPLAY the value :99.
    environment_.insert(QStringLiteral("DISPLAY"),
                        QLatin1Char(':') + QString::fromLatin1(file.readAll().trimmed()));

    start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // The window manager is up once it announces itself on the root window.
    if (!eventually([&] {
            return run(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QStringLiteral("window id"));
        })) {
        error_ = QStringLiteral("openbox did not start");
        return;
    }
    start(QStringLiteral("picom"), {QStringLiteral("--backend"), QStringLiteral("xrender")});
    if (options.tray) {
        start(QStringLiteral("trayer"),
              {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
               QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
               QStringLiteral("--height"), QStringLiteral("24")});
    }
}

// A program that ignores the polite request for five seconds is killed. Stopping them in the body
// means it happens before folder_, where they keep their files, is destroyed.
DesktopSession::~DesktopSession() {
    // Newest first: the programs on the display before the display itself.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
        QProcess& process = **it;
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
}

QString DesktopSession::databasePath() const {
    return folder_.path() + QStringLiteral("/appdata/Quilp/marrowby.sqlite");
}

QString DesktopSession::tempFolder() const {
    return folder_.path() + QStringLiteral("/tmp");
}

// The unique_ptr keeps each QProcess at one address, so returned references stay valid while
// processes_ grows. A program that fails to start is stored and returned too; its state() tells.
QProcess& DesktopSession::start(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment_);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    // A test that dies (a crash, a time limit) takes its desktop with it.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The death signal set above survives the exec but is tied to the thread that starts the
    // child, so call start() from a thread that outlives the session.
    process->start(program, arguments);
    process->waitForStarted(10000);
    processes_.push_back(std::move(process));
    return *processes_.back();
}

// A failed start, a timeout, a crash and a non-zero exit code all give the same empty string as a
// tool that printed nothing. Callers can't tell these apart.
QString DesktopSession::run(const QString& program, const QStringList& arguments,
                            const QByteArray& input) const {
    QProcess tool;
    tool.setProcessEnvironment(environment_);
    tool.start(program, arguments);
    if (!tool.waitForStarted(10000)) {
        return QString();
    }
    if (!input.isNull()) {
        tool.write(input);
    }
    // A tool that reads its input to the end finishes only after this; otherwise it would hang
    // until the timeout.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString DesktopSession::xdotool(const QStringList& arguments) const {
    return run(QStringLiteral("xdotool"), arguments);
}

// xdotool matches names by regular expression, so the title is escaped and anchored: Quilp becomes
// ^Quilp$ and doesn't match a longer title.
QStringList DesktopSession::windows(const QString& title) const {
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"),
                    QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList DesktopSession::windowsAt(const QRect& box) const {
    QStringList found;
    const QStringList all = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral(".*")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& window : all) {
        if (geometry(window) == box) {
            found << window;
        }
    }
    return found;
}

QString DesktopSession::activeWindowName() const {
    return xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed();
}

QRect DesktopSession::geometry(const QString& window) const {
    const QString output =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QRect result;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X")) {
            x = value;
        } else if (key == QLatin1String("Y")) {
            y = value;
        } else if (key == QLatin1String("WIDTH")) {
            width = value;
        } else if (key == QLatin1String("HEIGHT")) {
            height = value;
        }
    }
    return QRect(x, y, width, height);
}

void DesktopSession::screenshot(const QString& path) const {
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once and once more after
    // the last sleep. The limit can't interrupt a slow condition, and no Qt events are handled
    // here meanwhile.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

}  // namespace quilp::test
