// The settings page on the real display: wheel turns come from the X server (xdotool), as a
// mouse gives them, so they travel the same way through Qt as a user's.
#include "settings/settings_fixture.h"

#include "support/quilp_process.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

namespace quilp {
namespace {

using test::wait;

constexpr qint64 kDay = 86'400'000;

class SettingsWheelTest : public test::SettingsFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X display (scripts/test provides one)";
        }
    }

    // One wheel step with the pointer over the widget's centre.
    static void wheelOver(QWidget* widget, bool down) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        test::runTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
             QStringLiteral("click"), down ? QStringLiteral("5") : QStringLiteral("4")});
    }
};

TEST_F(SettingsWheelTest, WheelOverAClosedDropDownScrollsThePageAndChangesNothing) {
    const qint64 now = clock_->nowMillis();
    clock_->set(now - 40 * kDay);
    wait(store_->save(std::nullopt, QStringLiteral("四十天前的记录")));
    clock_->set(now);
    page().resize(900, 360);  // shorter than any category, so the page can scroll
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page()));
    auto* scroll = find<QScrollArea>(QStringLiteral("settingsScroll"));

    const struct {
        const char* category;
        const char* dropDown;
    } cases[] = {
        {"storage", "retention"},
        {"extensions", "translationSource"},
        {"shortcuts", "key"},
        {"shortcuts", "hintModifier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropDown);
        find(QStringLiteral("nav_") + QString::fromLatin1(c.category))->click();
        QComboBox* box = nullptr;
        for (QComboBox* candidate :
             page().findChildren<QComboBox*>(QString::fromLatin1(c.dropDown))) {
            if (candidate->isVisibleTo(&page())) {
                box = candidate;
                break;
            }
        }
        ASSERT_NE(box, nullptr);
        settle();  // the category's cards laid out
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        scroll->ensureWidgetVisible(box);
        settle();
        const int before = bar->value();
        const QString chosen = box->currentText();

        // Down, or up when the page is already at its end.
        const bool down = before < bar->maximum();
        wheelOver(box, down);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return down ? bar->value() > before : bar->value() < before; }, 10000))
            << "the page did not scroll";
        settle();
        EXPECT_EQ(box->currentText(), chosen);
        EXPECT_FALSE(page().busy());
    }
    EXPECT_TRUE(dialogs_.confirmations.isEmpty());
    EXPECT_EQ(wait(store_->retentionDays()), 0);
    EXPECT_EQ(liveTexts(), QStringList{QStringLiteral("四十天前的记录")});
}

}  // namespace
}  // namespace quilp
