/*
 * Drives a CursorBlinkLimit with a 50 ms quiet time and watches the application-wide cursor flash
 * time, which is 0 while blinking is stopped. A key press, a click and a focus event on one shown
 * line edit must each restore the original value at once. The cases share one limit, so each first
 * waits for the blinking to stop again.
 */
#include "shell/desktop_cursor_blink.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace quilp {
namespace {

using namespace std::chrono_literals;

int flashTime() {
    return QGuiApplication::styleHints()->cursorFlashTime();
}

TEST(CursorBlinkLimit, StopsAfterQuietTimeAndEachInputBringsItBack) {
    QLineEdit field;
    field.show();
    field.setFocus();
    const int original = flashTime();
    ASSERT_GT(original, 0);
    struct Case {
        const char* name;
        std::function<void()> input;
    };
    const Case cases[] = {
        {"key",
         [&] {
             QTest::keyClick(&field, Qt::Key_A);
         }},
        {"click",
         [&] {
             QTest::mouseClick(&field, Qt::LeftButton);
         }},
        {"focus",
         [&] {
             field.clearFocus();
             field.setFocus();
             // Sent by hand because setFocus() delivers no FocusIn while the window is inactive.
             QFocusEvent focus(QEvent::FocusIn);
             QCoreApplication::sendEvent(&field, &focus);
         }},
    };
    {
        CursorBlinkLimit limit(nullptr, 50ms);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !limit.isBlinking(); }, 20000));
            EXPECT_EQ(flashTime(), 0);
            c.input();
            EXPECT_TRUE(limit.isBlinking());
            EXPECT_EQ(flashTime(), original);
        }
        // Ends the scope with the flash time at 0, so the last check proves that the destructor
        // restores it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !limit.isBlinking(); }, 20000));
    }
    // Gone, it leaves the desktop's blinking as it found it.
    EXPECT_EQ(flashTime(), original);
}

}  // namespace
}  // namespace quilp
