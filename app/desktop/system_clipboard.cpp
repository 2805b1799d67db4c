/*
 * Chooses the session's clipboard: on Wayland the data-control one if it opens, otherwise Qt's.
 * QGuiApplication must already exist, since platform name and clipboard come from it.
 */
#include "desktop/clipboard.h"
#include "desktop/data_control_clipboard.h"

#include <QGuiApplication>

namespace quilp {

std::unique_ptr<Clipboard> openSystemClipboard() {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        if (std::unique_ptr<DataControlClipboard> clipboard = DataControlClipboard::open()) {
            return clipboard;
        }
    }
    return std::make_unique<QtClipboard>(QGuiApplication::clipboard());
}

}  // namespace quilp
