#include "ui/glass_dialog.h"

#include "common/async.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace quilp {
namespace {

QMessageBox* openBox() {
    QMessageBox* box = nullptr;
    static_cast<void>(QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible()) {
                box = found;
            }
        }
        return box != nullptr;
    }));
    return box;
}

// A confirmation is as wide as its sentence needs (not a column of a few characters), its
// confirming button has the keyboard, and Enter confirms.
TEST(GlassDialogTest, AConfirmationFitsItsTextAndEnterConfirms) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    const QString sentence = QStringLiteral("当前内容会先保存为一个新版本，然后恢复所选版本。");
    std::optional<bool> answer;
    runDetached([&]() -> QCoro::Task<> {
        answer = co_await askConfirmation(&window, QStringLiteral("恢复此版本？"), sentence,
                                          QStringLiteral("取消"), QStringLiteral("恢复"));
    });
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    auto* detail = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->width() > 0; }));
    // One line of the sentence, or at most two: never the old column of six characters.
    const int lines = detail->height() / detail->fontMetrics().lineSpacing();
    EXPECT_LE(lines, 2) << detail->width() << " x " << detail->height();
    // The margins of the theme on both sides: the text starts as far from the left edge as the
    // last button ends from the right one.
    const int left = detail->mapTo(box, QPoint(0, 0)).x();
    int right = box->width();
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        right = std::min(right, box->width() - button->mapTo(box, QPoint(button->width(), 0)).x());
    }
    EXPECT_NEAR(left, right, 2) << "text from the left " << left << ", buttons from the right "
                                << right;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }));
    auto* confirm = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("恢复"));
    QTest::keyClick(confirm, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}

}  // namespace
}  // namespace quilp
