// The note window's part of the desktop controller.
#include "shell/desktop.h"

#include "shell/window_facility.h"

#include <QApplication>
#include <QCoroTimer>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace quilp {

namespace {

// Long enough for a deactivation caused by the window's own hide-and-show, as the note window
// opens, to be followed by its activation.
constexpr std::chrono::milliseconds kNoteBlurDelay{80};

}  // namespace

QCoro::Task<> DesktopController::noteBlurRule() {
    QPointer<DesktopController> self(this);
    co_await QCoro::sleepFor(kNoteBlurDelay);
    if (!self) {
        co_return;
    }
    bool away = false;
    {
        // Waits for a window operation under way (the note window opening) to finish.
        auto guard = co_await windowLock_.acquire();
        WindowFacility* window = facilities_.window;
        // Qt makes the newly active window current before it reports the old one's
        // deactivation: a history or confirmation dialog of the note window is still this
        // application's, another program is not.
        away = noteMode_ && window->isVisible() && !window->isFocused() &&
               QApplication::activeWindow() == nullptr;
    }
    if (away) {
        co_await closeNote();
    }
}

}  // namespace quilp
