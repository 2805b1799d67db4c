/*
 * Maps a Windows virtual-key code to the X keysyms that can produce it. Digits, letters, keypad
 * digits and function keys form runs in both numberings and are computed by offset; the remaining
 * codes come from a table. The ranges are tested first, so a table entry inside one of them would
 * not be reached.
 */
#include "host/x11/virtual_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace quilp::host::x11 {

namespace {

// One table row. A generic code such as 0x10 carries the left and right keysym, while 0xA0 and
// 0xA1 name one side each. The search stops at the first match, so a second row for the same code
// would have no effect.
struct Named {
    int virtualKey;
    std::uint32_t first;
    std::uint32_t second;  // 0 when the code names one key
};

// Codes outside the letter, digit, keypad and function-key ranges.
constexpr std::array kNamedKeys = {
    Named{0x08, XK_BackSpace, 0},
    Named{0x09, XK_Tab, 0},
    Named{0x0C, XK_KP_Begin, 0},
    Named{0x0D, XK_Return, XK_KP_Enter},
    Named{0x10, XK_Shift_L, XK_Shift_R},
    Named{0x11, XK_Control_L, XK_Control_R},
    Named{0x12, XK_Alt_L, XK_Alt_R},
    Named{0x13, XK_Pause, 0},
    Named{0x14, XK_Caps_Lock, 0},
    Named{0x1B, XK_Escape, 0},
    Named{0x20, XK_space, 0},
    Named{0x21, XK_Prior, 0},
    Named{0x22, XK_Next, 0},
    Named{0x23, XK_End, 0},
    Named{0x24, XK_Home, 0},
    Named{0x25, XK_Left, 0},
    Named{0x26, XK_Up, 0},
    Named{0x27, XK_Right, 0},
    Named{0x28, XK_Down, 0},
    Named{0x29, XK_Select, 0},
    Named{0x2A, XK_Print, 0},
    Named{0x2B, XK_Execute, 0},
    Named{0x2C, XK_Print, 0},
    Named{0x2D, XK_Insert, 0},
    Named{0x2E, XK_Delete, 0},
    Named{0x2F, XK_Help, 0},
    Named{0x5B, XK_Super_L, 0},
    Named{0x5C, XK_Super_R, 0},
    Named{0x5D, XK_Menu, 0},
    Named{0x6A, XK_KP_Multiply, 0},
    Named{0x6B, XK_KP_Add, 0},
    Named{0x6C, XK_KP_Separator, 0},
    Named{0x6D, XK_KP_Subtract, 0},
    Named{0x6E, XK_KP_Decimal, 0},
    Named{0x6F, XK_KP_Divide, 0},
    Named{0x90, XK_Num_Lock, 0},
    Named{0x91, XK_Scroll_Lock, 0},
    Named{0xA0, XK_Shift_L, 0},
    Named{0xA1, XK_Shift_R, 0},
    Named{0xA2, XK_Control_L, 0},
    Named{0xA3, XK_Control_R, 0},
    Named{0xA4, XK_Alt_L, 0},
    Named{0xA5, XK_Alt_R, 0},
    Named{0xA6, XF86XK_Back, 0},
    Named{0xA7, XF86XK_Forward, 0},
    Named{0xA8, XF86XK_Refresh, 0},
    Named{0xA9, XF86XK_Stop, 0},
    Named{0xAA, XF86XK_Search, 0},
    Named{0xAB, XF86XK_Favorites, 0},
    Named{0xAC, XF86XK_HomePage, 0},
    Named{0xAD, XF86XK_AudioMute, 0},
    Named{0xAE, XF86XK_AudioLowerVolume, 0},
    Named{0xAF, XF86XK_AudioRaiseVolume, 0},
    Named{0xB0, XF86XK_AudioNext, 0},
    Named{0xB1, XF86XK_AudioPrev, 0},
    Named{0xB2, XF86XK_AudioStop, 0},
    Named{0xB3, XF86XK_AudioPlay, 0},
    Named{0xB4, XF86XK_Mail, 0},
    Named{0xBA, XK_semicolon, 0},
    Named{0xBB, XK_equal, 0},
    Named{0xBC, XK_comma, 0},
    Named{0xBD, XK_minus, 0},
    Named{0xBE, XK_period, 0},
    Named{0xBF, XK_slash, 0},
    Named{0xC0, XK_grave, 0},
    Named{0xDB, XK_bracketleft, 0},
    Named{0xDC, XK_backslash, 0},
    Named{0xDD, XK_bracketright, 0},
    Named{0xDE, XK_apostrophe, 0},
    Named{0xE2, XK_less, 0},
};

}  // namespace

// Expects letters in upper case: 'a' is 0x61, which falls in the keypad range and would come back
// as keypad 1.
std::vector<std::uint32_t> keysymsForVirtualKey(int virtualKey) {
    if (virtualKey >= '0' && virtualKey <= '9') {
        return {static_cast<std::uint32_t>(XK_0 + (virtualKey - '0'))};
    }
    // Letters: the unshifted keysym, which is what the keyboard map lists first.
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        // 'C' is two past 'A', which gives XK_c.
        return {static_cast<std::uint32_t>(XK_a + (virtualKey - 'A'))};
    }
    // Keypad digits: 0x65 gives XK_KP_5. These are the keysyms of the keypad with Num Lock on,
    // distinct from XK_0 to XK_9.
    if (virtualKey >= 0x60 && virtualKey <= 0x69) {
        return {static_cast<std::uint32_t>(XK_KP_0 + (virtualKey - 0x60))};
    }
    // F1 to F24: 0x7B is 11 past 0x70 and gives XK_F12; the upper bound 0x87 is 23 past it and
    // gives XK_F24.
    if (virtualKey >= 0x70 && virtualKey <= 0x87) {
        return {static_cast<std::uint32_t>(XK_F1 + (virtualKey - 0x70))};
    }
    for (const Named& named : kNamedKeys) {
        if (named.virtualKey == virtualKey) {
            // 0 marks an unused second slot and must not be returned as a keysym.
            if (named.second == 0) {
                return {named.first};
            }
            return {named.first, named.second};
        }
    }
    return {};
}

}  // namespace quilp::host::x11
