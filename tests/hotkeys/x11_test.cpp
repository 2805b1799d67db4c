/*
 * Runs the hotkey and hint service against a real X server, with xdotool as the user's hands and a
 * second X connection as a rival program. Calls go in through the channel probe, and the service's
 * events come back to it. Since key presses arrive asynchronously, the tests wait for an event, a
 * visible hint or a number of key-state readings before they check. "Nothing happened" can be
 * trusted only after such a marker, and a key must be seen released before its next press counts
 * as new.
 */
#include "channel_probe.h"
#include "host/hint_panel.h"
#include "host/hotkey_hint_service.h"
#include "host/shortcut_hint.h"
#include "host/x11/keyboard_map.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

// The real X server: key grabs, the keyboard state and the hint window, driven by xdotool.
namespace quilp {
namespace {

using host::HotkeyHintService;

// Returns void because the ASSERT macros need it; a failure is recorded, but the calling test goes
// on. The wait does not run this process's event loop, so what the keys caused is handled at the
// caller's next wait.
void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(10000)) << "xdotool hangs";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Another X client holding a key combination, as another program would.
class ForeignClient {
public:
    // A connection of its own, since the server refuses a key grab only when a different client
    // holds the combination.
    ForeignClient() : connection_(xcb_connect(nullptr, nullptr)) {}
    // Disconnecting makes the server drop this client's grabs, so a temporary ForeignClient can
    // test a combination and give it back.
    ~ForeignClient() { xcb_disconnect(connection_); }

    // Grabs the combination without lock modifiers; false when someone holds it already.
    bool grab(int windowsModifiers, int virtualKey) {
        host::x11::KeyboardMap map(connection_);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        bool granted = true;
        // One virtual key may sit on several keycodes. A single refusal makes the result false,
        // while the codes already granted stay grabbed until the client disconnects.
        for (xcb_keycode_t code : map.keycodes(virtualKey)) {
            // The checked form lets the refusal be read for this very request; otherwise it would
            // turn up as an error among the connection's events.
            const auto cookie =
                xcb_grab_key_checked(connection_, 0, root, map.modifierMask(windowsModifiers), code,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waits for the server's verdict; null means the grab was granted. The error is
            // allocated by xcb and has to be freed here.
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                granted = false;
                std::free(error);
            }
        }
        return granted;
    }

private:
    xcb_connection_t* connection_;
};

// Builds the setHotkeys argument from {slot, modifiers, key}. {"quick", 5, 'C'} gives
// quickModifiers 5 (Alt 1 + Shift 4) and quickKey 67.
Value hotkeys(std::initializer_list<std::tuple<const char*, int, int>> slots) {
    ValueMap map;
    // Every slot starts at zero, so the slots a test does not name are sent as having no hotkey.
    for (const char* slot : {"toggle", "quick", "screenshot", "ocr", "notepad"}) {
        map.insert(QString::fromUtf8(slot) + QStringLiteral("Key"), Value(0));
        map.insert(QString::fromUtf8(slot) + QStringLiteral("Modifiers"), Value(0));
    }
    for (const auto& [slot, modifiers, key] : slots) {
        map.insert(QString::fromUtf8(slot) + QStringLiteral("Key"), Value(key));
        map.insert(QString::fromUtf8(slot) + QStringLiteral("Modifiers"), Value(modifiers));
    }
    return map;
}

// Four rows shown on Ctrl, with Ctrl+Shift+H (key 72, mask 2 + 4) as the dismissal. The order
// matters: the click test expects "screenshot" in row 1, counted from 0.
Value hintRows() {
    Value::List rows;
    const char* labels[][2] = {{"quick", "快捷栏  Alt+Shift+C"},
                               {"screenshot", "截图  Alt+Shift+S"},
                               {"notepad", "记事本  Alt+Shift+N"},
                               {"disableHint", "暂停提示  Ctrl+Shift+H"}};
    for (const auto& label : labels) {
        rows.push_back(ValueMap{{QStringLiteral("id"), Value(label[0])},
                                {QStringLiteral("label"), Value(label[1])}});
    }
    return ValueMap{{QStringLiteral("modifier"), Value("Ctrl")},
                    {QStringLiteral("entries"), Value(rows)},
                    {QStringLiteral("disableKey"), Value(72)},
                    {QStringLiteral("disableModifiers"), Value(6)}};
}

// The X server's key state, counting its readings: each one is a poll of the hint, the marker
// after which "still hidden" can be checked.
class CountedKeys final : public host::KeyState {
public:
    // Takes over the real key state and passes both calls on to it, so the hint behaves as it
    // would without the counter.
    explicit CountedKeys(std::unique_ptr<host::KeyState> keys) : keys_(std::move(keys)) {}
    void update() override {
        keys_->update();
        // Raised after the real reading, so a higher count means that the state has been fetched.
        ++readings;
    }
    bool isDown(int virtualKey) const override { return keys_->isDown(virtualKey); }

    int readings = 0;

private:
    std::unique_ptr<host::KeyState> keys_;
};

// A fresh service and probe for each test. The probe comes before the service, which uses its
// channel, and the service is optional so that TearDown can end it before the keys are released.
class X11Test : public ::testing::Test {
protected:
    test::ChannelProbe probe;
    std::optional<HotkeyHintService> service;

    void SetUp() override {
        // On another Qt platform the keys sent by xdotool would not test this code; a failure here
        // skips the test body.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Moves the pointer away from the top-left corner, where the hint opens and where a click
        // test may have left it.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("700")});
        host::KeyboardBackend backend = host::createKeyboardBackend();
        auto counted = std::make_unique<CountedKeys>(std::move(backend.keys));
        // The pointer is taken before ownership moves into the backend and then the service.
        keys = counted.get();
        backend.keys = std::move(counted);
        service.emplace(probe.channel, false, std::move(backend));
        probe.route(*service);
    }
    void TearDown() override {
        // The counter goes with the service, so keys must not be used after this.
        service.reset();
        // Never leave a key held for the next test.
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("shift"),
                 QStringLiteral("alt"), QStringLiteral("h"), QStringLiteral("c")});
    }

    int count(const QString& event) const { return int(probe.eventNames().count(event)); }
    // atLeast is the total since the test began, not the number of new events: the second press of
    // a key waits for 2. Tests that must rule out extra events compare the exact count afterwards.
    bool waitFor(const QString& event, int atLeast = 1) {
        return QTest::qWaitFor([&] { return count(event) >= atLeast; }, 3000);
    }
    bool hintVisible() { return probe.answer(QStringLiteral("hintVisible")).toBool(); }
    bool waitForHint(bool visible) {
        return QTest::qWaitFor([&] { return hintVisible() == visible; }, 3000);
    }
    // Waits until the hint has read the key state this many more times.
    bool waitForPolls(int count) {
        // Works only while the service polls, so a modifier must be down; with none held the count
        // stands still and this returns false after three seconds.
        const int target = keys->readings + count;
        return QTest::qWaitFor([&] { return keys->readings >= target; }, 3000);
    }
    // Waits until the release of every modifier has been read and the poll has stopped.
    bool waitForRelease() {
        return QTest::qWaitFor([&] { return !service->polling(); }, 3000);
    }

    // Borrowed from the service's backend.
    CountedKeys* keys = nullptr;
};

// X counts Num Lock and Caps Lock as modifiers, and a key grab matches only the exact modifier
// state, so a hotkey grabbed without them would go silent while a lock is on.
TEST_F(X11Test, HotkeyArrivesWhateverTheLockKeys) {
    ASSERT_EQ(probe.outcome(QStringLiteral("setHotkeys"), hotkeys({{"quick", 5, 'C'}})),
              QStringLiteral("ok"));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+c")});
    ASSERT_TRUE(waitFor(QStringLiteral("quick")));

    for (const QString& lock : {QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}) {
        xdotool({QStringLiteral("key"), lock});
        xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+c")});
        // A second press turns the lock off again, so the next round and the next test start
        // without it.
        xdotool({QStringLiteral("key"), lock});
    }
    // One press without locks and one under each lock make three.
    ASSERT_TRUE(waitFor(QStringLiteral("quick"), 3));
    EXPECT_EQ(probe.eventNames(), QStringList(3, QStringLiteral("quick")));
}

TEST_F(X11Test, WindowsKeyModifierIsSuper) {
    // Both slots use N, with masks 9 (Win 8 + Alt 1) and 8. The exact event list below shows that
    // Super+Alt+N does not also fire the plain Super+N.
    ASSERT_EQ(probe.outcome(QStringLiteral("setHotkeys"),
                            hotkeys({{"notepad", 8 | 1, 'N'}, {"quick", 8, 'N'}})),
              QStringLiteral("ok"));
    xdotool({QStringLiteral("key"), QStringLiteral("super+alt+n")});
    ASSERT_TRUE(waitFor(QStringLiteral("notepad")));
    xdotool({QStringLiteral("key"), QStringLiteral("super+n")});
    ASSERT_TRUE(waitFor(QStringLiteral("quick")));
    EXPECT_EQ(probe.eventNames(),
              QStringList({QStringLiteral("notepad"), QStringLiteral("quick")}));
}

TEST_F(X11Test, HeldHotkeyFiresOnce) {
    ASSERT_EQ(probe.outcome(QStringLiteral("setHotkeys"), hotkeys({{"screenshot", 5, 'S'}})),
              QStringLiteral("ok"));
    xdotool({QStringLiteral("keydown"), QStringLiteral("alt+shift+s")});
    ASSERT_TRUE(waitFor(QStringLiteral("screenshot")));
    // The wait runs the event loop, so repeats of the held key would be delivered here and
    // counted.
    QTest::qWait(1200);  // beyond the server's auto-repeat delay
    xdotool({QStringLiteral("keyup"), QStringLiteral("alt+shift+s")});
    xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+s")});
    ASSERT_TRUE(waitFor(QStringLiteral("screenshot"), 2));
    // One for the long hold and one for the second press; anything more would be a repeat taken
    // for a press.
    EXPECT_EQ(count(QStringLiteral("screenshot")), 2);
}

TEST_F(X11Test, CombinationHeldElsewhereIsAConflict) {
    // Must live to the end of the test: its grab is the conflict, and destroying it would free
    // Ctrl+Alt+K.
    ForeignClient other;
    ASSERT_TRUE(other.grab(3, 'K'));  // Ctrl+Alt+K
    const QString conflict = QStringLiteral("hotkey_conflict: 快捷键已被其他程序占用，请更换组合");

    // On the first call nothing stays registered.
    EXPECT_EQ(probe.outcome(QStringLiteral("setHotkeys"),
                            hotkeys({{"toggle", 3, 'K'}, {"quick", 5, 'C'}})),
              conflict);
    EXPECT_FALSE(service->hotkeysRegistered());
    // Alt+Shift+C was free and part of the refused set, so another client getting it shows that
    // the grab was undone. The temporary gives it up at once, which the next registration relies
    // on.
    EXPECT_TRUE(ForeignClient().grab(5, 'C'));

    // Later, the previous set keeps working.
    ASSERT_EQ(probe.outcome(QStringLiteral("setHotkeys"), hotkeys({{"quick", 5, 'C'}})),
              QStringLiteral("ok"));
    // This set would also move quick to Ctrl+Shift+C (mask 6). The refusal must leave both the
    // stored values and the live grab at Alt+Shift+C.
    EXPECT_EQ(probe.outcome(QStringLiteral("setHotkeys"),
                            hotkeys({{"toggle", 3, 'K'}, {"quick", 6, 'C'}})),
              conflict);
    // Index 1 is quick, the second slot in the order toggle, quick, screenshot, ocr, notepad.
    EXPECT_EQ(service->storedHotkeys().keys[1], 'C');
    EXPECT_EQ(service->storedHotkeys().modifiers[1], 5);
    xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+c")});
    ASSERT_TRUE(waitFor(QStringLiteral("quick")));
    EXPECT_FALSE(ForeignClient().grab(5, 'C'));  // ours again
}

TEST_F(X11Test, HintFollowsTheCtrlKey) {
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), hintRows()), QStringLiteral("ok"));
    EXPECT_FALSE(hintVisible());
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    ASSERT_TRUE(waitForHint(true));
    // Where a user sees it: wholly inside the work area, in its top-left corner, clear of the
    // middle of the screen where the user works.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect panel = service->hint()->panel()->geometry();
    EXPECT_TRUE(work.contains(panel));
    // Horizontal plus vertical distance: an offset of 18 by 18 gives 36, well under the bound.
    EXPECT_LT((panel.topLeft() - work.topLeft()).manhattanLength(), 64);
    EXPECT_FALSE(panel.contains(work.center()));
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    EXPECT_TRUE(waitForHint(false));
}

TEST_F(X11Test, ClickedRowIsSentAndTheHintWaitsForRelease) {
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), hintRows()), QStringLiteral("ok"));
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    ASSERT_TRUE(waitForHint(true));
    // In screen coordinates, as xdotool needs them. Row 1 begins 77 + 49 = 126 below the panel's
    // top, and 21 more is near the middle of its 49.
    const QPoint row1 = service->hint()->panel()->geometry().topLeft() + QPoint(200, 77 + 49 + 21);
    xdotool({QStringLiteral("mousemove"), QString::number(row1.x()), QString::number(row1.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitFor(QStringLiteral("hintAction")));
    EXPECT_EQ(probe.events.back().second, Value("screenshot"));
    EXPECT_FALSE(hintVisible());
    // Four more readings with Ctrl down give the hint the chance to come back wrongly.
    ASSERT_TRUE(waitForPolls(4));
    EXPECT_FALSE(hintVisible());  // Ctrl is still down

    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    // If Ctrl went down again before a reading saw it up, the two presses would look like one hold
    // and the hint would stay hidden.
    ASSERT_TRUE(waitForRelease());
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    EXPECT_TRUE(waitForHint(true));
    // Showing the hint again must not send the row a second time.
    EXPECT_EQ(count(QStringLiteral("hintAction")), 1);
}

TEST_F(X11Test, DismissalShortcutAsksOncePerPress) {
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), hintRows()), QStringLiteral("ok"));
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+h")});
    ASSERT_TRUE(waitFor(QStringLiteral("disableHint")));
    // The combination stays down over six more readings, each of which could ask again if the
    // press were not remembered.
    ASSERT_TRUE(waitForPolls(6));
    EXPECT_FALSE(hintVisible());
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+shift+h")});
    ASSERT_TRUE(waitForRelease());
    EXPECT_EQ(count(QStringLiteral("disableHint")), 1);

    // After a full release the same keys are a new press and bring the total to 2.
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+h")});
    ASSERT_TRUE(waitFor(QStringLiteral("disableHint"), 2));
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+shift+h")});
}

TEST_F(X11Test, HotkeyHidesTheHintUntilRelease) {
    ASSERT_EQ(probe.outcome(QStringLiteral("setHotkeys"), hotkeys({{"toggle", 2, 0x78}})),
              QStringLiteral("ok"));  // Ctrl+F9
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), hintRows()), QStringLiteral("ok"));
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    // The hint must be up first, or finding it hidden after the hotkey would prove nothing.
    ASSERT_TRUE(waitForHint(true));
    // F9 is sent alone; the Ctrl already held completes the Ctrl+F9 grab (mask 2, key 0x78).
    xdotool({QStringLiteral("key"), QStringLiteral("F9")});  // Ctrl is still held
    ASSERT_TRUE(waitFor(QStringLiteral("toggle")));
    EXPECT_FALSE(hintVisible());
    ASSERT_TRUE(waitForPolls(4));
    EXPECT_FALSE(hintVisible());
}

// Idle costs nothing: the server's modifier notifications start the key-state poll when Ctrl
// goes down and stop it when it comes up.
TEST_F(X11Test, KeyStateIsPolledOnlyWhileAModifierIsHeld) {
    ASSERT_EQ(probe.outcome(QStringLiteral("setHint"), hintRows()), QStringLiteral("ok"));
    EXPECT_FALSE(service->polling());
    // The second round shows that polling can start again after it has stopped.
    for (int press = 0; press < 2; ++press) {
        xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return service->polling() && hintVisible(); }, 3000));
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service->polling(); }, 3000));
        // Needs no wait: the reading that ends the polling is also the one that hides the hint.
        EXPECT_FALSE(hintVisible());
    }
    // Any modifier wakes it (the dismissal shortcut may start with one that is not the trigger).
    xdotool({QStringLiteral("keydown"), QStringLiteral("shift")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return service->polling(); }, 3000));
    // Shift starts the polling but is not the trigger, so nothing may show.
    EXPECT_FALSE(hintVisible());
    xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service->polling(); }, 3000));
}

}  // namespace
}  // namespace quilp
