#include "support/private_profile.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Whatever a test forgets to redirect lands in private folders, never in the user's own.
    const quilp::test::PrivateProfile profile;
    quilp::test::ScopedEnvironment environment;
    profile.apply(environment);
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
