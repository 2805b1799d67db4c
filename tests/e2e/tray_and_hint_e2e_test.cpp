#include "desktop_watch.h"

#include "support/quilp_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A tray that comes up after Quilp, the shortcut hint and the window size, with the real Quilp
// under the suite's window manager and compositor.
namespace quilp {
namespace {

using test::DesktopWatch;
using test::QuilpProcess;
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
        ASSERT_TRUE(runtime_.isValid());
        QFile::setPermissions(runtime_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        quilp_.environment().insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        ASSERT_TRUE(watch_.hasWindowManager()) << "the suite runs under a window manager";
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("shift"),
                 QStringLiteral("h")});
    }
    void TearDown() override {
        xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("shift"),
                 QStringLiteral("h")});
    }

    bool shownAndActive() { return watch_.mode() == Mode::Normal && watch_.active(); }

    QTemporaryDir runtime_;
    DesktopWatch watch_;
    test::Tray tray_;
    QuilpProcess quilp_;
};

// Started hidden at login before the panel: the window shows (there is no tray to find it in);
// once a tray appears the icon docks and closing the window hides it there.
TEST_F(DesktopE2eTest, LateTrayGetsTheIconAndTakesTheTrayPath) {
    ASSERT_FALSE(watch_.hasTray());
    quilp_.start({QStringLiteral("--hidden")});
    ASSERT_TRUE(waitUntil([&] { return shownAndActive(); }));
    // Started up: the tray was looked for before the hotkeys and the hint registered.
    ASSERT_TRUE(test::waitUntilStarted(watch_));

    QElapsedTimer docking;
    docking.start();
    ASSERT_TRUE(tray_.start(watch_));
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
    quilp_.start({QStringLiteral("--hidden")});
    ASSERT_TRUE(waitUntil([&] { return shownAndActive(); }));
    watch_.requestClose();
    EXPECT_TRUE(waitUntil([&] { return !watch_.quilpConnected(); }));
}

// The hint follows the Ctrl key (the key-state poll wakes on the modifier), and the dismissal
// shortcut pauses it for this boot.
TEST_F(DesktopE2eTest, HintFollowsCtrlAndTheDismissalPausesIt) {
    quilp_.start();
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

    const QString database = quilp_.stableFolder() + QStringLiteral("/marrowby.sqlite");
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
    quilp_.environment().insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    quilp_.start();
    ASSERT_TRUE(waitUntil([&] { return shownAndActive(); }));
    const QRect frame = watch_.frameGeometry();
    EXPECT_TRUE(watch_.screen().contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_GE(watch_.geometry().height(), 500 * 2);  // the minimum height at this scale
}

}  // namespace
}  // namespace quilp
