/*
 * Tells whether translucent windows will blend with what is behind them, by asking the X server if
 * the compositing manager's selection has an owner.
 */
#include "host/screen_composition.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace quilp::host {

// A compositing manager owns the selection _NET_WM_CM_S<screen>.
bool screenComposites() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return true;  // other platforms always blend
    }
    static constexpr char kSelection[] = "_NET_WM_CM_S0";
    // The 0 lets the server create a missing atom, so without a compositor the lookup still
    // succeeds and the owner query reports none.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof(kSelection) - 1, kSelection), nullptr);
    if (!atom) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool composites = owner && owner->owner != XCB_NONE;
    // Either reply may be null after a failed request, which free() accepts.
    std::free(owner);
    std::free(atom);
    return composites;
}

}  // namespace quilp::host
