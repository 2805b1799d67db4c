/*
 * Drives the shortcut hint with faked key states and checks when its panel shows, hides and asks
 * to be disabled. The fixture tests set a key state and call poll() by hand, so a reading happens
 * exactly when a test wants one. The service tests send calls through a channel probe and leave
 * the polling to the service, so they wait on the event loop. A hint hidden by a click, a
 * dismissal or hideUntilRelease() stays hidden until a poll has seen the trigger up, so a test
 * must let that poll happen before it presses again.
 */
#include "host/shortcut_hint.h"
#include "channel_probe.h"
#include "fake_keyboard.h"
#include "host/hint_painter.h"
#include "host/hint_panel.h"
#include "host/hotkey_hint_service.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace quilp {
namespace {

using host::HintSettings;
using host::ShortcutHint;

// Windows virtual-key codes, whatever the platform. Modifier masks are separate numbers: Alt 1,
// Ctrl 2, Shift 4, Win 8.
constexpr int kCtrl = 17, kShift = 16, kAlt = 18, kLeftWin = 91, kRightWin = 92, kH = 72;

// A trigger of 0 means no trigger. The default dismissal is Ctrl+Shift+H: mask 2 + 4 = 6 with key
// 72.
HintSettings settings(int trigger, int rows, int dismissKey = kH, int dismissModifiers = 6) {
    HintSettings s;
    s.triggerKey = trigger;
    s.dismissKey = dismissKey;
    s.dismissModifiers = dismissModifiers;
    for (int i = 0; i < rows; ++i) {
        s.rows.push_back(
            {QStringLiteral("row%1").arg(i), QStringLiteral("动作%1  Ctrl+%1").arg(i)});
    }
    return s;
}

// The hint keeps using keys, and the spy watches the hint, so the members must stay declared in
// this order.
class ShortcutHintTest : public ::testing::Test {
protected:
    test::FakeKeys keys;
    ShortcutHint hint{keys};
    QSignalSpy disables{&hint, &ShortcutHint::disableRequested};

    // Replaces the whole key state, so a key left out of the set counts as released. One call is
    // one reading.
    void pollWith(std::set<int> down) {
        keys.down = std::move(down);
        hint.poll();
    }
};

TEST_F(ShortcutHintTest, ShowsWhileTheTriggerIsHeldAtTheWorkAreaCorner) {
    // Three rows give the height expected below: 114 + 49 * 3 = 261.
    hint.configure(settings(kCtrl, 3));
    pollWith({});
    EXPECT_FALSE(hint.isShown());
    pollWith({kCtrl});
    ASSERT_TRUE(hint.isShown());
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(hint.panel()->geometry(), QRect(work.topLeft() + QPoint(18, 18), QSize(392, 261)));
    pollWith({kCtrl, kAlt});  // other keys do not matter
    EXPECT_TRUE(hint.isShown());
    pollWith({});
    EXPECT_FALSE(hint.isShown());
}

TEST_F(ShortcutHintTest, HiddenUntilReleaseStaysHiddenWhileHeld) {
    hint.configure(settings(kCtrl, 2));
    pollWith({kCtrl});
    hint.hideUntilRelease();
    EXPECT_FALSE(hint.isShown());
    pollWith({kCtrl});
    pollWith({kCtrl});
    EXPECT_FALSE(hint.isShown());
    // This empty reading is the release; without it the next Ctrl would count as the same hold and
    // the hint would stay hidden.
    pollWith({});
    pollWith({kCtrl});
    EXPECT_TRUE(hint.isShown());
}

TEST_F(ShortcutHintTest, OnlyTheLeftWindowsKeyTriggers) {
    hint.configure(settings(kLeftWin, 1));
    pollWith({kRightWin});
    EXPECT_FALSE(hint.isShown());
    pollWith({kLeftWin});
    EXPECT_TRUE(hint.isShown());
}

// A press lasts while the combination stays complete: four readings with it down ask once, and
// letting go of H alone is enough to make the next one a new press.
TEST_F(ShortcutHintTest, DismissalAsksOncePerPress) {
    hint.configure(settings(kCtrl, 2));
    pollWith({kCtrl});
    ASSERT_TRUE(hint.isShown());
    for (int i = 0; i < 4; ++i) {
        pollWith({kCtrl, kShift, kH, kAlt});  // an extra key held does not matter
    }
    EXPECT_EQ(disables.count(), 1);
    EXPECT_FALSE(hint.isShown());  // and it stays hidden until Ctrl is released
    // H is up, so the combination can fire again, but Ctrl never was, so the hint itself stays
    // hidden.
    pollWith({kCtrl, kShift});
    EXPECT_FALSE(hint.isShown());
    pollWith({kCtrl, kShift, kH});
    EXPECT_EQ(disables.count(), 2);
    pollWith({kShift, kH});  // Ctrl missing: not the combination
    EXPECT_EQ(disables.count(), 2);
}

TEST_F(ShortcutHintTest, WithoutTriggerOrRowsNothingShowsButDismissalWorks) {
    // The first settings have rows but no trigger, the second a trigger but no rows. One dismissal
    // under each makes the 2 counted at the end.
    for (const HintSettings& s : {settings(0, 3), settings(kCtrl, 0)}) {
        hint.configure(s);
        pollWith({kCtrl});
        EXPECT_FALSE(hint.isShown());
        EXPECT_EQ(hint.panel(), nullptr);  // no window was made for it
        pollWith({kCtrl, kShift, kH});
        // Ends the press, so that the combination under the next settings counts as a new one.
        pollWith({});
    }
    EXPECT_EQ(disables.count(), 2);
}

// Mask 8 takes the left or the right Windows key, unlike a trigger of 91, which takes the left one
// alone.
TEST_F(ShortcutHintTest, WinBitOfTheDismissalAcceptsEitherWindowsKey) {
    hint.configure(settings(kCtrl, 1, 'D', 8));
    pollWith({kRightWin, 'D'});
    // Without a reading between them the two combinations would be one unbroken press and ask
    // once.
    pollWith({});
    pollWith({kLeftWin, 'D'});
    EXPECT_EQ(disables.count(), 2);
}

TEST_F(ShortcutHintTest, ReconfiguringHidesAndKeepsTheWindow) {
    hint.configure(settings(kCtrl, 2));
    pollWith({kCtrl});
    // Kept to compare addresses: a new configuration must resize this panel, here to 114 + 49 * 4
    // = 310 high, and not make another.
    const host::HintPanel* panel = hint.panel();
    hint.configure(settings(kCtrl, 4));
    EXPECT_FALSE(hint.isShown());
    EXPECT_EQ(hint.panel(), panel);
    EXPECT_EQ(panel->size(), QSize(392, 114 + 49 * 4));
    hint.configure(settings(0, 4));
    pollWith({kCtrl});
    EXPECT_FALSE(hint.isShown());
}

TEST(HintServiceTest, ClickedRowIsSentAndThePanelWaitsForRelease) {
    test::FakeKeyboard keyboard;
    // Taken before the backend is moved into the service; the test goes on changing the keys
    // through it.
    test::FakeKeys& keys = *keyboard.keys;
    test::ChannelProbe probe;
    host::HotkeyHintService service(probe.channel, false, std::move(keyboard.backend));
    probe.route(service);
    ValueMap argument{
        {QStringLiteral("modifier"), Value("Ctrl")},
        {QStringLiteral("entries"),
         Value(Value::List{ValueMap{{QStringLiteral("id"), Value("quick")},
                                    {QStringLiteral("label"), Value("快捷栏  Alt+Shift+C")}},
                           ValueMap{{QStringLiteral("id"), Value("disableHint")},
                                    {QStringLiteral("label"), Value("暂停提示  Ctrl+Shift+H")}}})},
        {QStringLiteral("disableKey"), Value(0)},
        {QStringLiteral("disableModifiers"), Value(0)}};
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), argument), QStringLiteral("ok"));
    // No modifier change is reported here, so the service has to find the key by its own polling.
    keys.down = {kCtrl};
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.hint()->isShown(); }, 2000));

    auto* panel = const_cast<host::HintPanel*>(service.hint()->panel());
    // Rows start at y = 77 and repeat every 49, so row 1 covers 126 to 174. This click lands at
    // 173, in the space under its text, which still belongs to the row.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(200, 77 + 49 + 47));  // row 1's gap
    EXPECT_FALSE(service.hint()->isShown());
    // The panel hides within the click, but the event reaches the probe later, so it has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.events.empty(); }, 2000));
    ASSERT_EQ(probe.events.size(), 1U);
    EXPECT_EQ(probe.events[0].first, QStringLiteral("hintAction"));
    // The event carries the row's id, not its label. Even the row named disableHint arrives as a
    // hintAction when clicked.
    EXPECT_EQ(probe.events[0].second, Value("disableHint"));

    // Still held: stays hidden over several polls; shows again after release and press.
    const auto polled = [&](int count) {
        // Counts from the readings made so far; false after two seconds without enough new ones.
        const int target = keys.updates + count;
        return QTest::qWaitFor([&] { return keys.updates >= target; }, 2000);
    };
    ASSERT_TRUE(polled(4));
    EXPECT_FALSE(service.hint()->isShown());
    keys.down = {};
    // One poll must see the key up before it goes down again, or the service would take both
    // presses for a single hold.
    ASSERT_TRUE(polled(1));
    keys.down = {kCtrl};
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.hint()->isShown(); }, 2000));

    // Below the last row is no row.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(200, 77 + 49 * 2));
    EXPECT_TRUE(service.hint()->isShown());
}

// Idle costs nothing: the key state is read only from a modifier's press to its release, and
// the press itself polls at once.
TEST(HintServiceTest, PollsOnlyWhileAModifierIsHeld) {
    test::FakeKeyboard keyboard(true);
    test::FakeKeys& keys = *keyboard.keys;
    test::FakeModifiers& modifiers = *keyboard.modifiers;
    test::ChannelProbe probe;
    host::HotkeyHintService service(probe.channel, true, std::move(keyboard.backend));
    probe.route(service);
    ValueMap argument{
        {QStringLiteral("modifier"), Value("Ctrl")},
        {QStringLiteral("entries"),
         Value(Value::List{ValueMap{{QStringLiteral("id"), Value("quick")},
                                    {QStringLiteral("label"), Value("快捷栏  Alt+Shift+C")}}})},
        {QStringLiteral("disableKey"), Value(kH)},
        {QStringLiteral("disableModifiers"), Value(6)}};
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), argument), QStringLiteral("ok"));
    EXPECT_FALSE(service.polling());
    // Setting the hint must not read the keys either.
    EXPECT_EQ(keys.updates, 0);

    // held is both what is reported to the service and whether it should then be polling. disables
    // is the running total, not the step's own share.
    struct Step {
        const char* name;
        std::set<int> down;
        bool held;
        bool shown;
        int disables;
    };
    // The dismissal steps press all three keys at once: the trigger is down too, yet the hint must
    // not show.
    const std::vector<Step> steps{
        {"ctrl down", {kCtrl}, true, true, 0},
        {"ctrl up", {}, false, false, 0},
        {"dismissal", {kCtrl, kShift, kH}, true, false, 1},
        {"all up", {}, false, false, 1},
        {"dismissal again", {kCtrl, kShift, kH}, true, false, 2},
        {"released", {}, false, false, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = keys.updates;
        // Set before the report, because the report polls at once and would otherwise read the
        // previous step's keys.
        keys.down = step.down;
        modifiers.report(step.held);
        // A newer reading is required as well as the right polling state, or a step could pass on
        // what the step before left behind.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return keys.updates > before && service.polling() == step.held; }, 2000));
        EXPECT_EQ(service.hint()->isShown(), step.shown);
        // Waits for at least the total and then compares exactly, so a surplus event fails the
        // comparison and not the wait.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return int(probe.eventNames().count(QStringLiteral("disableHint"))) >=
                       step.disables;
            },
            2000));
        EXPECT_EQ(probe.eventNames().count(QStringLiteral("disableHint")), step.disables);
    }

    // The test override stands for a held trigger: it keeps the poll running without a key.
    ASSERT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value(true)), QStringLiteral("ok"));
    // Checked without waiting: the override must take effect within the call, in both directions.
    EXPECT_TRUE(service.hint()->isShown());
    EXPECT_TRUE(service.polling());
    ASSERT_EQ(probe.outcome(QStringLiteral("hintTestModifier"), Value(false)),
              QStringLiteral("ok"));
    EXPECT_FALSE(service.hint()->isShown());
    EXPECT_FALSE(service.polling());
}

}  // namespace
}  // namespace quilp
