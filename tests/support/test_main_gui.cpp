#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef QUILP_TEST_OFFSCREEN
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
