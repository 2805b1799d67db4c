/*
 * Runs DesktopController against a real ClipStore in a temporary folder and fakes for the host,
 * window, tray and clock. Tests drive it in two ways: they run one of its coroutines to the end
 * with run(), or they raise an event or listener entry and then call settle(), because that work
 * goes on after the call returns. The outcome is read from what the fakes recorded, from the
 * controller's own state and from the stored settings. Tables of cases share one fixture, so each
 * case has to undo or allow for what the one before it left behind.
 */
#include "desktop/desktop.h"

#include "common/desktop_channel.h"
#include "common/errors.h"
#include "store/store.h"
#include "support/fake_facilities.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

#include <QCoroTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quilp {
namespace {

using namespace std::chrono_literals;
using test::run;
using test::wait;

// The text a refusing host sends along with its error code. The start is expected to show its own
// status message instead of this one.
const QString kConflict = QStringLiteral("快捷键已被其他程序占用，请更换组合");

// The fixture owns everything a controller refers to, while the controllers themselves are locals
// of the tests. They are therefore destroyed before the store, channel, window and tray that they
// use.
class DesktopControllerTest : public ::testing::Test {
public:
    // The initialisers use members that must already exist: the store opens a file inside folder_
    // with clock_, and the host takes channel_. The callback given to the host lets it show and
    // hide the fake window, as window_.visible is the state the tests check.
    DesktopControllerTest()
        : clock_(std::make_shared<test::ManualClock>())
        , store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")), clock_)))
        , host_(channel_, [this](bool visible) { window_.visible = visible; }) {
        // Connected before any controller: counts an event just before the controller sees it.
        QObject::connect(&channel_, &DesktopChannel::eventReceived, [this] { ++delivered_; });
    }

    // Builds a controller that has not started yet. Every controller made within one test gets the
    // same store, host, window and tray, so settings saved under one are found by the next.
    std::unique_ptr<DesktopController> makeController() {
        auto facilities = test::fakeFacilities(channel_, window_, tray_, clock_);
        // Records the exit code instead of ending the process, which would take the test program
        // with it.
        facilities.exitProcess = [this](int code) {
            exits_ << code;
        };
        auto controller = std::make_unique<DesktopController>(store_, facilities);
        DesktopController::Callbacks callbacks;
        // Only counts the request and closes nothing, so note mode stays on until a test calls
        // closeNoteWindow() itself.
        callbacks.closeNote = [this]() -> QCoro::Task<> {
            ++closeNotes_;
            co_return;
        };
        // The sleep keeps a quit suspended for a moment. A second close event can then arrive
        // while the first is still being handled, and beforeQuits_ shows whether it started
        // another quit.
        callbacks.beforeQuit = [this]() -> QCoro::Task<> {
            ++beforeQuits_;
            co_await QCoro::sleepFor(20ms);
        };
        controller->setCallbacks(callbacks);
        return controller;
    }

    // Gives a started controller with an empty call list, so that later counts and comparisons
    // leave out the calls of the start. Only calls is cleared: lastArgument still holds what the
    // start sent.
    std::unique_ptr<DesktopController> initialized() {
        auto controller = makeController();
        run(controller->initialize());
        host_.calls.clear();
        return controller;
    }

    // Both overloads go straight to the store, past the controller. A test can plant a value
    // before the start, or check what was really saved and not just what the controller remembers.
    void setting(const QString& key, const QString& value) { wait(store_->setSetting(key, value)); }
    std::optional<QString> setting(const QString& key) { return wait(store_->setting(key)); }

    // A host event, as the host sends it (queued).
    void send(const QString& name, Value argument = {}) {
        // Host events in these tests must go through send(). settle() waits for the two counters
        // to be equal, so an event put directly on the channel would leave delivered_ ahead and
        // the wait would run into its limit.
        ++sent_;
        channel_.sendEvent(name, std::move(argument));
    }

    // Waits until every event sent has reached the controller and the work that it, or a
    // listener entry, started has ended (the blur rule's delay included).
    void settle(const DesktopController& controller) {
        // Neither condition is enough alone: pendingWork() is still 0 while an event sits in the
        // queue, and a delivered event may have started work that is not finished. The assertion
        // returns from this helper only, so after a timeout the test is marked failed but its next
        // lines still run.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return delivered_ == sent_ && controller.pendingWork() == 0; }, 10000));
    }

    // Members are built in this order and destroyed in reverse. folder_ and clock_ must stay above
    // store_, and channel_ and window_ above host_, or the constructor would use objects that do
    // not exist yet.
    test::TempFolder folder_;
    std::shared_ptr<test::ManualClock> clock_;
    std::shared_ptr<ClipStore> store_;
    DesktopChannel channel_;
    test::FakeWindow window_;
    test::FakeTray tray_;
    test::FakeHost host_;
    // A list and not a single value, so that quitting twice shows up as two entries.
    QList<int> exits_;
    int closeNotes_ = 0;
    int beforeQuits_ = 0;
    // Both counters run for the whole test and are not reset when a new controller is made; only
    // their equality matters.
    int sent_ = 0;
    int delivered_ = 0;
};

// Pins what a start with default preferences sends to the host, in content and in order, and then
// what changes once the optional modules are reported.
TEST_F(DesktopControllerTest, InitializeBuildsTrayAndRegistersDefaults) {
    auto controller = makeController();
    run(controller->initialize());

    EXPECT_TRUE(controller->ready());
    EXPECT_TRUE(controller->trayReady());
    EXPECT_FALSE(controller->statusMessage().has_value());
    EXPECT_EQ(tray_.toolTip, QStringLiteral("Quilp · 本地剪贴板"));
    QStringList menu;
    // A separator has no key and is written as a dash, so the whole menu can be compared as one
    // list of strings.
    for (const TrayMenuItem& item : tray_.menu) {
        menu << (item.key.isEmpty() ? QStringLiteral("-")
                                    : item.key + QLatin1Char('=') + item.label);
    }
    EXPECT_EQ(menu, (QStringList{"show=显示 Quilp", "quick=底部快捷栏", "hide=隐藏窗口", "-",
                                 "exit=退出 Quilp"}));
    EXPECT_TRUE(window_.preventClose);
    // The exact order matters to other tests as well: the availability test below interrupts the
    // start at each of these five calls in turn.
    EXPECT_EQ(host_.calls, (QStringList{"setCloseHandling", "setHotkeys", "setHint",
                                        "startupRepair", "startupInfo"}));

    // No optional module is available yet: only the two window shortcuts are registered.
    const Value hotkeys = host_.lastArgument["setHotkeys"];
    // Joins the key and modifier numbers of one shortcut, such as "86/5". A shortcut that is not
    // registered reads as "0/0".
    const auto slot = [&](const char* name) {
        return QString(
            QString::number(hotkeys[QString::fromLatin1(name) + QStringLiteral("Key")].toInt()) +
            QLatin1Char('/') +
            QString::number(
                hotkeys[QString::fromLatin1(name) + QStringLiteral("Modifiers")].toInt()));
    };
    // 86 is the character code of V and 5 stands for Alt + Shift, as the "normal" hint row below
    // spells out. The pause shortcut further down is 72 with 6: H with Ctrl + Shift. Shift is thus
    // 4, Alt 1 and Ctrl 2.
    EXPECT_EQ(slot("toggle"), QStringLiteral("86/5"));
    EXPECT_EQ(slot("quick"), QStringLiteral("67/5"));
    EXPECT_EQ(slot("screenshot"), QStringLiteral("0/0"));
    EXPECT_EQ(slot("ocr"), QStringLiteral("0/0"));
    EXPECT_EQ(slot("notepad"), QStringLiteral("0/0"));
    // Checked separately because slot() compares printed numbers and would not notice a change in
    // the type of the value.
    EXPECT_EQ(hotkeys[QStringLiteral("toggleKey")].kind(), Value::Kind::Int32);

    const Value hint = host_.lastArgument["setHint"];
    EXPECT_EQ(hint[QStringLiteral("modifier")].toString(), QStringLiteral("Ctrl"));
    EXPECT_EQ(hint[QStringLiteral("disableKey")].toInt(), 72);
    EXPECT_EQ(hint[QStringLiteral("disableModifiers")].toInt(), 6);
    QStringList rows;
    for (const Value& entry : hint[QStringLiteral("entries")].toList()) {
        rows << QString(entry[QStringLiteral("id")].toString() + QLatin1Char('|') +
                        entry[QStringLiteral("label")].toString());
    }
    EXPECT_EQ(rows,
              (QStringList{"normal|普通窗口  Alt + Shift + V", "quick|底部快捷栏  Alt + Shift + C",
                           "disableHint|本次开机暂停提示  Ctrl + Shift + H"}));

    // Availability after start re-registers with the module shortcuts.
    run(controller->setExtensionAvailability(true, true, true));
    EXPECT_EQ(host_.lastArgument["setHotkeys"][QStringLiteral("ocrKey")].toInt(), 69);
    // The three rows from before plus one for each of the three modules.
    EXPECT_EQ(host_.lastArgument["setHint"][QStringLiteral("entries")].toList().size(), 6u);
}

// The modules are read beside the start: their availability may come while the start waits for
// any of its host calls, and their shortcuts must be registered all the same.
TEST_F(DesktopControllerTest, AvailabilityDuringTheStartIsRegistered) {
    // One round for each host call of the start, so the report arrives once at every point where
    // the start can be waiting.
    for (const char* during :
         {"setCloseHandling", "setHotkeys", "setHint", "startupRepair", "startupInfo"}) {
        SCOPED_TRACE(during);
        auto controller = makeController();
        bool reported = false;
        host_.onCall = [&](const QString& method) {
            // The flag limits this to one report per round. setExtensionAvailability() calls
            // setHotkeys and setHint itself, which brings it back to this callback; without the
            // flag those rounds would keep reporting.
            if (method == QLatin1String(during) && !reported) {
                reported = true;
                // Detached because the callback runs inside the host call and cannot wait there:
                // the start is itself waiting for that call to be answered.
                runDetached([&controller] {
                    return controller->setExtensionAvailability(true, true, true);
                });
            }
        };
        run(controller->initialize());
        // The callback refers to locals of this round, so it must be gone before they are.
        host_.onCall = nullptr;
        ASSERT_TRUE(reported);
        EXPECT_TRUE(controller->ready());
        EXPECT_FALSE(controller->statusMessage().has_value());
        // 81 and 78 are the character codes of Q and N. A zero here would mean that the start had
        // overwritten the report with its earlier, module-free set.
        EXPECT_EQ(host_.lastArgument["setHotkeys"][QStringLiteral("screenshotKey")].toInt(), 81);
        EXPECT_EQ(host_.lastArgument["setHotkeys"][QStringLiteral("notepadKey")].toInt(), 78);
        EXPECT_EQ(host_.lastArgument["setHint"][QStringLiteral("entries")].toList().size(), 6u);
        host_.calls.clear();
    }
}

// None of these failures stops the start: ready() is true in every case, and the trouble appears
// only as a message.
TEST_F(DesktopControllerTest, StartFailuresBecomeStatusMessages) {
    struct Case {
        // arrange puts the store or the host into the failing state before the controller is made;
        // status is the message expected afterwards.
        const char* name;
        std::function<void(DesktopControllerTest&)> arrange;
        QString status;
    };
    const std::vector<Case> cases{
        {"unreadable preferences",
         [](DesktopControllerTest& t) {
             t.setting(QStringLiteral("desktop"), QStringLiteral("{"));
         },
         QStringLiteral("桌面设置读取失败，已使用默认值")},
        {"hotkey conflict",
         [](DesktopControllerTest& t) {
             t.host_.refuse.insert(QStringLiteral("setHotkeys"),
                                   {QStringLiteral("hotkey_conflict"), kConflict});
         },
         QStringLiteral("快捷键被占用或无法注册，请到设置中更换")},
        {"startup unreadable",
         [](DesktopControllerTest& t) {
             t.host_.refuse.insert(
                 QStringLiteral("startupRepair"),
                 {QStringLiteral("startup_error"), QStringLiteral("Cannot read startup setting")});
         },
         QStringLiteral("无法读取开机启动状态，可在设置中重试")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lifts the refusal of the previous case, which would otherwise add its own failure to
        // this one.
        host_.refuse.clear();
        c.arrange(*this);
        auto controller = makeController();
        run(controller->initialize());
        EXPECT_TRUE(controller->ready());
        // A missing message becomes an empty string, so the comparison fails with readable output
        // instead of reading an empty optional.
        EXPECT_EQ(controller->statusMessage().value_or(QString()), c.status);
        // Puts valid preferences back, since the store is shared and the unreadable text of the
        // first case would reach the later ones.
        setting(QStringLiteral("desktop"), DesktopPreferences{}.encode());
    }
}

TEST_F(DesktopControllerTest, WithoutTrayCloseQuitsAndHideMinimises) {
    tray_.available = false;
    auto controller = initialized();
    EXPECT_FALSE(controller->trayReady());
    EXPECT_EQ(controller->statusMessage().value_or(QString()),
              QStringLiteral("托盘创建失败，关闭按钮将正常退出，避免无法找回窗口"));

    // With no tray icon to bring a hidden window back, hide() must minimise it, and the host must
    // get no hideWindow call.
    run(controller->show());
    run(controller->hide());
    EXPECT_TRUE(window_.minimized);
    EXPECT_EQ(host_.count(QStringLiteral("hideWindow")), 0);

    // Two closes in a row: the second arrives while beforeQuit still sleeps, and must cause
    // neither another beforeQuit nor another exit.
    send(QStringLiteral("close"));
    send(QStringLiteral("close"));
    settle(*controller);
    EXPECT_EQ(exits_, QList<int>{0});
    EXPECT_EQ(beforeQuits_, 1);
    EXPECT_THROW(wait(store_->paused()), std::exception);  // the database is closed
}

TEST_F(DesktopControllerTest, QuickBarSavesAndRestoresNormalBounds) {
    auto controller = initialized();
    // Taken before the quick bar is placed for the first time. The bar is placed twice before this
    // rectangle is expected back, so the second placement must not save the bar's own rectangle as
    // the normal one.
    const QRect normal = window_.geometry;
    run(controller->show());
    run(controller->toggleQuick());
    EXPECT_TRUE(controller->quickMode());
    EXPECT_TRUE(window_.visible);
    // The bar's lower edge is at 730 + 350 = 1080.
    EXPECT_EQ(window_.geometry, QRect(0, 730, 1920, 350));
    EXPECT_EQ(window_.minimumSize, QSize(320, 220));
    EXPECT_FALSE(window_.titleBar);
    EXPECT_TRUE(window_.onTop);

    // Requesting the shown quick bar again hides it; showQuick places it from fresh bounds.
    run(controller->toggleQuick());
    EXPECT_FALSE(window_.visible);
    // Bounds unlike the first ones, so the next check can tell a fresh request from a remembered
    // rectangle.
    host_.quickBounds = Value(ValueMap{{"x", Value(0.0)},
                                       {"y", Value(500.0)},
                                       {"width", Value(1280.0)},
                                       {"height", Value(300.0)}});
    run(controller->showQuick());
    EXPECT_EQ(window_.geometry, QRect(0, 500, 1280, 300));

    // Leaving quick mode must undo each thing that entering it changed: position, minimum size,
    // title bar and staying on top.
    run(controller->toggle());
    EXPECT_FALSE(controller->quickMode());
    EXPECT_EQ(window_.geometry, normal);
    EXPECT_EQ(window_.minimumSize, QSize(420, 500));
    EXPECT_TRUE(window_.titleBar);
    EXPECT_FALSE(window_.onTop);

    // An empty answer from the host, so there is no rectangle to place the bar in.
    host_.quickBounds = Value();
    // The inner handler checks the text and throws again, so the outer macro can still check the
    // type. If nothing is thrown, the outer macro reports that too.
    EXPECT_THROW(
        {
            try {
                run(controller->showQuick());
            } catch (const MessageError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("无法获取屏幕尺寸"));
                throw;
            }
        },
        MessageError);
}

TEST_F(DesktopControllerTest, TrayPressesFollowTheHostsReport) {
    auto controller = initialized();

    // Quick bar visible: the host reports the press first, so the click hides it.
    run(controller->showQuick());
    // The value says whether the quick bar was visible at the moment of the press. It has to be
    // delivered before the click is handled, hence the settle() between the two.
    send(QStringLiteral("trayPress"), Value(true));
    settle(*controller);
    controller->onTrayIconMouseDown();
    settle(*controller);
    EXPECT_FALSE(window_.visible);
    // The next click shows it again.
    send(QStringLiteral("trayPress"), Value(false));
    settle(*controller);
    controller->onTrayIconMouseDown();
    settle(*controller);
    EXPECT_TRUE(window_.visible);
    EXPECT_TRUE(controller->quickMode());

    // A stale report (over two seconds old) counts as no report: the press toggles.
    controller->rememberTrayPress(true);
    // 2500 ms is past the two-second limit, and the manual clock gets there without any real
    // waiting.
    clock_->advance(2500);
    controller->onTrayIconMouseDown();
    settle(*controller);
    EXPECT_FALSE(window_.visible);
    // The press before this one hides a visible bar with or without the report. This one tells the
    // difference: with no new report it must show the bar, so the old "true" no longer counts.
    controller->onTrayIconMouseDown();
    settle(*controller);
    EXPECT_TRUE(window_.visible);

    // After hiding the normal window to the tray, a click brings the normal window back.
    run(controller->show());
    // The last window put away was the normal one, so the click must bring that back and not the
    // quick bar, which the earlier clicks toggled.
    run(controller->hideNormalToTray());
    EXPECT_FALSE(window_.visible);
    controller->onTrayIconMouseDown();
    settle(*controller);
    EXPECT_TRUE(window_.visible);
    EXPECT_FALSE(controller->quickMode());

    controller->onTrayMenuItemClick(QStringLiteral("hide"));
    settle(*controller);
    EXPECT_FALSE(window_.visible);
    controller->onTrayMenuItemClick(QStringLiteral("quick"));
    settle(*controller);
    EXPECT_TRUE(controller->quickMode());
    controller->onTrayMenuItemClick(QStringLiteral("show"));
    settle(*controller);
    EXPECT_FALSE(controller->quickMode());
    // Checked without settle(), because the menu is expected to open within the call itself.
    controller->onTrayIconRightMouseDown();
    EXPECT_EQ(tray_.menuPopUps, 1);
    controller->onTrayMenuItemClick(QStringLiteral("exit"));
    settle(*controller);
    EXPECT_EQ(exits_, QList<int>{0});
    EXPECT_FALSE(tray_.shown);
}

TEST_F(DesktopControllerTest, BlurHidesTheQuickBarUnlessHeld) {
    auto controller = initialized();
    run(controller->showQuick());
    window_.focused = false;

    // The hold lasts as long as the coroutine it is given. The blur rule decides after a delay, so
    // the body stays until pendingWork() is 0; if it returned at once, the decision would fall
    // after the hold and the bar would hide.
    run(controller->holdAutoHide<int>([&]() -> QCoro::Task<int> {
        window_.blurred();
        // Hold until the blur rule has decided.
        while (controller->pendingWork() > 0) {
            co_await QCoro::sleepFor(5ms);
        }
        co_return 1;
    }));
    EXPECT_TRUE(window_.visible);

    // The same loss of focus, now reported by the host and with nothing holding the bar, must hide
    // it.
    send(QStringLiteral("blur"));
    settle(*controller);
    EXPECT_FALSE(window_.visible);

    // The normal window ignores losing focus.
    run(controller->show());
    window_.blurred();
    settle(*controller);
    EXPECT_TRUE(window_.visible);
}

// Each switch applies its whole mode at once: one frame (at most one re-creation of the
// native window), none for a hide, and the next press takes the other branch.
TEST_F(DesktopControllerTest, EachSwitchAppliesOneFrame) {
    auto controller = initialized();
    run(controller->show());
    // visible and quick are the state expected after the action, and frames is the number of frame
    // changes that this action alone may cause.
    struct Step {
        const char* name;
        std::function<QCoro::Task<>()> action;
        bool visible;
        bool quick;
        int frames;
    };
    // The order matters, as each step starts from the state the previous one left. The same
    // toggleQuick() call therefore shows the bar with one frame in the first step and hides it
    // with none in the second.
    const std::vector<Step> steps{
        {"quick from normal", [&] { return controller->toggleQuick(); }, true, true, 1},
        {"quick again hides", [&] { return controller->toggleQuick(); }, false, true, 0},
        {"quick from hidden", [&] { return controller->toggleQuick(); }, true, true, 1},
        {"quick again hides", [&] { return controller->toggleQuick(); }, false, true, 0},
        {"normal from hidden quick", [&] { return controller->toggle(); }, true, false, 1},
        {"showQuick", [&] { return controller->showQuick(); }, true, true, 1},
        {"showQuick again places anew", [&] { return controller->showQuick(); }, true, true, 1},
        {"normal from quick", [&] { return controller->show(); }, true, false, 1},
        {"normal again", [&] { return controller->show(); }, true, false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The window's counter keeps running through all steps, so only the difference belongs to
        // this one.
        const int before = window_.frames;
        run(step.action());
        EXPECT_EQ(window_.visible, step.visible);
        EXPECT_EQ(controller->quickMode(), step.quick);
        EXPECT_EQ(window_.frames - before, step.frames);
    }
}

// A tray that appears after the start is set up then, and the tray rules follow from then on.
TEST_F(DesktopControllerTest, LateTrayTakesTheTrayPath) {
    tray_.available = false;
    auto controller = initialized();
    ASSERT_FALSE(controller->trayReady());
    EXPECT_FALSE(window_.preventClose);

    tray_.available = true;
    // The tray's signal does not pass through send(), so settle() waits here for the pending work
    // alone.
    Q_EMIT tray_.trayAppeared();
    settle(*controller);
    EXPECT_TRUE(controller->trayReady());
    EXPECT_TRUE(tray_.shown);
    EXPECT_TRUE(window_.preventClose);
    // initialized() emptied the call list, so this one call belongs to the late tray.
    EXPECT_EQ(host_.count(QStringLiteral("setCloseHandling")), 1);
    EXPECT_FALSE(controller->statusMessage().has_value());

    run(controller->show());
    window_.closeRequested();
    settle(*controller);
    EXPECT_FALSE(window_.visible);
    EXPECT_TRUE(exits_.isEmpty());
    // The close now takes the tray path: the host hides the window, and nothing quits.
    EXPECT_EQ(host_.count(QStringLiteral("hideWindow")), 1);

    // Another announcement changes nothing.
    Q_EMIT tray_.trayAppeared();
    settle(*controller);
    EXPECT_EQ(host_.count(QStringLiteral("setCloseHandling")), 1);
}

TEST_F(DesktopControllerTest, CloseAndMinimiseHideToTrayWhenAllowed) {
    auto controller = initialized();
    run(controller->show());
    window_.closeRequested();
    settle(*controller);
    EXPECT_FALSE(window_.visible);
    EXPECT_TRUE(exits_.isEmpty());

    DesktopPreferences preferences = DesktopPreferences{};
    // With both switches off, minimise no longer hides the window and close ends the program,
    // although the tray is there.
    preferences.minimizeToTray = false;
    preferences.closeToTray = false;
    run(controller->savePreferences(preferences));
    run(controller->show());
    send(QStringLiteral("minimize"));
    settle(*controller);
    EXPECT_TRUE(window_.visible);
    send(QStringLiteral("close"));
    settle(*controller);
    EXPECT_EQ(exits_, QList<int>{0});
}

TEST_F(DesktopControllerTest, RefusedPreferencesKeepTheOldRegistration) {
    auto controller = initialized();
    // Saving the defaults first gives the registration to compare with later. It also puts a value
    // into the store, so the check on stored below compares real text.
    const Value oldHotkeys = [&] {
        run(controller->savePreferences(DesktopPreferences{}));
        return host_.lastArgument["setHotkeys"];
    }();
    const std::optional<QString> stored = setting(QStringLiteral("desktop"));

    DesktopPreferences held = DesktopPreferences{};
    held.toggle = Shortcut{QStringLiteral("K"), true, true, false, false};
    // 75 is the character code of K. Only the new set is refused; the old one, with V, still
    // passes when the controller restores it.
    host_.refuseHotkeys = [](const Value& argument) {
        return argument[QStringLiteral("toggleKey")].toInt() == 75;
    };
    host_.calls.clear();
    try {
        run(controller->savePreferences(held));
        ADD_FAILURE() << "a held combination must fail";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("hotkey_conflict"));
    }
    // First the new set, which is refused, then the old set again, then the hint that belongs to
    // it.
    EXPECT_EQ(host_.calls, (QStringList{"setHotkeys", "setHotkeys", "setHint"}));
    EXPECT_EQ(host_.lastArgument["setHotkeys"], oldHotkeys);
    EXPECT_EQ(setting(QStringLiteral("desktop")), stored);
    EXPECT_EQ(controller->preferences().toggle.key, QStringLiteral("V"));
    EXPECT_FALSE(controller->statusMessage().has_value());

    // When even the old set is refused the user is told to set it again.
    host_.refuseHotkeys = [](const Value&) {
        return true;
    };
    EXPECT_THROW(run(controller->savePreferences(held)), PlatformError);
    EXPECT_EQ(controller->statusMessage().value_or(QString()),
              QStringLiteral("原快捷键恢复失败，请重新设置"));

    // An invalid value never reaches the host.
    host_.calls.clear();
    DesktopPreferences invalid = DesktopPreferences{};
    // Two actions on one combination make the preferences invalid. The error is a MessageError,
    // raised by the controller itself, and not the PlatformError of a refusing host.
    invalid.quick = invalid.toggle;
    EXPECT_THROW(run(controller->savePreferences(invalid)), MessageError);
    EXPECT_TRUE(host_.calls.isEmpty());
}

TEST_F(DesktopControllerTest, RefusedAvailabilityRollsBack) {
    auto controller = initialized();
    // Refuses a set only if it contains a screenshot shortcut, so the set without one goes through
    // when the controller rolls back. That is why the last argument holds 0 for the key.
    host_.refuseHotkeys = [](const Value& argument) {
        return argument[QStringLiteral("screenshotKey")].toInt() != 0;
    };
    EXPECT_THROW(run(controller->setExtensionAvailability(false, true, false)), PlatformError);
    EXPECT_FALSE(controller->screenshotAvailable());
    EXPECT_EQ(host_.lastArgument["setHotkeys"][QStringLiteral("screenshotKey")].toInt(), 0);
}

// The page switches the modules on while the start still reads the login-startup state, after
// the start's own registration: the start registers them before it ends, or their hotkeys would
// stay missing until some later change.
TEST_F(DesktopControllerTest, ModulesSwitchedOnLateInTheStartAreRegistered) {
    auto controller = makeController();
    std::optional<QCoro::Task<>> switchedOn;
    Value hotkeys;
    Value hint;
    // Answers the channel directly, so this test reads its own copies of the last arguments and
    // not those of host_.
    channel_.setMethodHandler([&](const QString& method, const Value& argument, MethodReply reply) {
        if (method == QLatin1String("setHotkeys")) {
            hotkeys = argument;
        } else if (method == QLatin1String("setHint")) {
            hint = argument;
        } else if (method == QLatin1String("startupRepair") && !switchedOn) {
            // A QCoro task starts running when it is called, so the modules are switched on before
            // this host call is answered. The task is kept so that it can be awaited later; the
            // check on switchedOn makes it happen once.
            switchedOn = controller->setExtensionAvailability(true, true, true);
        } else if (method == QLatin1String("startupInfo")) {
            // startupInfo needs a map as its answer. The return keeps the call from being answered
            // a second time below.
            reply.success(Value(ValueMap{}));
            return;
        }
        reply.success();
    });
    run(controller->initialize());
    ASSERT_TRUE(switchedOn.has_value());
    // Awaited so that an error in switching the modules on fails the test instead of being lost.
    run(std::move(*switchedOn));
    EXPECT_TRUE(controller->ready());
    EXPECT_FALSE(controller->statusMessage().has_value());
    for (const char* key : {"screenshotKey", "ocrKey", "notepadKey"}) {
        EXPECT_NE(hotkeys[QString::fromLatin1(key)].toInt(), 0) << key;
    }
    // normal, quick bar, two screenshots, notepad, pause
    EXPECT_EQ(static_cast<int>(hint[QStringLiteral("entries")].toList().size()), 6);
}

TEST_F(DesktopControllerTest, HintPauseHoldsOnlyWithinTheSameBoot) {
    // The boot time is the current time minus the uptime, and the fake host reports one hour, or
    // 3,600,000 ms.
    const qint64 boot = clock_->nowMillis() - 3'600'000;
    struct Case {
        const char* name;
        QString stored;
        bool paused;
        // What the start must leave in the store, whether it kept the old text or cleared it.
        std::optional<QString> afterwards;
    };
    // A stored boot time need not match exactly. 90 s away still counts as the same boot and is
    // kept as written; 600 s away is another boot and is cleared. Text that is not a number does
    // not pause the hint, and stays as it is.
    const std::vector<Case> cases{
        {"same boot", QString::number(boot + 90'000), true, QString::number(boot + 90'000)},
        {"earlier boot", QString::number(boot - 600'000), false, QString()},
        {"cleared", QString(), false, QString()},
        {"garbage", QStringLiteral("soon"), false, QStringLiteral("soon")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setting(QStringLiteral("hintPausedBootEpoch"), c.stored);
        auto controller = makeController();
        run(controller->initialize());
        EXPECT_EQ(controller->hintPausedForBoot(), c.paused);
        EXPECT_EQ(setting(QStringLiteral("hintPausedBootEpoch")), c.afterwards);
        // A paused hint is sent to the host with an empty modifier.
        EXPECT_EQ(host_.lastArgument["setHint"][QStringLiteral("modifier")].toString(),
                  c.paused ? QString() : QStringLiteral("Ctrl"));
    }
}

TEST_F(DesktopControllerTest, HintPauseAndResume) {
    auto controller = initialized();
    // The argument is the id of the hint's own pause row, as the start sends it.
    send(QStringLiteral("hintAction"), Value(QStringLiteral("disableHint")));
    settle(*controller);
    EXPECT_TRUE(controller->hintPausedForBoot());
    EXPECT_EQ(setting(QStringLiteral("hintPausedBootEpoch")),
              QString::number(clock_->nowMillis() - 3'600'000));
    // While the hint is paused, its pause shortcut is withdrawn as well.
    EXPECT_EQ(host_.lastArgument["setHint"][QStringLiteral("disableKey")].toInt(), 0);

    run(controller->resumeHintForBoot());
    EXPECT_FALSE(controller->hintPausedForBoot());
    EXPECT_EQ(setting(QStringLiteral("hintPausedBootEpoch")), QString());

    // Without an uptime the pause holds for this process only.
    host_.refuse.insert(QStringLiteral("systemUptimeMillis"),
                        {DesktopChannel::kNotImplementedCode, QString()});
    run(controller->pauseHintForBoot());
    EXPECT_TRUE(controller->hintPausedForBoot());
    // With nothing stored, the next start finds the "cleared" case of the table above and shows
    // the hint again.
    EXPECT_EQ(setting(QStringLiteral("hintPausedBootEpoch")), QString());
}

TEST_F(DesktopControllerTest, StartupFollowsTheHost) {
    auto controller = initialized();
    // While login start is off, choosing its mode changes only the controller's own setting. The
    // host hears of it with the next setStartup(), as the check on showOnLogin below shows.
    run(controller->setStartupMode(false));
    EXPECT_FALSE(controller->showOnLogin());
    EXPECT_EQ(host_.count(QStringLiteral("startupSet")), 0);

    run(controller->setStartup(true));
    EXPECT_TRUE(controller->startupEnabled());
    EXPECT_EQ(host_.lastArgument["startupSet"][QStringLiteral("showOnLogin")], Value(false));

    host_.refuse.insert(QStringLiteral("startupSet"),
                        {QStringLiteral("startup_error"),
                         QStringLiteral("Cannot update current-user startup setting")});
    EXPECT_THROW(run(controller->setStartupMode(true)), PlatformError);
    // The mode changes only if the host accepts it, so the earlier false remains.
    EXPECT_FALSE(controller->showOnLogin());

    // A system that keeps the entry switched off.
    host_.refuse.clear();
    host_.blockStartup = true;
    try {
        // The refusal has been lifted, so the host reports no error of its own. The controller
        // must notice that the entry is still off and raise the MessageError itself.
        run(controller->setStartup(true));
        ADD_FAILURE() << "a blocked entry must fail";
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("系统未启用此设置，请检查系统登录项权限"));
    }
    EXPECT_TRUE(controller->startupBlocked());
    EXPECT_FALSE(controller->startupEnabled());
}

TEST_F(DesktopControllerTest, NoteWindowTakesOverWindowEvents) {
    auto controller = initialized();
    // Starts from the quick bar, so that closing the note can be seen to return to that mode.
    run(controller->showQuick());
    run(controller->openNoteWindow());
    EXPECT_TRUE(controller->noteMode());
    EXPECT_EQ(window_.title, QStringLiteral("Quilp · 记事本"));
    EXPECT_EQ(window_.minimumSize, QSize(520, 420));
    EXPECT_TRUE(window_.visible);

    send(QStringLiteral("show"));
    settle(*controller);
    EXPECT_TRUE(controller->noteMode());
    send(QStringLiteral("toggle"));
    send(QStringLiteral("blur"));
    settle(*controller);
    // Of the three events sent, show leaves the note open, while toggle and blur each ask for it
    // to be closed.
    EXPECT_EQ(closeNotes_, 2);

    run(controller->closeNoteWindow());
    EXPECT_FALSE(controller->noteMode());
    // Closing the note restores the quick bar's mode, title and place, but leaves the window
    // hidden.
    EXPECT_FALSE(window_.visible);
    EXPECT_TRUE(controller->quickMode());
    EXPECT_EQ(window_.title, QStringLiteral("Quilp"));
    EXPECT_EQ(window_.geometry, QRect(0, 730, 1920, 350));
}

// The end of a hidden start leaves the window hidden, unless the user showed it meanwhile (a
// second launch, a hotkey): that window stays, and gets the show's focus step.
TEST_F(DesktopControllerTest, HiddenStartKeepsAWindowShownMeanwhile) {
    for (const bool shownMeanwhile : {false, true}) {
        SCOPED_TRACE(shownMeanwhile);
        auto controller = initialized();
        // Set directly and not through show(), so that a showWindow call counted below can only
        // come from finishHiddenStart().
        window_.visible = shownMeanwhile;
        run(controller->finishHiddenStart());
        EXPECT_EQ(window_.visible, shownMeanwhile);
        EXPECT_EQ(host_.count(QStringLiteral("showWindow")), shownMeanwhile ? 1 : 0);
    }
}

// Work that waits for the host or the store when its controller goes away (the window closing,
// a page torn down) ends there: nothing resumes into the gone controller, which would crash or
// act on the window by nobody's order. Each case names the calls that may come before it went
// away (the start's store read may already be answered).
TEST_F(DesktopControllerTest, WorkWaitingWhenTheControllerGoesAwayEndsThere) {
    using Work = std::function<QCoro::Task<>(DesktopController&)>;
    // initialize tells whether the controller is started first. calls lists, in order, the host
    // calls that the work may have made by the time the controller goes away.
    struct Case {
        const char* name;
        bool initialize;
        std::vector<Work> work;
        QStringList calls;
    };
    const Work quick = [](DesktopController& c) {
        return c.showQuick();
    };
    // In the case with three pieces of work only quickBounds may appear: the first waits for its
    // answer while holding the lock, so the other two have not reached the host.
    const std::vector<Case> cases{
        {"start",
         false,
         {[](DesktopController& c) {
             return c.initialize();
         }},
         {"setCloseHandling"}},
        {"quick bar", true, {quick}, {"quickBounds"}},
        {"queued behind the window lock",
         true,
         {quick, [](DesktopController& c) { return c.toggle(); },
          [](DesktopController& c) {
              return c.hide();
          }},
         {"quickBounds"}},
        {"note window",
         true,
         {[](DesktopController& c) {
             return c.openNoteWindow();
         }},
         {"hideWindow"}},
        {"shortcuts",
         true,
         {[](DesktopController& c) {
             return c.savePreferences(DesktopPreferences{});
         }},
         {"setHotkeys"}},
        {"hint pause",
         true,
         {[](DesktopController& c) {
             return c.pauseHintForBoot();
         }},
         {"systemUptimeMillis"}},
        {"login start",
         true,
         {[](DesktopController& c) {
             return c.setStartup(true);
         }},
         {"startupSet"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        auto controller = item.initialize ? initialized() : makeController();
        host_.calls.clear();
        const int frames = window_.frames;
        const QString title = window_.title;
        const bool visible = window_.visible;
        const bool minimized = window_.minimized;
        int ended = 0;
        for (const Work& work : item.work) {
            // The work begins here, while the controller exists. A task can only be moved, so the
            // shared pointer lets the closure hold it and keeps it alive until it has ended.
            auto task = std::make_shared<QCoro::Task<>>(work(*controller));
            runDetached(
                [&ended, task]() -> QCoro::Task<> {
                    co_await std::move(*task);
                    ++ended;
                },
                [&ended](const std::exception_ptr&) { ++ended; });
        }
        // Destroys the controller while the work is still suspended.
        controller.reset();
        // A return and an exception both count as an end. Work that was simply left hanging would
        // never be counted, and this wait would fail.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended == int(item.work.size()); }, 10000));
        EXPECT_LE(host_.calls.size(), item.calls.size());
        // Accepts any leading part of the list. For "start", both no call at all and
        // setCloseHandling alone pass, while a further call already fails the size check above.
        EXPECT_EQ(host_.calls, item.calls.mid(0, host_.calls.size()));
        // Anything that resumed after the controller was gone would show here as a change to the
        // window's frame, title or visibility.
        EXPECT_EQ(window_.frames, frames);
        EXPECT_EQ(window_.title, title);
        EXPECT_EQ(window_.visible, visible);
        EXPECT_EQ(window_.minimized, minimized);
    }
}

}  // namespace
}  // namespace quilp
