#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <vector>

struct _XCBKeySymbols;

namespace quilp::host::x11 {

// Translates Windows key codes and modifier bits into this X server's keycodes and masks.
class KeyboardMap {
public:
    explicit KeyboardMap(xcb_connection_t* connection);
    ~KeyboardMap();
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    // Cached: the key state asks for the same few keys every poll.
    const std::vector<xcb_keycode_t>& keycodes(int virtualKey) const;
    // 1 Alt, 2 Ctrl, 4 Shift, 8 Win.
    std::uint16_t modifierMask(int windowsModifiers) const;
    // The lock modifiers a grab must tolerate: none, Caps Lock, Num Lock and both.
    std::vector<std::uint16_t> lockVariants() const;
    // The state bits that take part in a hotkey (locks and mouse buttons do not).
    std::uint16_t significantMask() const;

    void refresh(xcb_mapping_notify_event_t* event);

private:
    void readModifierMapping();

    xcb_connection_t* connection_;
    _XCBKeySymbols* symbols_;
    mutable std::map<int, std::vector<xcb_keycode_t>> keycodes_;
    std::uint16_t alt_ = XCB_MOD_MASK_1;
    std::uint16_t super_ = XCB_MOD_MASK_4;
    std::uint16_t numLock_ = XCB_MOD_MASK_2;
};

}  // namespace quilp::host::x11
