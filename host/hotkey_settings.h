#pragma once

#include "common/value.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace quilp::host {

// The five hotkey slots, in their fixed order.
enum class HotkeySlot { Toggle, Quick, Screenshot, Ocr, Notepad };
inline constexpr int kHotkeySlots = 5;
inline constexpr int kFirstHotkeyId = 0x6101;

// Windows virtual-key codes the hint works with.
inline constexpr int kVkShift = 16;
inline constexpr int kVkControl = 17;
inline constexpr int kVkMenu = 18;
inline constexpr int kVkLeftWin = 91;
inline constexpr int kVkRightWin = 92;

// One key code and one modifier mask per slot; key 0 is a slot that is off.
struct HotkeySet {
    std::array<int, kHotkeySlots> keys{};
    std::array<int, kHotkeySlots> modifiers{};
    friend bool operator==(const HotkeySet&, const HotkeySet&) = default;
};

struct HintRow {
    QString id;
    QString label;
};

struct HintSettings {
    int triggerKey = 0;  // 0: configured but never shown
    int dismissKey = 0;  // 0: no dismissal shortcut
    int dismissModifiers = 0;
    std::vector<HintRow> rows;
};

// The outcome of reading a channel argument: the settings, or the invalid_args message.
template <typename T>
struct Checked {
    std::optional<T> value;
    QString error;
};

Checked<HotkeySet> readHotkeySet(const Value& argument);
Checked<HintSettings> readHintSettings(const Value& argument);
// "Ctrl", "Alt", "Shift", "Win" (exact case) name a trigger key; anything else gives 0.
int triggerKeyFor(const QString& modifier);

}  // namespace quilp::host
