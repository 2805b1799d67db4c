/*
 * Drives Quilp from outside, as a user at the desktop would. It starts the program as a child
 * process, sends input through xdotool and xclip, and reads results from window listings and the
 * database file. Actions return before Quilp has reacted to them, so tests follow them with
 * waitUntil or a helper built on it, which polls a reader until the expected state shows or time
 * runs out. QuilpDesktop gives its instances and the tray host one shared environment and ends
 * them together.
 */
#include "support/quilp_process.h"

#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace quilp::test {

namespace {

constexpr int kPollMillis = 20;

// Qt's process waits take an int, so a limit has to stay below 2^31 ms, about 24 days.
int millis(std::chrono::milliseconds limit) {
    return static_cast<int>(limit.count());
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    // The condition is tried before the deadline is looked at, so even a zero limit gets one
    // check. The limit does not interrupt a condition that is itself slow.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        if (QCoreApplication::instance() != nullptr) {
            // Spinning an event loop instead of sleeping keeps this thread's timers, sockets and
            // queued signals working while it waits. Without an application object there is no
            // such loop to run, hence the plain sleep below.
            QEventLoop loop;
            QTimer::singleShot(kPollMillis, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            QThread::msleep(kPollMillis);
        }
    }
    return true;
}

// Returns an empty string for a tool that failed, timed out or printed nothing, so callers cannot
// tell these apart. Just a tool that does not start is recorded as a test failure.
QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted(millis(kPatience))) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return QString();
    }
    tool.write(input);
    // Tools that read standard input to its end, as xclip does, would otherwise wait until the
    // time limit.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(millis(kPatience))) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// No window is named, so the keys go to whichever one has the focus; wait for the right window
// first.
void pressKeys(const QString& keys) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

void typeText(const QString& text, int delayMillis) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                        QString::number(delayMillis), text});
}

QString focusedWindowTitle() {
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")})
        .trimmed();
}

void copyToClipboard(const QByteArray& bytes, const QString& type) {
    QStringList arguments{QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!type.isEmpty()) {
        arguments << QStringLiteral("-t") << type;
    }
    // Not done through runTool, which collects output over pipes: xclip leaves a background
    // process behind to serve the selection, and that process would inherit them.
    QProcess xclip;
    // The owner it leaves behind must not hold this process's output open.
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), arguments);
    EXPECT_TRUE(xclip.waitForStarted(millis(kPatience)));
    xclip.write(bytes);
    xclip.closeWriteChannel();
    EXPECT_TRUE(xclip.waitForFinished(millis(kPatience)));
    EXPECT_EQ(xclip.exitCode(), 0);
}

QString clipboardText() {
    return runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                             QStringLiteral("clipboard")});
}

QStringList visibleWindows(const QString& title, std::optional<qint64> pid) {
    // With --all a window must meet the visibility, pid and name conditions together; xdotool
    // otherwise accepts a match on one of them.
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"),
                          QStringLiteral("--onlyvisible")};
    if (pid) {
        arguments << QStringLiteral("--pid") << QString::number(*pid);
    }
    // Anchored and escaped, so "Quilp" does not find "Quilp settings" and a dot in a title matches
    // just a dot.
    arguments << QStringLiteral("--name")
              << QStringLiteral("^%1$").arg(QRegularExpression::escape(title));
    // xdotool ends on an X error, finding nothing, when any window it walks past is destroyed
    // meanwhile (a dialog or a window manager's frame going away): such a search is asked again.
    for (int attempt = 0;; ++attempt) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(millis(kPatience))) {
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        // Attempts 0 to 49 may be repeated; attempt 50, the 51st run, is taken as it stands, so a
        // lasting X error cannot loop forever.
        if (attempt < 50 && tool.readAllStandardError().contains("X Error of failed request")) {
            continue;
        }
        // The exit code is not consulted, since xdotool also exits with an error when nothing
        // matches. Skipping empty parts turns no output into an empty list instead of a list with
        // one blank id.
        return QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
}

std::optional<QRect> windowGeometry(const QString& id) {
    const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    // Covers a window that is not mapped and also one that is gone, for which runTool returns an
    // empty string.
    if (!info.contains(QStringLiteral("Map State: IsViewable"))) {
        return std::nullopt;
    }
    // Allows a minus sign because a window partly off the screen has negative coordinates. A label
    // that is not found reads as 0.
    const auto number = [&](const char* label) {
        static const QString pattern = QStringLiteral(R"(%1:\s+(-?\d+))");
        return QRegularExpression(pattern.arg(QRegularExpression::escape(QLatin1String(label))))
            .match(info)
            .captured(1)
            .toInt();
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
}

// Root position of the first viewable window called "Quilp" of the given size class: the tray icon
// is the small one inside the tray host, the main window the large one.
std::optional<QRect> quilpWindow(bool trayIcon) {
    const QString tree =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    // Captures the id, the size and the last pair of offsets, which are relative to the root; the
    // first pair is relative to the parent and is skipped. A row ending in "24x24+0+0  +1896+0"
    // yields a 24x24 rectangle at 1896,0.
    static const QRegularExpression line(QStringLiteral(
        R"(^\s*(0x[0-9a-f]+) "Quilp": \("Quilp" "Quilp"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    for (const QString& row : tree.split(u'\n')) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch()) {
            continue;
        }
        const QRect rect(match.captured(4).toInt(), match.captured(5).toInt(),
                         match.captured(2).toInt(), match.captured(3).toInt());
        // Skips the wrong size class: a 24 pixel wide window passes when the tray icon is wanted,
        // an 1100 pixel one when it is not.
        if ((rect.width() < 64) != trayIcon) {
            continue;
        }
        // The tree also lists unmapped windows, so each candidate's map state is asked for
        // separately.
        if (runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)})
                .contains(QStringLiteral("IsViewable"))) {
            return rect;
        }
    }
    return std::nullopt;
}

void click(QPoint at, int button) {
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QString::number(button)});
}

bool waitForWindow(const QString& title, std::optional<qint64> pid,
                   std::chrono::milliseconds limit) {
    return waitUntil([&] { return !visibleWindows(title, pid).isEmpty(); }, limit);
}

// An empty list can mean no file, a failed query or no rows, so it does not prove that a row is
// absent. A mistake in the SQL shows up as a timeout in waitForRow.
QStringList databaseRows(const QString& database, const QString& sql) {
    if (!QFile::exists(database)) {
        return {};
    }
    try {
        return SqliteProbe(database).column(sql);
    } catch (const std::exception&) {
        return {};  // still being created, or busy with a write
    }
}

bool waitForRow(const QString& database, const QString& sql, const QString& row,
                std::chrono::milliseconds limit) {
    return waitUntil([&] { return databaseRows(database, sql).contains(row); }, limit);
}

// The longer of the two names is the one PrivateProfile reserves room for when it checks the
// length of its runtime path.
QString instanceSocket(const PrivateProfile& profile, bool testMode) {
    return profile.runtime() + (testMode ? QStringLiteral("/Quilp.integrationTest")
                                         : QStringLiteral("/Quilp.app.marrowby.singleInstance"));
}

QuilpProcess::QuilpProcess(const QProcessEnvironment& environment, const QStringList& arguments) {
    // Quilp talks to the session bus (secret service, tray): only a bus of the run's own, never
    // the user's, whose keyring it would write to.
    if (const std::string problem = sandboxProblem(); !problem.empty()) {
        ADD_FAILURE() << "a whole-program run refuses to start Quilp: " << problem;
        return;
    }
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(executable(), arguments);
    started_ = process_.waitForStarted(millis(kPatience));
    EXPECT_TRUE(started_) << process_.errorString().toStdString();
    // Kept as a copy because QProcess reports 0 once the program has ended.
    pid_ = process_.processId();
}

QuilpProcess::~QuilpProcess() {
    stop();
}

QString QuilpProcess::executable() {
    // Measurements point the same tests at another build (a Release one).
    const QString other = qEnvironmentVariable("QUILP_EXECUTABLE");
    return other.isEmpty() ? binaryDir() + QStringLiteral("/host/Quilp") : other;
}

// Nothing is returned while the program still runs at the limit, -1 when it crashed or was killed,
// and its own exit code otherwise.
std::optional<int> QuilpProcess::waitForExit(std::chrono::milliseconds limit) {
    if (running() && !process_.waitForFinished(millis(limit))) {
        return std::nullopt;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void QuilpProcess::stop() {
    if (!running()) {
        return;
    }
    // Asks politely first so Quilp can shut down in order, and kills it only after the full
    // patience has passed.
    process_.terminate();
    if (!process_.waitForFinished(millis(kPatience))) {
        process_.kill();
        process_.waitForFinished(millis(kPatience));
    }
}

QStringList QuilpProcess::windows(const QString& title) const {
    return visibleWindows(title, pid_);
}

// Needs the exact number: a count of 0 waits for the windows to go away, and 1 is not met by two.
bool QuilpProcess::waitForWindows(int count, const QString& title,
                                  std::chrono::milliseconds limit) const {
    return waitUntil([&] { return windows(title).size() == count; }, limit);
}

QuilpDesktop::~QuilpDesktop() {
    // Ends the instances before the tray host, so none of them sees its tray vanish during
    // teardown.
    processes_.clear();
    stopTray();
}

QuilpProcess& QuilpDesktop::start(const QStringList& arguments) {
    processes_.push_back(std::make_unique<QuilpProcess>(environment_, arguments));
    // The reference survives later starts, because the vector holds pointers and growing it does
    // not move the processes.
    return *processes_.back();
}

int QuilpDesktop::runToEnd(const QStringList& arguments, std::chrono::milliseconds limit) {
    QuilpProcess process(environment_, arguments);
    // Yields -1 for a timeout as well as a crash. After a timeout the local object's destructor
    // stops the program.
    return process.waitForExit(limit).value_or(-1);
}

bool QuilpDesktop::startTray() {
    if (trayRunning()) {
        return true;
    }
    tray_.setProcessEnvironment(environment_);
    tray_.start(QStringLiteral("trayer"),
                {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                 QStringLiteral("--height"), QStringLiteral("24")});
    if (!tray_.waitForStarted(millis(kPatience))) {
        return false;
    }
    // trayer maps its window once it owns the tray selection.
    return waitUntil([] {
        return !runTool(
                    QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("trayer")})
                    .trimmed()
                    .isEmpty();
    });
}

// True means that no tray is left running, including when there was none to stop.
bool QuilpDesktop::stopTray() {
    if (!trayRunning()) {
        return true;
    }
    tray_.terminate();
    if (!tray_.waitForFinished(millis(kPatience))) {
        tray_.kill();
        return tray_.waitForFinished(millis(kPatience));
    }
    return true;
}

}  // namespace quilp::test
