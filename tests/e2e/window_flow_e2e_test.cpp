#include "desktop_watch.h"

#include "support/quilp_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The window flows as a user lives them: the real Quilp under the suite's window manager and
// compositor, driven by real key presses, tray clicks and mouse clicks, watched from outside.
namespace quilp {
namespace {

using test::DesktopWatch;
using test::runTool;
using test::waitUntil;
using Mode = DesktopWatch::Mode;

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::Hidden:
            return "hidden";
        case Mode::Normal:
            return "normal window";
        case Mode::Strip:
            return "quick bar";
    }
    return "?";
}

bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

enum class Trigger { Hotkey, TrayMenu, Command };

const char* triggerName(Trigger trigger) {
    switch (trigger) {
        case Trigger::Hotkey:
            return "Alt+Shift+C";
        case Trigger::TrayMenu:
            return "tray menu 底部快捷栏";
        case Trigger::Command:
            return "quilp --quick";
    }
    return "?";
}

class WindowFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keys left down by an earlier test would change every press.
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("alt"),
                 QStringLiteral("shift"), QStringLiteral("c")});
    }

    void start(bool tray, bool hidden) {
        ASSERT_TRUE(watch_.hasWindowManager()) << "the suite runs under a window manager";
        if (tray) {
            ASSERT_TRUE(desktop_.startTray());
            ASSERT_TRUE(waitUntil([&] { return watch_.hasTray(); }));
        }
        desktop_.start(hidden ? QStringList{QStringLiteral("--hidden")} : QStringList{});
        // The window may show before the hotkeys register.
        ASSERT_TRUE(test::waitUntilStarted(watch_));
        // Ready once the tray icon (set up with the hotkeys) or the window is up.
        if (tray) {
            ASSERT_TRUE(waitUntil([&] { return watch_.trayIcon().has_value(); }));
        }
        const Mode expected = hidden && tray ? Mode::Hidden : Mode::Normal;
        ASSERT_TRUE(waitUntil([&] { return watch_.mode() == expected; }))
            << "start: " << modeName(watch_.mode());
        if (expected == Mode::Normal) {
            ASSERT_TRUE(waitUntil([&] { return watch_.active(); }));
        }
        watch_.takeMaps();
    }

    void trigger(Trigger how) {
        if (how == Trigger::Hotkey) {
            ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+shift+c")}));
            return;
        }
        if (how == Trigger::Command) {
            ASSERT_EQ(desktop_.runToEnd({QStringLiteral("--quick")}), 0);
            return;
        }
        const auto icon = watch_.trayIcon();
        ASSERT_TRUE(icon.has_value());
        const QPoint at = watch_.centre(*icon);
        // A user clicks again when a menu did not open (a popup can lose its pointer grab to
        // the one that just closed).
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            ASSERT_TRUE(
                xdotool({QStringLiteral("mousemove"), QString::number(at.x()),
                         QString::number(at.y()), QStringLiteral("click"), QStringLiteral("3")}));
            opened = waitUntil([&] { return watch_.menuShown(); }, std::chrono::seconds(3));
        }
        ASSERT_TRUE(opened);
        // The second entry is "底部快捷栏".
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"),
                             QStringLiteral("Return")}));
    }

    // Waits for the state a step must reach; a shown window must also be the active one.
    void expectMode(Mode expected, const char* step) {
        const bool reached = waitUntil([&] {
            const Mode now = watch_.mode();
            return now == expected && (now == Mode::Hidden || watch_.active());
        });
        EXPECT_TRUE(reached) << step << ": expected " << modeName(expected) << ", found "
                             << modeName(watch_.mode()) << (watch_.active() ? "" : " (inactive)");
        if (expected == Mode::Strip) {
            const QRect bar = watch_.geometry();
            EXPECT_EQ(bar.bottom(), watch_.screen().bottom()) << step;
            EXPECT_EQ(bar.width(), watch_.screen().width()) << step;
        }
    }

    // Presses four times from the state reached by `from`, expecting the given states, and no
    // window mapped more than once per switch.
    void run(Trigger how, const std::vector<Mode>& expected) {
        int maps = 0;
        int shows = 0;
        Mode previous = watch_.mode();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string step = std::string(triggerName(how)) + " #" + std::to_string(i + 1);
            trigger(how);
            expectMode(expected[i], step.c_str());
            const int mapped = watch_.takeMaps();
            EXPECT_LE(mapped, 1) << step;
            maps += mapped;
            shows += expected[i] != Mode::Hidden && expected[i] != previous ? 1 : 0;
            previous = expected[i];
        }
        // Maps that arrived late still count, against one per switch that shows the window.
        maps += watch_.takeMaps();
        EXPECT_LE(maps, shows) << maps << " maps for " << shows << " switches that show the window";
    }

    void pressPageButton();

    test::QuilpDesktop desktop_;
    DesktopWatch watch_;
};

const std::vector<Mode> kFromShown{Mode::Strip, Mode::Hidden, Mode::Strip, Mode::Hidden};
const std::vector<Mode> kFromStrip{Mode::Hidden, Mode::Strip, Mode::Hidden, Mode::Strip};

// One way to ask for the quick bar, pressed four times from one state a user starts in.
struct FlowCase {
    const char* name;
    Trigger trigger;
    bool tray;
    Mode from;
};

class WindowFlowFromEveryState : public WindowFlowTest,
                                 public ::testing::WithParamInterface<FlowCase> {};

TEST_P(WindowFlowFromEveryState, PressesSwitchBetweenTheQuickBarAndHidden) {
    const FlowCase& c = GetParam();
    start(c.tray, c.from != Mode::Normal);
    if (c.from == Mode::Strip) {
        trigger(c.trigger);
        expectMode(Mode::Strip, "to the quick bar");
        watch_.takeMaps();
        run(c.trigger, kFromStrip);
    } else {
        run(c.trigger, kFromShown);
    }
}

// The command a desktop shortcut runs ("quilp --quick") acts as the hotkey does.
INSTANTIATE_TEST_SUITE_P(
    Flows, WindowFlowFromEveryState,
    ::testing::Values(
        FlowCase{"HotkeyFromTheNormalWindowWithTray", Trigger::Hotkey, true, Mode::Normal},
        FlowCase{"HotkeyFromTheNormalWindowWithoutTray", Trigger::Hotkey, false, Mode::Normal},
        FlowCase{"HotkeyFromHidden", Trigger::Hotkey, true, Mode::Hidden},
        FlowCase{"HotkeyFromTheQuickBar", Trigger::Hotkey, true, Mode::Strip},
        FlowCase{"TrayMenuFromTheNormalWindow", Trigger::TrayMenu, true, Mode::Normal},
        FlowCase{"CommandFromTheNormalWindowWithoutTray", Trigger::Command, false, Mode::Normal},
        FlowCase{"CommandFromHidden", Trigger::Command, true, Mode::Hidden},
        FlowCase{"CommandFromTheQuickBar", Trigger::Command, true, Mode::Strip}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowFlowTest, TrayMenuFromEveryState) {
    start(true, true);
    run(Trigger::TrayMenu, {Mode::Strip, Mode::Hidden});  // from hidden
    trigger(Trigger::TrayMenu);
    expectMode(Mode::Strip, "to the quick bar");
    watch_.takeMaps();
    run(Trigger::TrayMenu, {Mode::Hidden, Mode::Strip});  // from the quick bar
}

// The page's quick-bar button exists only on the shown normal window. Its place is read off the
// title bar's layout (the window-icon button left of the pause button); a changed layout makes
// this fail, never pass by accident, since the quick bar must then appear.
void WindowFlowTest::pressPageButton() {
    const QRect window = watch_.geometry();
    const QPoint button(window.right() - 245, window.top() + 29);
    ASSERT_TRUE(
        xdotool({QStringLiteral("mousemove"), QString::number(button.x()),
                 QString::number(button.y()), QStringLiteral("click"), QStringLiteral("1")}));
}

TEST_F(WindowFlowTest, PageButtonFromTheNormalWindow) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with tray" : "without tray");
        test::QuilpDesktop desktop;
        if (tray) {
            ASSERT_TRUE(desktop.startTray());
        }
        desktop.start();
        ASSERT_TRUE(waitUntil([&] { return watch_.mode() == Mode::Normal && watch_.active(); }));
        ASSERT_TRUE(test::waitUntilStarted(watch_));
        watch_.takeMaps();
        pressPageButton();
        expectMode(Mode::Strip, "page button");
        EXPECT_LE(watch_.takeMaps(), 1);
        // The strip stayed the quick bar: the next press hides it.
        trigger(Trigger::Hotkey);
        expectMode(Mode::Hidden, "then Alt+Shift+C");
    }
}

}  // namespace
}  // namespace quilp
