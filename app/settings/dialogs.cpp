#include "settings/dialogs.h"

#include "ui/glass_dialog.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QShortcut>

#include <functional>
#include <memory>

namespace quilp {

namespace {

// The dialog's outcome as a future: finished, or destroyed with its parent before it was.
template <typename T>
QFuture<T> outcome(QDialog* dialog, std::function<T(int)> result, T cancelled) {
    // QPromise can only be moved, while the slots below are copied, so they share one through a
    // pointer.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    // A normal run raises both signals. On accept, finished finds false, sets true and stores the
    // result; the deletion then raises destroyed, which finds true and does nothing. Without the
    // shared flag a second result would be added to a finished promise.
    auto settled = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [=](int code) {
        if (!std::exchange(*settled, true)) {
            promise->addResult(result(code));
            promise->finish();
        }
        // Deferred because the dialog is still emitting finished here.
        dialog->deleteLater();
    });
    // When destroyed is emitted the dialog's own class is already torn down, so the answer is the
    // prepared value and nothing is read from the dialog.
    QObject::connect(dialog, &QObject::destroyed, [=] {
        if (!std::exchange(*settled, true)) {
            promise->addResult(cancelled);
            promise->finish();
        }
    });
    return promise->future();
}

QFileDialog* fileDialog(QWidget* parent, const QString& title) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setObjectName(QStringLiteral("fileDialog"));
    // Qt wants this option set before the dialog's other properties, so it comes ahead of the
    // settings made here and by the callers.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setDirectory(QDir::homePath());
    return dialog;
}

QString filterFor(const QString& extension) {
    // Takes the extension without its dot: "zip" gives "ZIP (*.zip)".
    return extension.toUpper() + QStringLiteral(" (*.") + extension + QStringLiteral(")");
}

// Ctrl+C copies the dialog's text, so it can be passed on as it reads.
void copyOnCtrlC(QDialog* dialog, const QString& text) {
    auto* copy = new QShortcut(QKeySequence::Copy, dialog);
    QObject::connect(copy, &QShortcut::activated, dialog,
                     [text] { QGuiApplication::clipboard()->setText(text); });
}

// Shows the file dialog and answers its first chosen path, or none when it was cancelled.
QCoro::Task<std::optional<QString>> chosenPath(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    const QFuture<std::optional<QString>> chosen = outcome<std::optional<QString>>(
        dialog,
        [guard](int code) -> std::optional<QString> {
            // An accepted dialog with an empty selection counts as cancelled, which keeps
            // constFirst() off an empty list.
            if (code != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty()) {
                return std::nullopt;
            }
            return guard->selectedFiles().constFirst();
        },
        std::nullopt);
    dialog->open();
    co_return co_await chosen;
}

}  // namespace

QCoro::Task<std::optional<QString>> QtDialogFacility::saveFile(QWidget* parent, QString title,
                                                               QString proposedName,
                                                               QString extension) {
    QFileDialog* dialog = fileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(filterFor(extension));
    // Completes a typed name that has no suffix: with "zip", "backup" comes back as "backup.zip".
    dialog->setDefaultSuffix(extension);
    dialog->selectFile(proposedName);
    co_return co_await chosenPath(dialog);
}

QCoro::Task<std::optional<DialogFacility::OpenedFile>> QtDialogFacility::openFile(
    QWidget* parent, QString title, QString extension) {
    QFileDialog* dialog = fileDialog(parent, title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(filterFor(extension));
    const std::optional<QString> path = co_await chosenPath(dialog);
    if (!path) {
        co_return std::nullopt;
    }
    // The size is read from the file system after the choice, so -1 does not occur here; QFileInfo
    // gives 0 for a file that no longer exists.
    co_return OpenedFile{*path, QFileInfo(*path).size()};
}

QCoro::Task<std::optional<QString>> QtDialogFacility::chooseFolder(QWidget* parent, QString title) {
    QFileDialog* dialog = fileDialog(parent, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    co_return co_await chosenPath(dialog);
}

QCoro::Task<bool> QtDialogFacility::confirm(QWidget* parent, QString title, QString text,
                                            QString cancelLabel, QString acceptLabel) {
    QMessageBox* box = makeGlassBox(parent, title, text);
    box->setObjectName(QStringLiteral("confirmDialog"));
    box->addButton(cancelLabel, QMessageBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
    QPushButton* accept = addPrimaryButton(box, acceptLabel);
    accept->setObjectName(QStringLiteral("accept"));
    copyOnCtrlC(box, text);
    QPointer<QMessageBox> guard(box);
    QPointer<QPushButton> acceptGuard(accept);
    const QFuture<bool> chosen = outcome<bool>(
        box,
        [guard, acceptGuard](int) {
            return guard && acceptGuard && guard->clickedButton() == acceptGuard.data();
        },
        false);
    openFocused(box, accept);
    co_return co_await chosen;
}

void QtDialogFacility::inform(QWidget* parent, const QString& title, const QString& text,
                              const QString& buttonLabel) {
    QMessageBox* box = makeGlassBox(parent, title, text);
    box->setObjectName(QStringLiteral("resultDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* ok = addPrimaryButton(box, buttonLabel);
    copyOnCtrlC(box, text);
    openFocused(box, ok);
}

DialogFacility& qtDialogs() {
    // Built on the first call and shared by later callers, who must not delete it.
    static QtDialogFacility facility;
    return facility;
}

}  // namespace quilp
