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

// Tells when the first modifier key goes down and when the last one comes up, so that key state
// need only be read while one is held (every trigger and dismissal shortcut needs a modifier).
class ModifierWatch {
public:
    using Handler = std::function<void(bool held)>;

    virtual ~ModifierWatch() = default;
    virtual void setHandler(Handler handler) = 0;
    virtual bool anyHeld() const = 0;
};

struct KeyboardBackend {
    std::unique_ptr<GlobalHotkeys> hotkeys;
    std::unique_ptr<KeyState> keys;
    // None: nothing reports modifier changes, so key state is read at every poll.
    std::unique_ptr<ModifierWatch> modifiers;
};

// The backend of the windowing system this process runs on; without one, a backend that sees no
// key down and cannot register any hotkey.
KeyboardBackend createKeyboardBackend();
KeyboardBackend nullKeyboardBackend();

}  // namespace quilp::host
