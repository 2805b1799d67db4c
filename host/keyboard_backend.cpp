/*
 * Supplies a keyboard backend that does nothing: no key is ever down, no modifier is held and no
 * hotkey can be registered.
 */
#include "host/keyboard_backend.h"

namespace quilp::host {

namespace {

class NoKeys final : public KeyState {
public:
    void update() override {}
    bool isDown(int) const override { return false; }
};

class NoModifiers final : public ModifierWatch {
public:
    void setHandler(Handler) override {}
    bool anyHeld() const override { return false; }
};

class NoHotkeys final : public GlobalHotkeys {
public:
    void setHandler(Handler) override {}
    // HotkeyRegistry::apply() therefore fails for a set with any slot on, but still accepts one
    // with all slots off.
    bool registerHotkey(int, int, int) override { return false; }
    void unregisterHotkey(int) override {}
};

}  // namespace

KeyboardBackend nullKeyboardBackend() {
    // The modifier watch is present rather than null, so HotkeyHintService polls only while the
    // test override is held.
    return {std::make_unique<NoHotkeys>(), std::make_unique<NoKeys>(),
            std::make_unique<NoModifiers>()};
}

}  // namespace quilp::host
