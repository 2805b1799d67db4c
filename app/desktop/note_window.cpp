// The note window's part of the desktop controller.
#include "desktop/desktop.h"

#include "desktop/window_facility.h"

#include <QCoroTimer>
#include <QGuiApplication>
#include <QPointer>

#include <chrono>

namespace quilp {

namespace {

using namespace std::chrono_literals;

const QSize kNoteMinimum(520, 420);
const QSize kNoteSize(820, 620);

}  // namespace

bool DesktopController::focusLeftApplication() {
    // Qt makes the newly focused window current before it reports the old one's loss: a
    // history or confirmation dialog of the note window is still this application's, another
    // program's window is not.
    return QGuiApplication::focusWindow() == nullptr;
}

void DesktopController::onWindowFocusLeft() {
    // The widgets' activation can miss a loss after the window was hidden and shown again for
    // the note window; the window system's focus does not. A focus that comes back within the
    // rule's settle time (a dialog of ours closing) keeps the note open.
    if (noteMode_) {
        start([this] { return blurRule(); });
    }
}

QCoro::Task<> DesktopController::openNoteWindow() {
    const WindowTurn turn = co_await windowTurn();
    if (!turn || noteMode_) {
        co_return;
    }
    WindowFacility* window = facilities_.window;
    note_ = NoteRestore{window->bounds(), window->isVisible(), quickMode_};
    std::exception_ptr failure;
    try {
        co_await hideWindow();
        if (turn && quickMode_) {
            co_await setMode(false);
        }
        if (!turn) {
            co_return;
        }
        noteMode_ = true;
        notify();
        // Let the page build the notepad before the window shows it.
        co_await QCoro::sleepFor(0ms);
        if (!turn) {
            co_return;
        }
        window->setTitle(QStringLiteral("Quilp · 记事本"));
        window->setMinimumSize(kNoteMinimum);
        window->setSize(kNoteSize);
        window->center();
        window->setAlwaysOnTop(true);
        co_await showWindow();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!turn) {
        co_return;
    }
    if (failure) {
        noteMode_ = false;
        notify();
        try {
            co_await restoreFromNote(true);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> DesktopController::closeNoteWindow() {
    const WindowTurn turn = co_await windowTurn();
    if (!turn || !noteMode_) {
        co_return;
    }
    noteMode_ = false;
    // Without a tray hiding minimises, and a frame changed on a minimised window is written as
    // for a new one, which the window manager takes for a restore: the previous frame goes back
    // first, and restoring minimises it.
    if (trayReady_) {
        co_await hideWindow();
        if (!turn) {
            co_return;
        }
    }
    co_await restoreFromNote(false);
    if (turn) {
        notify();
    }
}

QCoro::Task<> DesktopController::restoreFromNote(bool showPrevious) {
    QPointer<DesktopController> self(this);
    WindowFacility* window = facilities_.window;
    window->setTitle(QStringLiteral("Quilp"));
    window->setAlwaysOnTop(false);
    window->setMinimumSize(kNormalMinimumSize);
    if (note_.quick) {
        // Back to the quick bar without taking the note window's box as the normal bounds.
        const std::optional<QRect> normal = normalBounds_;
        co_await setMode(true);
        if (!self) {
            co_return;
        }
        normalBounds_ = normal;
    } else if (note_.bounds) {
        window->setBounds(*note_.bounds);
    }
    if (showPrevious && note_.visible) {
        window->showInactive();
    } else {
        co_await hideWindow();
    }
}

QCoro::Task<> DesktopController::closeNote() {
    if (callbacks_.closeNote) {
        co_await callbacks_.closeNote();
    }
}

}  // namespace quilp
