/*
 * Starts from the null keyboard backend and replaces only its hotkeys with a PortalHotkeys.
 */
#include "host/wayland/desktop_shortcuts.h"

#include "host/wayland/portal_hotkeys.h"

namespace quilp::host {

KeyboardBackend desktopShortcutsBackend() {
    KeyboardBackend backend = nullKeyboardBackend();
    backend.hotkeys = std::make_unique<PortalHotkeys>();
    return backend;
}

}  // namespace quilp::host
