#pragma once

#include <functional>
#include <memory>

namespace quilp::host {

// Which keys are down at this moment, by Windows virtual-key code.
class KeyState {
public:
    virtual ~KeyState() = default;
    // Reads the whole keyboard once; isDown answers from that reading.
    virtual void update() = 0;
    virtual bool isDown(int virtualKey) const = 0;
};

// System-wide key combinations. Modifiers are the Windows bits (1 Alt, 2 Ctrl, 4 Shift, 8 Win),
// keys are Windows virtual-key codes. A held combination fires once, not on auto-repeat.
class GlobalHotkeys {
public:
    using Handler = std::function<void(int id)>;

    virtual ~GlobalHotkeys() = default;
    virtual void setHandler(Handler handler) = 0;
    // False when the combination cannot be had, most often because another program holds it.
    virtual bool registerHotkey(int id, int modifiers, int virtualKey) = 0;
    // Unknown ids are ignored.
    virtual void unregisterHotkey(int id) = 0;
};

struct KeyboardBackend {
    std::unique_ptr<GlobalHotkeys> hotkeys;
    std::unique_ptr<KeyState> keys;
};

// The backend of the windowing system this process runs on; without one, a backend that sees no
// key down and cannot register any hotkey.
KeyboardBackend createKeyboardBackend();
KeyboardBackend nullKeyboardBackend();

}  // namespace quilp::host
