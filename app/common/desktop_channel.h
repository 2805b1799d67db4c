#pragma once

#include "common/value.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quilp {

// The one reply of a method call. Copies share the call: the first answer wins, later ones are
// ignored, and an answer may come from any point in time (deferred replies). Answers are
// delivered to the caller through the event loop, never synchronously with the call.
class MethodReply {
public:
    void success(Value value = {}) const;
    void error(const QString& code, const QString& message) const;
    void notImplemented() const;
    bool answered() const;

    struct State;

private:
    friend class DesktopChannel;
    explicit MethodReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The named channel between the application and the host, in one process. The application calls
// methods and listens to events; the host answers methods and sends events. Both directions cross
// by queued invocation on the channel's thread (the UI thread).
class DesktopChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("marrowby/desktop");
    static inline const QString kNotImplementedCode = QStringLiteral("not_implemented");

    using MethodHandler =
        std::function<void(const QString& method, const Value& argument, MethodReply reply)>;

    explicit DesktopChannel(QObject* parent = nullptr);
    ~DesktopChannel() override;

    // Application side: the host's answer. A failure is a PlatformError with the host's code and
    // message, or the code "not_implemented" when no handler knows the method.
    QFuture<Value> invoke(const QString& method, Value argument = {});

    // Host side: one handler answers every method call.
    void setMethodHandler(MethodHandler handler);
    // Host side: an event for the application, delivered later through the event loop.
    void sendEvent(const QString& name, Value argument = {});

Q_SIGNALS:
    void eventReceived(const QString& name, const quilp::Value& argument);

private:
    MethodHandler handler_;
};

}  // namespace quilp
