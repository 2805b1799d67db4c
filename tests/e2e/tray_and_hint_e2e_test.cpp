#include "desktop_watch.h"

#include "support/quilp_process.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

// A tray that comes up after Quilp, the shortcut hint and the window size, with the real Quilp
// under the suite's window manager and compositor.
namespace quilp {
namespace {

using test::DesktopWatch;
using test::waitUntil;
using Mode = DesktopWatch::Mode;

bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

class DesktopE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(watch_.hasWindowManager()) << "the suite runs under a window manager";
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("shift"),
                 QStringLiteral("h")});
    }
    void TearDown() override {
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("shift"),
                 QStringLiteral("h")});
    }

    bool shownAndActive() { return watch_.mode() == Mode::Normal && watch_.active(); }

    test::QuilpDesktop desktop_;
    DesktopWatch watch_;
};

// Started hidden at login before the panel: the window shows (there is no tray to find it in);
// once a tray appears the icon docks and closing the window hides it there.
TEST_F(DesktopE2eTest, LateTrayGetsTheIconAndTakesTheTrayPath) {
    ASSERT_FALSE(watch_.hasTray());
    desktop_.start({QStringLiteral("--hidden")});
    ASSERT_TRUE(waitUntil([&] { return shownAndActive(); }));
    // Started up: the tray was looked for before the hotkeys and the hint registered.
    ASSERT_TRUE(test::waitUntilStarted(watch_));

    QElapsedTimer docking;
    docking.start();
    ASSERT_TRUE(desktop_.startTray());
    ASSERT_TRUE(waitUntil([&] { return watch_.hasTray(); }));
    ASSERT_TRUE(waitUntil([&] { return watch_.trayIcon().has_value(); }))
        << "the icon never docked";
    RecordProperty("late_tray_docking_ms", static_cast<int>(docking.elapsed()));
    std::cout << "late tray: icon docked " << docking.elapsed() << " ms after the tray started\n";

    watch_.requestClose();
    ASSERT_TRUE(waitUntil([&] { return watch_.mode() == Mode::Hidden; }));
    EXPECT_TRUE(watch_.quilpConnected());

    // A click on the icon brings the normal window back.
    const QPoint icon = watch_.centre(*watch_.trayIcon());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(icon.x()),
                         QString::number(icon.y()), QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(waitUntil([&] { return shownAndActive(); }));
}

// Without any tray the close button still ends the program (it could not be found again).
TEST_F(DesktopE2eTest, WithoutTrayCloseQuits) {
    desktop_.start({QStringLiteral("--hidden")});
    ASSERT_TRUE(waitUntil([&] { return shownAndActive(); }));
    watch_.requestClose();
    EXPECT_TRUE(waitUntil([&] { return !watch_.quilpConnected(); }));
}

// The hint follows the Ctrl key (the key-state poll wakes on the modifier), and the dismissal
// shortcut pauses it for this boot.
TEST_F(DesktopE2eTest, HintFollowsCtrlAndTheDismissalPausesIt) {
    desktop_.start();
    ASSERT_TRUE(waitUntil([&] { return shownAndActive(); }));
    for (int press = 0; press < 2; ++press) {
        QElapsedTimer latency;
        latency.start();
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
        ASSERT_TRUE(waitUntil([&] { return watch_.hintShown(); }));
        std::cout << "hint shown " << latency.elapsed()
                  << " ms after xdotool was started (including its own start)\n";
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
        ASSERT_TRUE(waitUntil([&] { return !watch_.hintShown(); }));
    }

    const QString database = desktop_.profile().database();
    const auto pausedAt = [&] {
        return test::runTool(QStringLiteral("sqlite3"),
                             {database, QStringLiteral("SELECT value FROM settings WHERE key = "
                                                       "'hintPausedBootEpoch'")})
            .trimmed();
    };
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+h")}));
    ASSERT_TRUE(waitUntil([&] { return !pausedAt().isEmpty(); }));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+shift+h")}));
    EXPECT_FALSE(watch_.hintShown());
}

// At twice the scale on this 1920 × 1080 screen the 1100 × 720 window does not fit: it is
// clamped to the work area instead of running off the screen.
TEST_F(DesktopE2eTest, WindowFitsTheScreenAtTwiceTheScale) {
    desktop_.environment().insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    desktop_.start();
    ASSERT_TRUE(waitUntil([&] { return shownAndActive(); }));
    const QRect frame = watch_.frameGeometry();
    EXPECT_TRUE(watch_.screen().contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_GE(watch_.geometry().height(), 500 * 2);  // the minimum height at this scale
}

}  // namespace
}  // namespace quilp
