#pragma once

#include "desktop_watch.h"

#include "support/quilp_process.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace quilp::test {

inline const QString kNoteTitle = QStringLiteral("Quilp · 记事本");
inline const QString kPinTitle = QStringLiteral("Quilp · 钉住截图");

// The states a user opens a window flow from.
enum class StartState { Hidden, Normal, QuickBar, NoteWindow, Minimized };
const char* stateName(StartState state);

// The real Quilp on the suite's desktop with the notepad, screenshot and translation modules on
// and its hotkeys registered, and the ways a user moves it between window states.
class ModuleSession {
public:
    ModuleSession() = default;
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Starts the tray when asked, then Quilp; ready once its hotkeys answer.
    ::testing::AssertionResult start(bool tray);
    // Moves the window into the state, from the normal window.
    ::testing::AssertionResult enter(StartState state);

    QuilpDesktop& desktop() { return desktop_; }
    DesktopWatch& watch() { return watch_; }
    QuilpProcess& quilp() { return *quilp_; }
    QString database() const { return desktop_.profile().database(); }

    // Presses the keys (xdotool names) with the modifiers held by nobody else.
    void key(const QString& combo) const;
    void type(const QString& text, int delayMillis = 12) const;
    // The first column of the query's first row, "" when there is none.
    QString sql(const QString& query) const;
    bool waitForSql(const QString& query, const QString& value,
                    std::chrono::milliseconds limit = kPatience) const;
    // The usage count under the name, 0 when none is stored.
    int usage(const QString& name) const;

    bool noteWindowShown() const { return !quilp_->windows(kNoteTitle).isEmpty(); }
    // Waits until the note window is the window with the keyboard focus.
    bool waitForFocusedNoteWindow(std::chrono::milliseconds limit = kPatience) const;
    // The shown window of Quilp with this title, "" when there is none.
    QString window(const QString& title) const;

    // What the desktop looks like now, for a failure message: the main window's mode, place and
    // activity, the focused window, Quilp's shown windows and the newest records. A picture of
    // the screen is kept as well when QUILP_SCREENSHOTS names a folder.
    std::string describe(const QString& pictureName = QString());

private:
    QuilpDesktop desktop_;
    DesktopWatch watch_;
    QuilpProcess* quilp_ = nullptr;
};

// Where the first card's "钉住图片" button is on the normal window (its client area on the root
// window). Read off the card's layout: a changed layout makes a test fail, never pass by chance,
// since the pin window must then appear. Without a tray a status line sits above the cards.
QPoint firstCardPinButton(const QRect& mainWindow, bool tray);

// True when the condition holds for the whole period (for "nothing happens" checks).
bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds period);

// A picture of the whole screen, kept for looking at when the variable QUILP_SCREENSHOTS names a
// folder; nothing otherwise.
void keepScreenshot(const QString& name);

}  // namespace quilp::test
