/*
 * Runs one asynchronous settings action at a time and turns its outcome, returned text or thrown
 * error, into a message. The busy flag is raised before the action starts and dropped when it
 * ends, with changed() sent both times; a message then opens the result dialog, and finished()
 * comes last.
 */
#include "settings/action_runner.h"

#include "settings/dialogs.h"

#include "common/async.h"
#include "common/errors.h"

#include <QWidget>

namespace quilp {

ActionRunner::ActionRunner(DialogFacility& dialogs, QWidget* dialogParent)
    : QObject(dialogParent), dialogs_(dialogs), dialogParent_(dialogParent) {}

void ActionRunner::perform(Action action) {
    if (busy_) {
        return;
    }
    // run() takes the action by value, so the coroutine frame holds its own copy and doesn't
    // depend on this lambda's capture.
    runDetached([this, action = std::move(action)]() { return run(action); });
}

QString ActionRunner::failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError& platform) {
        return platform.message().isEmpty() ? QStringLiteral("系统操作失败，请重试")
                                            : platform.message();
    } catch (const MessageError& message) {
        return message.message();
    } catch (const FileSystemError& file) {
        return QStringLiteral("文件操作失败：") + file.message();
    } catch (...) {
        return QStringLiteral("操作未完成，请检查文件权限或重试");
    }
}

QCoro::Task<> ActionRunner::run(Action action) {
    if (busy_) {
        co_return;
    }
    QPointer<ActionRunner> self(this);
    busy_ = true;
    message_.reset();
    Q_EMIT changed();
    bool failed = false;
    std::optional<QString> message;
    try {
        message = co_await action();
    } catch (...) {
        failed = true;
        message = failureText(std::current_exception());
    }
    // The dialog parent owns this runner and may be destroyed during the await, so no member is
    // touched until this check passes.
    if (!self) {
        co_return;
    }
    busy_ = false;
    message_ = message;
    Q_EMIT changed();
    if (message_ && dialogParent_) {
        dialogs_.inform(dialogParent_,
                        failed ? QStringLiteral("操作未完成") : QStringLiteral("设置结果"),
                        *message_, QStringLiteral("知道了"));
    }
    Q_EMIT finished();
}

}  // namespace quilp
