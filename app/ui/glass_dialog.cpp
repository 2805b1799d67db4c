#include "ui/glass_dialog.h"

#include <QCoroSignal>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

namespace quilp {

QMessageBox* makeGlassBox(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("glassDialog"));
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->setWindowTitle(title);
    // The window manager's title bar may be hidden (quick bar) or absent: the title is in the box.
    // Both texts may carry outside words (a file name, a server's message): shown as written.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
    }
    box->setInformativeText(text);
    if (auto* detail = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        detail->setTextFormat(Qt::PlainText);
    }
    box->setIcon(QMessageBox::NoIcon);
    // Sized to the text with the theme's margins: a sentence of about 24 Chinese characters a
    // line, never squeezed into a narrow column.
    if (auto* detail = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        const int natural = detail->fontMetrics().horizontalAdvance(text);
        detail->setMinimumWidth(std::clamp(natural + 8, 320, 460));
    }
    if (QLayout* layout = box->layout()) {
        layout->setContentsMargins(28, 24, 28, 20);
        layout->setSpacing(14);
    }
    // No icon: its empty column would stand in front of the text.
    if (auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
        icon->hide();
        icon->setFixedWidth(0);
    }
    // Nor the spacing after that column: the text starts at the margin, as the buttons end at it.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->setHorizontalSpacing(0);
        // Nor Qt's own indent of the text where an icon would stand.
        for (int i = 0; i < grid->count(); ++i) {
            if (QSpacerItem* spacer = grid->itemAt(i)->spacerItem()) {
                spacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
            }
        }
        grid->invalidate();
    }
    return box;
}

void markPrimary(QPushButton* button) {
    button->setProperty("glassRole", QStringLiteral("primary"));
    button->style()->unpolish(button);
    button->style()->polish(button);
}

QPushButton* addPrimaryButton(QMessageBox* box, const QString& label) {
    QPushButton* button = box->addButton(label, QMessageBox::AcceptRole);
    markPrimary(button);
    box->setDefaultButton(button);
    return button;
}

void openFocused(QMessageBox* box, QPushButton* button) {
    box->open();
    box->activateWindow();
    button->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> askConfirmation(QWidget* parent, QString title, QString text, QString cancel,
                                  QString confirm) {
    QPointer<QMessageBox> box = makeGlassBox(parent, title, text);
    box->addButton(cancel, QMessageBox::RejectRole);
    QPushButton* yes = addPrimaryButton(box, confirm);
    openFocused(box, yes);
    // The signal arrives queued: the box must outlive it, so it goes only afterwards.
    co_await qCoro(box.data(), &QDialog::finished);
    const bool confirmed = box && box->clickedButton() == yes;
    if (box) {
        box->deleteLater();
    }
    co_return confirmed;
}

QCoro::Task<> showNotice(QWidget* parent, QString title, QString text, QString button) {
    QPointer<QMessageBox> box = makeGlassBox(parent, title, text);
    QPushButton* ok = addPrimaryButton(box, button);
    openFocused(box, ok);
    co_await qCoro(box.data(), &QDialog::finished);
    if (box) {
        box->deleteLater();
    }
}

}  // namespace quilp
