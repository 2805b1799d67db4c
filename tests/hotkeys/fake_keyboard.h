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

struct FakeKeyboard {
    FakeKeys* keys;
    FakeHotkeys* hotkeys;
    host::KeyboardBackend backend;

    FakeKeyboard() {
        auto ownedKeys = std::make_unique<FakeKeys>();
        auto ownedHotkeys = std::make_unique<FakeHotkeys>();
        keys = ownedKeys.get();
        hotkeys = ownedHotkeys.get();
        backend = {std::move(ownedHotkeys), std::move(ownedKeys)};
    }
};

}  // namespace quilp::test
