#include "common/desktop_channel.h"

#include "common/errors.h"

#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <atomic>

namespace quilp {

struct MethodReply::State {
    QPromise<Value> promise;
    QPointer<QObject> context;  // the replies travel through this object's thread
    QString method;
    std::atomic<bool> answered{false};
    std::atomic<bool> completed{false};

    // A handler that dropped its reply, or an answer whose delivery went with the channel, must
    // not leave the caller waiting forever, nor resume it without a result.
    ~State() {
        if (!completed.load()) {
            promise.setException(std::make_exception_ptr(
                PlatformError(QStringLiteral("no_reply"), QStringLiteral("no reply: ") + method)));
            promise.finish();
        }
    }
};

namespace {

// Completes the promise on the channel's thread, later, so a reply never resolves inside the call.
void deliver(const std::shared_ptr<MethodReply::State>& state,
             std::function<void(QPromise<Value>&)> complete) {
    auto finish = [state, complete = std::move(complete)] {
        complete(state->promise);
        state->promise.finish();
        state->completed = true;
    };
    if (state->context) {
        QMetaObject::invokeMethod(state->context, finish, Qt::QueuedConnection);
    } else {
        finish();  // the channel is gone; still release whoever waits
    }
}

}  // namespace

void MethodReply::success(Value value) const {
    if (state_->answered.exchange(true)) {
        return;
    }
    deliver(state_,
            [value = std::move(value)](QPromise<Value>& promise) { promise.addResult(value); });
}

void MethodReply::error(const QString& code, const QString& message) const {
    if (state_->answered.exchange(true)) {
        return;
    }
    deliver(state_, [code, message](QPromise<Value>& promise) {
        promise.setException(std::make_exception_ptr(PlatformError(code, message)));
    });
}

void MethodReply::notImplemented() const {
    error(DesktopChannel::kNotImplementedCode,
          QStringLiteral("method not implemented: ") + state_->method);
}

bool MethodReply::answered() const {
    return state_->answered.load();
}

DesktopChannel::DesktopChannel(QObject* parent) : QObject(parent) {}

DesktopChannel::~DesktopChannel() = default;

QFuture<Value> DesktopChannel::invoke(const QString& method, Value argument) {
    auto state = std::make_shared<MethodReply::State>();
    state->context = this;
    state->method = method;
    state->promise.start();
    QFuture<Value> future = state->promise.future();
    MethodReply reply(state);
    QMetaObject::invokeMethod(
        this,
        [this, method, argument = std::move(argument), reply] {
            if (handler_) {
                handler_(method, argument, reply);
            } else {
                reply.notImplemented();
            }
        },
        Qt::QueuedConnection);
    return future;
}

void DesktopChannel::setMethodHandler(MethodHandler handler) {
    handler_ = std::move(handler);
}

void DesktopChannel::sendEvent(const QString& name, Value argument) {
    QMetaObject::invokeMethod(
        this,
        [this, name, argument = std::move(argument)] { Q_EMIT eventReceived(name, argument); },
        Qt::QueuedConnection);
}

}  // namespace quilp
