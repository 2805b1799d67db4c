#include "support/private_profile.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef QUILP_TEST_OFFSCREEN
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    // Whatever a test forgets to redirect lands in private folders, never in the user's own.
    const quilp::test::PrivateProfile profile;
    quilp::test::ScopedEnvironment environment;
    profile.apply(environment);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
