/*
 * Checks how a command line becomes the launch mode and the names that depend on it. Each row of
 * the table is parsed once and compared field by field.
 */
#include "host/launch_options.h"

#include <gtest/gtest.h>

namespace quilp::host {
namespace {

// One row: the full command line, program path first, and the three flags expected from it.
struct LaunchCase {
    QStringList commandLine;
    bool testMode;
    bool secondary;
    bool hidden;
};

class LaunchOptionsTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchOptionsTest, ReadsTheModeFromTheCommandLine) {
    const LaunchCase& c = GetParam();
    const LaunchOptions options = LaunchOptions::parse(c.commandLine);
    EXPECT_EQ(options.testMode, c.testMode);
    EXPECT_EQ(options.secondary, c.secondary);
    EXPECT_EQ(options.hidden, c.hidden);
    EXPECT_EQ(options.arguments, c.commandLine.mid(1));
}

// The test-mode mark is searched for as text anywhere in the whole line, so "x--conflict-held" and
// a folder of that name both match. The window options count only as arguments:
// "/tmp/--pin-window/Quilp" stays a normal launch.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchOptionsTest,
    ::testing::Values(
        LaunchCase{{"/opt/Quilp"}, false, false, false},
        LaunchCase{{"/opt/Quilp", "--hidden"}, false, false, true},
        LaunchCase{{"/opt/Quilp", "x--conflict-held"}, true, false, false},
        // the program path is part of the full command line, not of the arguments
        LaunchCase{{"/tmp/--conflict-held/Quilp"}, true, false, false},
        LaunchCase{{"/tmp/--pin-window/Quilp"}, false, false, false},
        LaunchCase{{"/opt/Quilp", "--translation-window", "/tmp/r.json"}, false, true, false},
        LaunchCase{{"/opt/Quilp", "--pin-window", "/tmp/p", "--hidden"}, false, true, true}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(LaunchOptions, TestModeUsesItsOwnNames) {
    // Separate names keep a test run from meeting the user's running instance or changing its
    // startup entry.
    const LaunchOptions normal = LaunchOptions::parse({"/opt/Quilp"});
    const LaunchOptions test = LaunchOptions::parse({"/opt/Quilp", "--conflict-held"});
    EXPECT_EQ(normal.instanceName(), "Quilp.app.marrowby.singleInstance");
    EXPECT_EQ(test.instanceName(), "Quilp.integrationTest");
    EXPECT_EQ(normal.startupValueName(), "Quilp");
    EXPECT_EQ(test.startupValueName(), "Quilp.integrationTest");
}

}  // namespace
}  // namespace quilp::host
