// The note window's part of the desktop controller.
#include "desktop/desktop.h"

#include <QGuiApplication>

namespace quilp {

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

}  // namespace quilp
