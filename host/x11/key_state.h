#pragma once

#include "host/keyboard_backend.h"

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <memory>

namespace quilp::host::x11 {

class KeyboardMap;

// The physical key state of the X server's keyboard (xcb_query_keymap, one round trip per update).
class XcbKeyState final : public KeyState {
public:
    XcbKeyState(xcb_connection_t* connection, std::shared_ptr<KeyboardMap> keyboard);

    void update() override;
    bool isDown(int virtualKey) const override;

private:
    xcb_connection_t* connection_;
    std::shared_ptr<KeyboardMap> keyboard_;
    std::array<std::uint8_t, 32> keys_{};
};

}  // namespace quilp::host::x11
