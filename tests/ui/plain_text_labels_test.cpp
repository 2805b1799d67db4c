/*
 * Checks that, once PlainTextLabels is installed on the application, words that look like markup
 * appear letter for letter in labels. The install happens once and stays in force for both tests.
 * One test compares a label with a second one set to plain text by hand; the other goes through a
 * message bar, a confirmation and a tooltip, and checks the format of the labels these use.
 */
#include "ui/plain_text_labels.h"
#include "ui/glass_dialog.h"
#include "ui/message_bar.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace quilp {
namespace {

// Outside words that look like markup: a note title, a server's name, a file name.
const QString kMarkup = QStringLiteral("<img src=\"file:///etc/hostname\"><b>粗体</b> &amp; 文字");

class PlainTextLabelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PlainTextLabels::install(qApp); }
};

TEST_F(PlainTextLabelsTest, ALabelShowsOutsideWordsAsWritten) {
    QLabel shown(kMarkup);
    shown.show();
    QLabel written;
    written.setTextFormat(Qt::PlainText);
    written.setText(kMarkup);
    written.show();
    // Rendered as markup, the words would be a bold word beside a missing picture.
    EXPECT_EQ(shown.sizeHint(), written.sizeHint());
    EXPECT_EQ(shown.textFormat(), Qt::PlainText);
    // A text set after it showed is taken the same way.
    shown.setText(QStringLiteral("<i>x</i>"));
    written.setText(QStringLiteral("<i>x</i>"));
    EXPECT_EQ(shown.sizeHint(), written.sizeHint());
}

TEST_F(PlainTextLabelsTest, MessagesDialogsAndTooltipsShowOutsideWordsAsWritten) {
    QWidget window;
    window.resize(600, 400);
    window.show();
    MessageBar bar(&window);
    bar.showMessage(kMarkup);
    EXPECT_EQ(bar.textFormat(), Qt::PlainText);

    // Not awaited, since the test itself has to find the open box and close it. The task is kept
    // in a variable meanwhile.
    auto confirmation =
        askConfirmation(&window, kMarkup, kMarkup, QStringLiteral("取消"), QStringLiteral("确定"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        box = window.findChild<QMessageBox*>(QStringLiteral("glassDialog"));
        return box != nullptr && box->isVisible();
    }));
    const QList<QLabel*> labels = box->findChildren<QLabel*>();
    int withWords = 0;
    for (const QLabel* label : labels) {
        // text() gives back the source string, markup included, so this picks the labels that hold
        // the outside words and passes over others in the box.
        if (label->text() == kMarkup) {
            ++withWords;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
    EXPECT_EQ(withWords, 2) << "the title and the text";
    box->reject();

    QToolTip::showText(window.mapToGlobal(QPoint(20, 20)), kMarkup, &window);
    QLabel* tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The tooltip's label is a window of its own that Qt names qtooltip_label, so it is looked
        // for among the top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible()) {
                tip = qobject_cast<QLabel*>(widget);
            }
        }
        return tip != nullptr;
    }));
    EXPECT_EQ(tip->textFormat(), Qt::PlainText);
    QToolTip::hideText();
}

}  // namespace
}  // namespace quilp
