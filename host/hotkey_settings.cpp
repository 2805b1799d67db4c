/*
 * Checks loosely typed channel maps and turns them into plain settings, so that callers act only
 * on complete values. Each reader stops at the first failure and returns a message with no value.
 * Hotkeys are judged as a whole set, and one bad slot refuses all five. Hint rows are treated more
 * leniently, and a malformed entry is just left out.
 */
#include "host/hotkey_settings.h"

namespace quilp::host {

namespace {

// Integers travel as 32-bit values; any other kind (a 64-bit integer included) counts as missing.
std::optional<int> int32Member(const ValueMap& map, const QString& key) {
    const Value* value = map.find(key);
    if (!value || value->kind() != Value::Kind::Int32) {
        return std::nullopt;
    }
    return static_cast<int>(value->toInt());
}

// Prefixes of the map keys, in slot order: slot 3 is read from "ocrKey" and "ocrModifiers".
const std::array<QString, kHotkeySlots> kSlotNames = {
    QStringLiteral("toggle"), QStringLiteral("quick"), QStringLiteral("screenshot"),
    QStringLiteral("ocr"), QStringLiteral("notepad")};

}  // namespace

Checked<HotkeySet> readHotkeySet(const Value& argument) {
    if (!argument.isMap()) {
        return {std::nullopt, QStringLiteral("Missing hotkey settings")};
    }
    const ValueMap& map = argument.toMap();
    HotkeySet set;
    for (int i = 0; i < kHotkeySlots; ++i) {
        // A missing or wrongly typed member becomes -1, which is neither off nor in range, so the
        // loop below refuses the set. A slot that is off must therefore be sent as explicit zeros.
        set.keys[i] = int32Member(map, kSlotNames[i] + QStringLiteral("Key")).value_or(-1);
        set.modifiers[i] =
            int32Member(map, kSlotNames[i] + QStringLiteral("Modifiers")).value_or(-1);
    }
    for (int i = 0; i < kHotkeySlots; ++i) {
        const int key = set.keys[i];
        const int modifiers = set.modifiers[i];
        const bool off = key == 0 && modifiers == 0;
        // Key and modifiers must be on or off together: key 65 with modifiers 0 is refused, and so
        // is key 0 with modifiers 2.
        const bool on = key >= 1 && key <= 255 && modifiers >= 1 && modifiers <= 15;
        if (!off && !on) {
            return {std::nullopt, QStringLiteral("Invalid hotkey")};
        }
        // Looks only at earlier slots, which covers each pair once. Slots that are off skip this,
        // since several may share 0 and 0.
        for (int j = 0; on && j < i; ++j) {
            if (set.keys[j] == key && set.modifiers[j] == modifiers) {
                return {std::nullopt, QStringLiteral("快捷键不能重复")};
            }
        }
    }
    return {set, {}};
}

int triggerKeyFor(const QString& modifier) {
    if (modifier == QStringLiteral("Ctrl")) {
        return kVkControl;
    }
    if (modifier == QStringLiteral("Alt")) {
        return kVkMenu;
    }
    if (modifier == QStringLiteral("Shift")) {
        return kVkShift;
    }
    if (modifier == QStringLiteral("Win")) {
        return kVkLeftWin;
    }
    return 0;
}

Checked<HintSettings> readHintSettings(const Value& argument) {
    if (!argument.isMap()) {
        return {std::nullopt, QStringLiteral("Missing hint settings")};
    }
    const ValueMap& map = argument.toMap();
    const Value* modifier = map.find(QStringLiteral("modifier"));
    const Value* entries = map.find(QStringLiteral("entries"));
    const std::optional<int> disableKey = int32Member(map, QStringLiteral("disableKey"));
    const std::optional<int> disableModifiers =
        int32Member(map, QStringLiteral("disableModifiers"));
    if (!modifier || !modifier->isString() || !entries || !entries->isList() || !disableKey ||
        !disableModifiers) {
        return {std::nullopt, QStringLiteral("Invalid hint settings")};
    }
    // Compared as unsigned, so negative values are out of range too.
    const auto key = static_cast<unsigned>(*disableKey);
    const auto modifiers = static_cast<unsigned>(*disableModifiers);
    // As unsigned, -1 becomes 4294967295 and fails the first test. The last test refuses half a
    // shortcut, such as key 27 with modifiers 0, while 0 and 0 pass as no shortcut.
    if (key > 255 || modifiers > 15 || ((key == 0) != (modifiers == 0))) {
        return {std::nullopt, QStringLiteral("Invalid hint dismissal shortcut")};
    }
    HintSettings settings;
    // An unknown modifier name is not an error here: it gives 0, and the hint is configured but
    // never shown.
    settings.triggerKey = triggerKeyFor(modifier->toString());
    settings.dismissKey = static_cast<int>(key);
    settings.dismissModifiers = static_cast<int>(modifiers);
    for (const Value& entry : entries->toList()) {
        const Value& id = entry[QStringLiteral("id")];
        const Value& label = entry[QStringLiteral("label")];
        // Row numbers count the accepted entries, so after a skipped entry they no longer match
        // positions in the list that was sent.
        if (id.isString() && label.isString()) {
            settings.rows.push_back({id.toString(), label.toString()});
        }
    }
    return {std::move(settings), {}};
}

}  // namespace quilp::host
