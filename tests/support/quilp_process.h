#pragma once

#include "support/private_profile.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Whole-program runs: the real Quilp executable on the test's display, in private user folders.
namespace quilp::test {

// How long a wait lasts before it fails: generous, because the suite runs two tests at once on a
// small shared machine. A wait ends as soon as its condition holds.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

// Checks the condition until it holds or the limit passes, running this thread's event loop in
// between (so process ends, replies and window events arrive). The one polling helper.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience);

// Standard output of a helper program (sqlite3, xdotool, xclip …) run to its end with the given
// input; an empty string when it failed.
QString runTool(const QString& program, const QStringList& arguments,
                const QByteArray& input = QByteArray());

// What a user and other programs do on the display: keys typed (xdotool names, "alt+shift+c"),
// the focused window's title, the clipboard as another program offers and reads it (xclip; the
// offering xclip stays behind as the clipboard's owner).
void pressKeys(const QString& keys);
void typeText(const QString& text, int delayMillis = 12);
QString focusedWindowTitle();
void copyToClipboard(const QByteArray& bytes, const QString& type = QString());
QString clipboardText();

// Ids of the visible top-level windows of this display whose title is exactly `title`, of one
// process when `pid` is given.
QStringList visibleWindows(const QString& title, std::optional<qint64> pid = std::nullopt);
// Root position of the first viewable window called "Quilp" of the given size class: a tray icon
// is the small one inside the tray host, the main window the large one.
std::optional<QRect> quilpWindow(bool trayIcon);
// Moves the pointer there and clicks the button (1 left, 3 right).
void click(QPoint at, int button);
// Where a window is on the root window, none when it is not viewable.
std::optional<QRect> windowGeometry(const QString& id);
bool waitForWindow(const QString& title, std::optional<qint64> pid = std::nullopt,
                   std::chrono::milliseconds limit = kPatience);

// First column of every row the query returns from the database file, read with a connection of
// its own; none while the file is missing or still being created.
QStringList databaseRows(const QString& database, const QString& sql);
// Waits until the query returns the row.
bool waitForRow(const QString& database, const QString& sql, const QString& row,
                std::chrono::milliseconds limit = kPatience);

// The single-instance socket a main process of this profile listens on once it runs.
QString instanceSocket(const PrivateProfile& profile, bool testMode);

// One started Quilp executable; ended (terminated, then killed) when destroyed.
class QuilpProcess {
public:
    QuilpProcess(const QProcessEnvironment& environment, const QStringList& arguments);
    QuilpProcess(const QuilpProcess&) = delete;
    QuilpProcess& operator=(const QuilpProcess&) = delete;
    ~QuilpProcess();

    bool started() const { return started_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    qint64 pid() const { return pid_; }

    // The exit code once the process has ended by itself within the limit; -1 after a crash;
    // none when it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = kPatience);
    // Ends the process: terminate, then kill when it does not end.
    void stop();

    // Its visible windows titled "Quilp" (or the given title).
    QStringList windows(const QString& title = QStringLiteral("Quilp")) const;
    bool waitForWindows(int count, const QString& title = QStringLiteral("Quilp"),
                        std::chrono::milliseconds limit = kPatience) const;

    static QString executable();

private:
    QProcess process_;
    qint64 pid_ = 0;
    bool started_ = false;
};

// A desktop session for one test: a private profile, the Quilp processes started in it and an
// optional tray host (trayer). Every process ends with the fixture.
class QuilpDesktop {
public:
    QuilpDesktop() = default;
    QuilpDesktop(const QuilpDesktop&) = delete;
    QuilpDesktop& operator=(const QuilpDesktop&) = delete;
    ~QuilpDesktop();

    PrivateProfile& profile() { return profile_; }
    const PrivateProfile& profile() const { return profile_; }
    // The environment every process of this desktop gets; extra variables may be added.
    QProcessEnvironment& environment() { return environment_; }

    // Starts Quilp with the arguments; the process lives as long as the desktop.
    QuilpProcess& start(const QStringList& arguments = {});
    // Starts Quilp and waits for its end: the exit code, -1 after a crash or when it did not end.
    int runToEnd(const QStringList& arguments, std::chrono::milliseconds limit = kPatience);

    // The tray host docked along the top edge; true once it has its window.
    bool startTray();
    // Ends the tray host; true once it has gone.
    bool stopTray();
    bool trayRunning() const { return tray_.state() != QProcess::NotRunning; }

private:
    PrivateProfile profile_;
    QProcessEnvironment environment_ = profile_.environment();
    std::vector<std::unique_ptr<QuilpProcess>> processes_;
    QProcess tray_;
};

}  // namespace quilp::test
