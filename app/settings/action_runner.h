#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

namespace quilp {

class DialogFacility;

// The settings screen's one busy/message runner: one action at a time, the busy flag while it
// runs, the action's result or the text of its failure as the message, and the result dialog.
class ActionRunner : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<std::optional<QString>>()>;

    ActionRunner(DialogFacility& dialogs, QWidget* dialogParent);

    bool busy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }

    // Runs the action unless one is running; never throws.
    void perform(Action action);
    QCoro::Task<> run(Action action);

    // The text shown for a failed action.
    static QString failureText(std::exception_ptr error);

Q_SIGNALS:
    void changed();
    void finished();

private:
    DialogFacility& dialogs_;
    QPointer<QWidget> dialogParent_;
    bool busy_ = false;
    std::optional<QString> message_;
};

}  // namespace quilp
