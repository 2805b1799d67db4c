#include "support/gui_tests.h"

#include "support/private_profile.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace quilp::test {

int runGuiTests(int argc, char** argv, Screen screen) {
    // A page under test that pins or translates starts this binary as its window process. That
    // child must not run the tests again beside the real ones: its runs outlived their parent,
    // whose private folders they lived in, and then failed their writes into the shared output.
    if (argc == 3 &&
        (qstrcmp(argv[1], "--pin-window") == 0 || qstrcmp(argv[1], "--translation-window") == 0)) {
        return 0;
    }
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
