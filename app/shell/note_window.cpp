// The note window's part of the desktop controller.
#include "shell/desktop.h"

#include <QGuiApplication>

namespace quilp {

bool DesktopController::focusLeftApplication() {
    // Qt makes the newly focused window current before it reports the old one's loss: a
    // history or confirmation dialog of the note window is still this application's, another
    // program's window is not.
    return QGuiApplication::focusWindow() == nullptr;
}

}  // namespace quilp
