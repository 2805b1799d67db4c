/*
 * Keeps a snapshot of the keys that are down and answers queries from it. isDown does not ask the
 * server, so update must run first; before that every key reads as up.
 */
#include "host/x11/key_state.h"

#include "host/x11/keyboard_map.h"

#include <algorithm>
#include <cstdlib>

namespace quilp::host::x11 {

XcbKeyState::XcbKeyState(xcb_connection_t* connection, std::shared_ptr<KeyboardMap> keyboard)
    : connection_(connection), keyboard_(std::move(keyboard)) {}

void XcbKeyState::update() {
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr);
    if (!reply) {
        keys_.fill(0);  // a lost connection reads as no key down
        return;
    }
    std::copy(std::begin(reply->keys), std::end(reply->keys), keys_.begin());
    std::free(reply);
}

bool XcbKeyState::isDown(int virtualKey) const {
    for (xcb_keycode_t code : keyboard_->keycodes(virtualKey)) {
        // Each keycode has one bit: keycode 38 is bit 6 of byte 4.
        if (keys_[code / 8] & (1U << (code % 8))) {
            return true;
        }
    }
    return false;
}

}  // namespace quilp::host::x11
