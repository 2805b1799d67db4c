#pragma once

#include "host/keyboard_backend.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace quilp::host::x11 {

class KeyboardMap;

// Hotkeys as passive key grabs on the root window. A combination another client already grabbed
// is refused by the server (BadAccess), which is how a conflict shows.
class XcbGlobalHotkeys final : public GlobalHotkeys, public QAbstractNativeEventFilter {
public:
    XcbGlobalHotkeys(xcb_connection_t* connection, xcb_window_t root,
                     std::shared_ptr<KeyboardMap> keyboard);
    ~XcbGlobalHotkeys() override;

    void setHandler(Handler handler) override;
    bool registerHotkey(int id, int modifiers, int virtualKey) override;
    void unregisterHotkey(int id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        int id = 0;
        std::uint16_t mask = 0;
        std::vector<xcb_keycode_t> keycodes;
        bool held = false;
        xcb_timestamp_t releasedAt = 0;
    };

    void ungrab(const Grab& grab);
    bool onKey(const xcb_key_press_event_t& event, bool press);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::shared_ptr<KeyboardMap> keyboard_;
    Handler handler_;
    std::vector<Grab> grabs_;
};

}  // namespace quilp::host::x11
