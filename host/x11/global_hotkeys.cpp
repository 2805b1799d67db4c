/*
 * Grabs key combinations on the root window and calls one handler with the id of the combination
 * pressed. Registration turns a combination into keycodes and a modifier mask through the shared
 * keyboard map, then grabs it in full or not at all. Key events arrive through Qt's native event
 * filter, where they are matched with the stored grabs and auto-repeat is dropped. The same filter
 * passes mapping changes on to the keyboard map.
 */
#include "host/x11/global_hotkeys.h"

#include "host/x11/keyboard_map.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

namespace quilp::host::x11 {

XcbGlobalHotkeys::XcbGlobalHotkeys(xcb_connection_t* connection, xcb_window_t root,
                                   std::shared_ptr<KeyboardMap> keyboard)
    : connection_(connection), root_(root), keyboard_(std::move(keyboard)) {
    // The application object must already exist, since instance() is used without a test.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XcbGlobalHotkeys::~XcbGlobalHotkeys() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        return;  // the connection went with the application, and the grabs with it
    }
    application->removeNativeEventFilter(this);
    for (const Grab& grab : grabs_) {
        ungrab(grab);
    }
    // xcb buffers requests, so without a flush the releases could stay unsent.
    xcb_flush(connection_);
}

void XcbGlobalHotkeys::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

bool XcbGlobalHotkeys::registerHotkey(int id, int modifiers, int virtualKey) {
    // The old grab for this id goes first, so if the new combination is refused the id is left
    // with no hotkey.
    unregisterHotkey(id);
    Grab grab;
    grab.id = id;
    grab.mask = keyboard_->modifierMask(modifiers);
    grab.keycodes = keyboard_->keycodes(virtualKey);
    if (grab.keycodes.empty()) {
        return false;  // this keyboard has no such key
    }

    // Every lock variant is grabbed, or Caps Lock / Num Lock would silently disable the hotkey.
    struct Attempt {
        xcb_keycode_t keycode;
        std::uint16_t mask;
        xcb_void_cookie_t cookie;
    };
    // All requests are sent before the first answer is awaited, which saves a round trip for each.
    // Two keycodes with four lock variants make eight attempts.
    std::vector<Attempt> attempts;
    for (xcb_keycode_t keycode : grab.keycodes) {
        for (std::uint16_t lock : keyboard_->lockVariants()) {
            const auto mask = static_cast<std::uint16_t>(grab.mask | lock);
            // Not owner-events: the combination is ours even while one of our windows has focus.
            attempts.push_back({keycode, mask,
                                xcb_grab_key_checked(connection_, 0, root_, mask, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    bool granted = true;
    // Pointers into attempts stay valid because the vector no longer grows.
    std::vector<const Attempt*> held;
    for (const Attempt& attempt : attempts) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, attempt.cookie)) {
            granted = false;
            std::free(error);
        } else {
            held.push_back(&attempt);
        }
    }
    // One refusal undoes the rest; otherwise the hotkey would work under some lock states and not
    // under others.
    if (!granted) {
        for (const Attempt* attempt : held) {
            xcb_ungrab_key(connection_, attempt->keycode, root_, attempt->mask);
        }
        xcb_flush(connection_);
        return false;
    }
    grabs_.push_back(std::move(grab));
    return true;
}

void XcbGlobalHotkeys::unregisterHotkey(int id) {
    // An id occurs at most once, because registerHotkey removes the old grab before adding one.
    const auto found =
        std::find_if(grabs_.begin(), grabs_.end(), [id](const Grab& g) { return g.id == id; });
    if (found == grabs_.end()) {
        return;
    }
    ungrab(*found);
    grabs_.erase(found);
    xcb_flush(connection_);
}

// Mirrors the loops of registerHotkey. It does not flush, so callers can release several grabs and
// flush once.
void XcbGlobalHotkeys::ungrab(const Grab& grab) {
    for (xcb_keycode_t keycode : grab.keycodes) {
        for (std::uint16_t lock : keyboard_->lockVariants()) {
            xcb_ungrab_key(connection_, keycode, root_,
                           static_cast<std::uint16_t>(grab.mask | lock));
        }
    }
}

bool XcbGlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The high bit marks events sent by another client; it is masked off so that the type still
    // matches.
    switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS:
            return onKey(*reinterpret_cast<xcb_key_press_event_t*>(event), true);
        case XCB_KEY_RELEASE:
            return onKey(*reinterpret_cast<xcb_key_press_event_t*>(event), false);
        case XCB_MAPPING_NOTIFY:
            keyboard_->refresh(reinterpret_cast<xcb_mapping_notify_event_t*>(event));
            return false;  // the toolkit needs it too
        default:
            return false;
    }
}

// Auto-repeat arrives either as further presses (detectable auto-repeat) or as release/press
// pairs with one timestamp; neither fires again, as with MOD_NOREPEAT.
bool XcbGlobalHotkeys::onKey(const xcb_key_press_event_t& event, bool press) {
    // The grabs report to the root window, so key events for other windows are left to the
    // toolkit.
    if (event.event != root_) {
        return false;
    }
    // Lock and mouse button bits are removed to allow an exact comparison: Control with Caps Lock
    // is 0x06 and becomes 0x04.
    const auto state = static_cast<std::uint16_t>(event.state & keyboard_->significantMask());
    for (Grab& grab : grabs_) {
        if (std::find(grab.keycodes.begin(), grab.keycodes.end(), event.detail) ==
            grab.keycodes.end()) {
            continue;
        }
        // Modifiers are not compared on release, because the user may let go of Control before the
        // key. The loop goes on so that each grab sharing this keycode is released.
        if (!press) {
            if (grab.held) {
                grab.held = false;
                grab.releasedAt = event.time;
            }
            continue;
        }
        if (state != grab.mask) {
            continue;
        }
        // After a release at time 5000, a press at 5000 is a repeat and one at 5040 fires. Zero
        // means not released yet.
        const bool repeat = grab.held || (grab.releasedAt != 0 && event.time == grab.releasedAt);
        grab.held = true;
        if (!repeat && handler_) {
            // The handler may register or remove hotkeys, which can move the elements of grabs_,
            // so grab is not used after this call.
            handler_(grab.id);
        }
        return true;
    }
    return false;
}

}  // namespace quilp::host::x11
