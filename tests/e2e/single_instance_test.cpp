#include "host/x11_test_support.h"
#include "support/quilp_process.h"

#include <QFile>

#include <gtest/gtest.h>

// Whole runs of the Quilp executable on the test display, each test in private user folders.
namespace quilp {
namespace {

using test::QuilpDesktop;
using test::QuilpProcess;
using test::waitUntil;

class QuilpProcesses : public ::testing::Test {
protected:
    // The process has taken its single-instance name.
    bool listening(bool testMode) {
        return waitUntil(
            [&] { return QFile::exists(test::instanceSocket(desktop_.profile(), testMode)); });
    }

    QuilpDesktop desktop_;
};

TEST_F(QuilpProcesses, SecondLaunchShowsTheRunningWindowAndExits) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& first = desktop_.start({"--conflict-held", "--hidden"});
    ASSERT_TRUE(listening(true));
    EXPECT_TRUE(first.windows().isEmpty());

    EXPECT_EQ(desktop_.runToEnd({"--conflict-held"}), 0);
    EXPECT_TRUE(first.waitForWindows(1));
    EXPECT_TRUE(first.running());
}

TEST_F(QuilpProcesses, HiddenSecondLaunchLeavesTheRunningWindowAlone) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& first = desktop_.start({"--conflict-held", "--hidden"});
    ASSERT_TRUE(listening(true));
    EXPECT_EQ(desktop_.runToEnd({"--hidden", "--conflict-held"}), 0);
    // Nothing is on its way: give a wrongly sent request time to arrive anyway.
    EXPECT_FALSE(waitUntil([&] { return !first.windows().isEmpty(); }, std::chrono::seconds(1)));
}

TEST_F(QuilpProcesses, TestModeRunsBesideANormalMainProcess) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& normal = desktop_.start({"--hidden"});
    ASSERT_TRUE(listening(false));
    QuilpProcess& test = desktop_.start({"--hidden", "--conflict-held"});
    ASSERT_TRUE(listening(true));
    EXPECT_TRUE(test.running());

    EXPECT_EQ(desktop_.runToEnd({"--hidden"}), 0);
    EXPECT_TRUE(normal.running());

    // Secondary windows never give way to the main process.
    QuilpProcess& pin =
        desktop_.start({"--pin-window", desktop_.profile().temp() + QStringLiteral("/request")});
    EXPECT_TRUE(pin.waitForWindows(1));
    EXPECT_TRUE(pin.running());
}

// Without a tray nothing could bring a hidden window back, so the close button quits.
TEST_F(QuilpProcesses, WithoutATrayClosingTheMainWindowEndsTheProcess) {
    QuilpProcess& quilp = desktop_.start({"--conflict-held"});
    ASSERT_TRUE(quilp.waitForWindows(1));
    EXPECT_TRUE(test::closeUntilGone([&] { return quilp.windows(); }));
    EXPECT_EQ(quilp.waitForExit(), 0);
}

TEST_F(QuilpProcesses, WithATrayClosingTheMainWindowHidesIt) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& quilp = desktop_.start({"--conflict-held"});
    ASSERT_TRUE(quilp.waitForWindows(1));
    EXPECT_TRUE(test::closeUntilGone([&] { return quilp.windows(); }));
    EXPECT_TRUE(quilp.running());
}

}  // namespace
}  // namespace quilp
