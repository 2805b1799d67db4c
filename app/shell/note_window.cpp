// The note window's part of the desktop controller.
#include "shell/desktop.h"

#include <QApplication>

namespace quilp {

bool DesktopController::focusLeftApplication() {
    // Qt makes the newly active window current before it reports the old one's deactivation:
    // a history or confirmation dialog of the note window is still this application's, another
    // program's window is not.
    return QApplication::activeWindow() == nullptr;
}

}  // namespace quilp
