#include "support/gui_tests.h"

#include "support/private_profile.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace quilp::test {

int runGuiTests(int argc, char** argv, Screen screen) {
    if (screen == Screen::Offscreen && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Whatever a test forgets to redirect lands in private folders, never in the user's own.
    const PrivateProfile profile;
    ScopedEnvironment environment;
    profile.apply(environment);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace quilp::test
