#pragma once

#include "host/hotkey_settings.h"

namespace quilp::host {

class GlobalHotkeys;

// Registers the five slots as one set: all of them or, when any fails, the previous set again.
class HotkeyRegistry {
public:
    explicit HotkeyRegistry(GlobalHotkeys& hotkeys) : hotkeys_(hotkeys) {}

    // True when every slot of the set registered; it then becomes the stored set.
    bool apply(const HotkeySet& set);

    const HotkeySet& storedHotkeys() const { return stored_; }
    bool hotkeysRegistered() const { return registered_; }
    // The slot a hotkey id fires for when that slot is on in the stored set.
    static std::optional<HotkeySlot> slotOf(int id);

private:
    bool registerSlots(const HotkeySet& set);
    void unregisterAll();

    GlobalHotkeys& hotkeys_;
    HotkeySet stored_;
    bool registered_ = false;
};

}  // namespace quilp::host
