#pragma once

#include "support/temp_folder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quilp::test {

// A private X display of its own with a window manager (openbox), a compositor (picom) and,
// when asked, a tray (trayer), plus private APPDATA, HOME and XDG folders. Every program the
// test starts runs on it; everything is stopped when the session ends.
class DesktopSession {
public:
    struct Options {
        bool tray = true;
        QSize screen{1920, 1080};
    };

    explicit DesktopSession(Options options);
    ~DesktopSession();

    // False (with the reason) when a needed program is missing or did not come up.
    bool ready() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    const QProcessEnvironment& environment() const { return environment_; }
    QString home() const { return folder_.path(); }
    QString databasePath() const;
    QString tempFolder() const;

    // Starts a program on the display; it is stopped with the session.
    QProcess& start(const QString& program, const QStringList& arguments = {});
    // Runs a helper program (xdotool, sqlite3, import, xclip) to its end; its standard output.
    QString run(const QString& program, const QStringList& arguments,
                const QByteArray& input = {}) const;
    QString xdotool(const QStringList& arguments) const;

    // Visible windows titled exactly `title`.
    QStringList windows(const QString& title) const;
    QString activeWindowName() const;
    // Visible windows with exactly this geometry (a full-screen overlay, for instance).
    QStringList windowsAt(const QRect& geometry) const;
    // The window's outer geometry on the screen, from xdotool.
    QRect geometry(const QString& window) const;
    // Saves a picture of the whole screen.
    void screenshot(const QString& path) const;

private:
    TempFolder folder_;
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    QString error_;
};

// Polls every 20 ms until the condition holds or the limit passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace quilp::test
