/*
 * Picks the keyboard backend when the program runs, by the Qt platform in use: desktop shortcuts
 * on Wayland, the XCB classes on X11, and the null backend where Qt offers no X connection.
 */
#include "host/keyboard_backend.h"
#include "host/wayland/desktop_shortcuts.h"

#include "host/x11/global_hotkeys.h"
#include "host/x11/key_state.h"
#include "host/x11/keyboard_map.h"
#include "host/x11/modifier_watch.h"

#include <QGuiApplication>

namespace quilp::host {

KeyboardBackend createKeyboardBackend() {
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        return desktopShortcutsBackend();
    }
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return nullKeyboardBackend();  // not on X (offscreen or another platform plug-in)
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The hotkeys and the key state share one map, which lives until the last of them is gone.
    auto keyboard = std::make_shared<x11::KeyboardMap>(connection);
    return {std::make_unique<x11::XcbGlobalHotkeys>(connection, root, keyboard),
            std::make_unique<x11::XcbKeyState>(connection, keyboard),
            x11::XkbModifierWatch::create(connection)};
}

}  // namespace quilp::host
