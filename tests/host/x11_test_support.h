#pragma once

#include "support/quilp_process.h"

#include <QGuiApplication>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace quilp::test {

// What a window manager sends when the user clicks a window's close button.
inline void requestClose(xcb_window_t window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Closes the first of the windows the way a window manager does, again while any is left: a close
// that arrives before the program has set up its close handling may be undone by its first show.
inline bool closeUntilGone(const std::function<QStringList()>& windows) {
    return waitUntil([&] {
        const QStringList ids = windows();
        if (ids.isEmpty()) {
            return true;
        }
        requestClose(xcb_window_t(ids.first().toUInt()));
        return waitUntil([&] { return windows().isEmpty(); }, std::chrono::seconds(5));
    });
}

}  // namespace quilp::test
