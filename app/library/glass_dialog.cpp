#include "library/glass_dialog.h"

#include <QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace quilp {

namespace {

QMessageBox* makeBox(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("glassDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    box->setWindowTitle(title);
    // The window manager's title bar may be hidden (quick bar) or absent: the title is in the box.
    box->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    box->setInformativeText(text);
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
    // QMessageBox reports the role index of custom buttons; the yes button is the clicked one.
    co_await qCoro(box.data(), &QDialog::finished);
    co_return box && box->clickedButton() == yes;
}

QCoro::Task<> showNotice(QWidget* parent, QString title, QString text, QString button) {
    QPointer<QMessageBox> box = makeBox(parent, title, text);
    QPushButton* ok = box->addButton(button, QMessageBox::AcceptRole);
    ok->setProperty("glassRole", QStringLiteral("primary"));
    box->setDefaultButton(ok);
    box->open();
    co_await qCoro(box.data(), &QDialog::finished);
}

}  // namespace quilp
