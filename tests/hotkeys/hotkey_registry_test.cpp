/*
 * Applies hotkey sets to a fake registrar and checks that a set is taken as a whole or not at all.
 * The first two tests drive HotkeyRegistry directly; the last goes through the channel and
 * HotkeyHintService, presses ids on the fake and reads the events that come back. Slot n is
 * registered under id 0x6101 + n, which links the slot numbers, the ids and the event order.
 */
#include "host/hotkey_registry.h"
#include "channel_probe.h"
#include "fake_keyboard.h"
#include "host/hotkey_hint_service.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using host::HotkeyRegistry;
using host::HotkeySet;

// Each tuple is (slot, modifiers, key); slots not listed keep the default of an empty HotkeySet,
// which is off.
HotkeySet set(std::initializer_list<std::tuple<int, int, int>> slots) {
    HotkeySet result;
    for (const auto& [slot, modifiers, key] : slots) {
        result.keys[slot] = key;
        result.modifiers[slot] = modifiers;
    }
    return result;
}

TEST(HotkeyRegistryTest, ConflictOnFirstCallLeavesNothingRegistered) {
    test::FakeHotkeys hotkeys;
    hotkeys.taken = {{3, 'K'}};
    HotkeyRegistry registry(hotkeys);

    // Slots 1 and 4 are free and do get registered, so an empty map afterwards means they were
    // taken back.
    EXPECT_FALSE(registry.apply(set({{0, 3, 'K'}, {1, 5, 'C'}, {4, 2, 'N'}})));
    EXPECT_TRUE(hotkeys.registered.empty());
    EXPECT_FALSE(registry.hotkeysRegistered());
    EXPECT_EQ(registry.storedHotkeys(), HotkeySet());
    EXPECT_EQ(hotkeys.attempts, 3);  // every slot is tried, also after the first failure
}

TEST(HotkeyRegistryTest, ConflictLaterRestoresThePreviousSet) {
    test::FakeHotkeys hotkeys;
    HotkeyRegistry registry(hotkeys);
    const HotkeySet first = set({{1, 5, 'C'}, {2, 5, 'S'}});
    ASSERT_TRUE(registry.apply(first));
    hotkeys.taken = {{3, 'K'}};

    // The failing set changes slot 1 and leaves out slot 2, so the restore has to bring back both
    // the old combination and the dropped slot.
    EXPECT_FALSE(registry.apply(set({{0, 3, 'K'}, {1, 6, 'C'}})));
    EXPECT_TRUE(registry.hotkeysRegistered());
    EXPECT_EQ(registry.storedHotkeys(), first);
    const std::map<int, std::pair<int, int>> expected = {{0x6102, {5, 'C'}}, {0x6103, {5, 'S'}}};
    EXPECT_EQ(hotkeys.registered, expected);

    // A new complete set replaces the whole previous one; all off unregisters everything.
    ASSERT_TRUE(registry.apply(set({{4, 10, 'N'}})));
    EXPECT_EQ(hotkeys.registered, (std::map<int, std::pair<int, int>>{{0x6105, {10, 'N'}}}));
    ASSERT_TRUE(registry.apply(HotkeySet()));
    EXPECT_TRUE(hotkeys.registered.empty());
    // An empty set that was applied counts as registered, unlike the failed first call in the test
    // above.
    EXPECT_TRUE(registry.hotkeysRegistered());
}

TEST(HotkeyEventsTest, EachSlotSendsItsEventOnlyWhileOn) {
    test::FakeKeyboard keyboard;
    // Bound before the backend is moved into the service; the move hands over ownership, but the
    // fake stays where it is.
    test::FakeHotkeys& hotkeys = *keyboard.hotkeys;
    test::ChannelProbe probe;
    host::HotkeyHintService service(probe.channel, false, std::move(keyboard.backend));
    probe.route(service);

    ValueMap all;
    const QStringList slots = {QStringLiteral("toggle"), QStringLiteral("quick"),
                               QStringLiteral("screenshot"), QStringLiteral("ocr"),
                               QStringLiteral("notepad")};
    // Distinct keys 0x70 to 0x74, because equal combinations in two slots would be refused as
    // duplicates.
    for (int i = 0; i < 5; ++i) {
        all.insert(slots[i] + QStringLiteral("Key"), Value(0x70 + i));
        all.insert(slots[i] + QStringLiteral("Modifiers"), Value(2));
    }
    ASSERT_EQ(probe.outcome(QStringLiteral("setHotkeys"), all), QStringLiteral("ok"));
    for (int id = 0x6101; id <= 0x6105; ++id) {
        hotkeys.press(id);
    }
    hotkeys.press(0x6106);  // not a slot
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The slot whose settings begin with "ocr" sends "screenshotTranslate"; the others send their
    // own settings prefix.
    EXPECT_EQ(probe.eventNames(),
              QStringList({QStringLiteral("toggle"), QStringLiteral("quick"),
                           QStringLiteral("screenshot"), QStringLiteral("screenshotTranslate"),
                           QStringLiteral("notepad")}));

    // A slot switched off sends nothing, even if its id still fires.
    all.insert(QStringLiteral("ocrKey"), Value(0));
    all.insert(QStringLiteral("ocrModifiers"), Value(0));
    ASSERT_EQ(probe.outcome(QStringLiteral("setHotkeys"), all), QStringLiteral("ok"));
    probe.events.clear();
    // The fake calls the handler without looking at what is registered, so the silence for 0x6104
    // comes from the service. The next press shows that the handler still works.
    hotkeys.press(0x6104);
    hotkeys.press(0x6105);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.eventNames(), QStringList({QStringLiteral("notepad")}));
}

}  // namespace
}  // namespace quilp
