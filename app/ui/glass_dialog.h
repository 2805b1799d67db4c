#pragma once

#include <QCoroTask>
#include <QString>

class QMessageBox;
class QPushButton;
class QWidget;

namespace quilp {

// Window-modal message dialogs that never run a nested event loop: the awaiting coroutine
// resumes when the dialog closes. Each dialog's object name is "glassDialog" so tests and
// screenshots can find it.

// A question with a cancel and a confirm button; true when confirmed.
QCoro::Task<bool> askConfirmation(QWidget* parent, QString title, QString text, QString cancel,
                                  QString confirm);

// A notice with one button that closes it.
QCoro::Task<> showNotice(QWidget* parent, QString title, QString text, QString button);

// The box both are made of, for dialogs that wait their own way: the title in bold above the
// text (the window manager's title bar may be hidden), sized to the text with the theme's margins.
QMessageBox* makeGlassBox(QWidget* parent, const QString& title, const QString& text);
// The button a dialog is for, in the theme's filled colour (the style is asked again).
void markPrimary(QPushButton* button);
// Adds the box's accepting button, filled, as the default one.
QPushButton* addPrimaryButton(QMessageBox* box, const QString& label);
// Shows the box with the keyboard on its button, so that Enter answers it at once.
void openFocused(QMessageBox* box, QPushButton* button);

}  // namespace quilp
