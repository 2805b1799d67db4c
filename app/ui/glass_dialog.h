#pragma once

#include <QCoroTask>
#include <QString>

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

}  // namespace quilp
