/*
 * Replaces the registered hotkeys by releasing the old set before trying the new one, so a
 * combination can move from one slot to another without clashing with itself. Each slot has a
 * fixed id counted from kFirstHotkeyId, which slotOf() turns back into the slot.
 */
#include "host/hotkey_registry.h"

#include "host/keyboard_backend.h"

namespace quilp::host {

bool HotkeyRegistry::apply(const HotkeySet& set) {
    unregisterAll();
    if (registerSlots(set)) {
        stored_ = set;
        registered_ = true;
        return true;
    }
    // Some slots may have registered before or after the failed one; their ids are freed before
    // the stored set is tried again.
    unregisterAll();
    if (registered_) {
        registerSlots(stored_);
    }
    return false;
}

std::optional<HotkeySlot> HotkeyRegistry::slotOf(int id) {
    // Id 0x6103 gives index 2, Screenshot; 0x6106 gives 5, which is past the last slot.
    const int index = id - kFirstHotkeyId;
    if (index < 0 || index >= kHotkeySlots) {
        return std::nullopt;
    }
    return static_cast<HotkeySlot>(index);
}

// Every slot is attempted, also after a failure.
bool HotkeyRegistry::registerSlots(const HotkeySet& set) {
    bool all = true;
    for (int i = 0; i < kHotkeySlots; ++i) {
        if (set.keys[i] > 0) {
            // The call stands left of &&, so an earlier failure cannot short-circuit it. Slots
            // with key 0 are skipped and do not count as failures.
            all = hotkeys_.registerHotkey(kFirstHotkeyId + i, set.modifiers[i], set.keys[i]) && all;
        }
    }
    return all;
}

void HotkeyRegistry::unregisterAll() {
    for (int i = 0; i < kHotkeySlots; ++i) {
        hotkeys_.unregisterHotkey(kFirstHotkeyId + i);
    }
}

}  // namespace quilp::host
