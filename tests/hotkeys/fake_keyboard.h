#pragma once

#include "host/keyboard_backend.h"

#include <map>
#include <set>
#include <utility>

namespace quilp::test {

// Keys held by the test, by Windows virtual-key code.
class FakeKeys final : public host::KeyState {
public:
    std::set<int> down;
    int updates = 0;

    void update() override { ++updates; }
    bool isDown(int virtualKey) const override { return down.count(virtualKey) > 0; }
};

// Hotkeys that another program may hold: a taken (modifiers, key) pair cannot be registered.
class FakeHotkeys final : public host::GlobalHotkeys {
public:
    std::map<int, std::pair<int, int>> registered;  // id → (modifiers, key)
    std::set<std::pair<int, int>> taken;
    int attempts = 0;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    bool registerHotkey(int id, int modifiers, int virtualKey) override {
        ++attempts;
        if (taken.count({modifiers, virtualKey}) > 0) {
            return false;
        }
        registered[id] = {modifiers, virtualKey};
        return true;
    }
    void unregisterHotkey(int id) override { registered.erase(id); }
    void press(int id) const {
        if (handler_) {
            handler_(id);
        }
    }

private:
    Handler handler_;
};

// Modifier presses and releases as the window system reports them.
class FakeModifiers final : public host::ModifierWatch {
public:
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    bool anyHeld() const override { return held_; }
    void report(bool held) {
        held_ = held;
        if (handler_) {
            handler_(held);
        }
    }

private:
    Handler handler_;
    bool held_ = false;
};

struct FakeKeyboard {
    FakeKeys* keys;
    FakeHotkeys* hotkeys;
    FakeModifiers* modifiers = nullptr;
    host::KeyboardBackend backend;

    // With a modifier watch, key state is read only while it reports a modifier held.
    explicit FakeKeyboard(bool watchModifiers = false) {
        auto ownedKeys = std::make_unique<FakeKeys>();
        auto ownedHotkeys = std::make_unique<FakeHotkeys>();
        keys = ownedKeys.get();
        hotkeys = ownedHotkeys.get();
        backend = {std::move(ownedHotkeys), std::move(ownedKeys), nullptr};
        if (watchModifiers) {
            auto owned = std::make_unique<FakeModifiers>();
            modifiers = owned.get();
            backend.modifiers = std::move(owned);
        }
    }
};

}  // namespace quilp::test
