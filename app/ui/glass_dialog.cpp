#include "ui/glass_dialog.h"

#include <QCoroSignal>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace quilp {

namespace {

QMessageBox* makeBox(QWidget* parent, const QString& title, const QString& text) {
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
    return box;
}

}  // namespace

QCoro::Task<bool> askConfirmation(QWidget* parent, QString title, QString text, QString cancel,
                                  QString confirm) {
    QPointer<QMessageBox> box = makeBox(parent, title, text);
    box->addButton(cancel, QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(confirm, QMessageBox::AcceptRole);
    yes->setProperty("glassRole", QStringLiteral("primary"));
    box->setDefaultButton(yes);
    box->open();
    // The signal arrives queued: the box must outlive it, so it goes only afterwards.
    co_await qCoro(box.data(), &QDialog::finished);
    const bool confirmed = box && box->clickedButton() == yes;
    if (box) {
        box->deleteLater();
    }
    co_return confirmed;
}

QCoro::Task<> showNotice(QWidget* parent, QString title, QString text, QString button) {
    QPointer<QMessageBox> box = makeBox(parent, title, text);
    QPushButton* ok = box->addButton(button, QMessageBox::AcceptRole);
    ok->setProperty("glassRole", QStringLiteral("primary"));
    box->setDefaultButton(ok);
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
    if (box) {
        box->deleteLater();
    }
}

}  // namespace quilp
