/*
 * Translates virtual keys and modifier flags into keycodes and modifier bits of the current X
 * keyboard mapping. Keycodes are looked up on first use and cached, while modifier bits are read
 * at construction. refresh must follow a mapping change, or both would describe the old keyboard.
 */
#include "host/x11/keyboard_map.h"

#include "host/x11/virtual_keys.h"

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace quilp::host::x11 {

namespace {

template <typename T>
struct FreeDeleter {
    // xcb allocates its replies with malloc, so they need free and not delete.
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbPointer = std::unique_ptr<T, FreeDeleter<T>>;

}  // namespace

KeyboardMap::KeyboardMap(xcb_connection_t* connection)
    : connection_(connection), symbols_(xcb_key_symbols_alloc(connection)) {
    // Needs symbols_ to be allocated already, since it looks up keysyms there.
    readModifierMapping();
}

KeyboardMap::~KeyboardMap() {
    xcb_key_symbols_free(symbols_);
}

const std::vector<xcb_keycode_t>& KeyboardMap::keycodes(int virtualKey) const {
    const auto cached = keycodes_.find(virtualKey);
    if (cached != keycodes_.end()) {
        return cached->second;
    }
    // The cache entry is made before the search, so a key this keyboard lacks is remembered as
    // empty. The returned reference ends when refresh clears the cache.
    std::vector<xcb_keycode_t>& result = keycodes_[virtualKey];
    for (std::uint32_t keysym : keysymsForVirtualKey(virtualKey)) {
        XcbPointer<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols_, keysym));
        for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) {
            bool known = false;
            for (xcb_keycode_t existing : result) {
                // Several keysyms can lie on one keycode; without this test a hotkey would grab
                // the same key twice.
                known = known || existing == *code;
            }
            if (!known) {
                result.push_back(*code);
            }
        }
    }
    return result;
}

std::uint16_t KeyboardMap::modifierMask(int windowsModifiers) const {
    std::uint16_t mask = 0;
    // Flags combine and bits above 8 are ignored. With Alt on Mod1, 3 gives 0x08 | 0x04 = 0x0C.
    if (windowsModifiers & 1) {
        mask |= alt_;
    }
    if (windowsModifiers & 2) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (windowsModifiers & 4) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (windowsModifiers & 8) {
        mask |= super_;
    }
    return mask;
}

std::vector<std::uint16_t> KeyboardMap::lockVariants() const {
    const auto lock = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK);
    // With Num Lock on Mod2 these are 0, 0x02, 0x10 and 0x12.
    return {0, lock, numLock_, static_cast<std::uint16_t>(lock | numLock_)};
}

std::uint16_t KeyboardMap::significantMask() const {
    // The eight modifier bits; the mouse button bits above them drop out. With Num Lock on Mod2
    // the result is 0xED.
    constexpr std::uint16_t kAllModifiers = 0xFF;
    return static_cast<std::uint16_t>(kAllModifiers & ~(XCB_MOD_MASK_LOCK | numLock_));
}

void KeyboardMap::refresh(xcb_mapping_notify_event_t* event) {
    // The symbol table is refreshed first because readModifierMapping reads keysyms from it.
    xcb_refresh_keyboard_mapping(symbols_, event);
    keycodes_.clear();
    if (event->request == XCB_MAPPING_MODIFIER || event->request == XCB_MAPPING_KEYBOARD) {
        readModifierMapping();
    }
}

// Alt, Super and Num Lock sit on whichever of Mod1–Mod5 the keyboard layout puts them.
void KeyboardMap::readModifierMapping() {
    XcbPointer<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(
        connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!reply) {
        // Without a reply the masks keep their values.
        return;
    }
    const int perModifier = reply->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    std::uint16_t alt = 0;
    std::uint16_t super = 0;
    std::uint16_t numLock = 0;
    // Indexes 3 to 7 are Mod1 to Mod5; Shift, Lock and Control have fixed bits. The table is flat:
    // with four keycodes per modifier, Mod1 starts at index 12.
    for (int modifier = 3; modifier < 8; ++modifier) {
        const auto bit = static_cast<std::uint16_t>(1U << modifier);
        for (int k = 0; k < perModifier; ++k) {
            const xcb_keycode_t code = codes[modifier * perModifier + k];
            if (code == 0) {
                continue;
            }
            for (int column = 0; column < 4; ++column) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols_, code, column);
                if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) {
                    // The first modifier found wins, so a key that also appears on a higher one
                    // does not change the mask.
                    alt = alt ? alt : bit;
                } else if (sym == XK_Super_L || sym == XK_Super_R) {
                    super = super ? super : bit;
                } else if (sym == XK_Num_Lock) {
                    numLock = numLock ? numLock : bit;
                }
            }
        }
    }
    // A modifier not found falls back to its customary place, so its mask is never zero after a
    // reply.
    alt_ = alt ? alt : static_cast<std::uint16_t>(XCB_MOD_MASK_1);
    super_ = super ? super : static_cast<std::uint16_t>(XCB_MOD_MASK_4);
    numLock_ = numLock ? numLock : static_cast<std::uint16_t>(XCB_MOD_MASK_2);
}

}  // namespace quilp::host::x11
