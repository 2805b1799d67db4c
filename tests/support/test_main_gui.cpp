/*
 * Hands the test run to runGuiTests, with the screen kind chosen at compile time.
 */
#include "support/gui_tests.h"

int main(int argc, char** argv) {
#ifdef QUILP_TEST_OFFSCREEN
    return quilp::test::runGuiTests(argc, argv, quilp::test::Screen::Offscreen);
#else
    return quilp::test::runGuiTests(argc, argv, quilp::test::Screen::Display);
#endif
}
