#include "settings/action_runner.h"

#include "settings/dialogs.h"

#include "common/async.h"
#include "common/errors.h"

#include <QWidget>

#include <algorithm>
#include <initializer_list>
#include <optional>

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

namespace {

// The cause of a failure the system reports in its own (English) words, named in Chinese; the
// system's words stay below it as a detail line.
std::optional<QString> namedCause(const QString& systemText) {
    const QString text = systemText.toLower();
    const auto any = [&text](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(), [&text](const char* word) {
            return text.contains(QLatin1String(word));
        });
    };
    if (any({"no space left", "disk is full", "quota exceeded"})) {
        return QStringLiteral("磁盘空间不足，操作未完成。请腾出空间或换一个位置后重试。");
    }
    if (any({"read-only", "readonly"})) {
        return QStringLiteral("目标位置是只读的，操作未完成。请选择可以写入的位置。");
    }
    if (any({"permission denied", "access denied", "operation not permitted"})) {
        return QStringLiteral("没有写入目标位置的权限，操作未完成。请检查文件夹权限或换一个位置。");
    }
    return std::nullopt;
}

}  // namespace

QString ActionRunner::failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError& platform) {
        return platform.message().isEmpty() ? QStringLiteral("系统操作失败，请重试")
                                            : platform.message();
    } catch (const MessageError& message) {
        return message.message();
    } catch (const FileSystemError& file) {
        if (const std::optional<QString> cause = namedCause(file.message())) {
            return *cause + QLatin1Char('\n') + file.message();
        }
        return QStringLiteral("文件操作失败：") + file.message();
    } catch (const std::exception& other) {
        const QString detail = QString::fromUtf8(other.what());
        if (const std::optional<QString> cause = namedCause(detail)) {
            return *cause + QLatin1Char('\n') + detail;
        }
        return QStringLiteral("操作未完成，请检查文件权限或重试");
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
