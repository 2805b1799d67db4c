#pragma once

#include "host/keyboard_backend.h"

namespace quilp::host {

// The keyboard on a Wayland session, where no client may grab keys or read them while another
// window has the focus: the desktop's own shortcuts run Quilp's remote commands instead (the
// settings show each command), so a registration is taken as bound there, never as a conflict.
// Where the desktop portal offers global shortcuts the set goes there as well (PortalHotkeys).
// No key state, so the shortcut hint stays off.
KeyboardBackend desktopShortcutsBackend();

}  // namespace quilp::host
