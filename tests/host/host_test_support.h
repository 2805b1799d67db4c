#pragma once

#include "common/desktop_channel.h"
#include "common/errors.h"
#include "support/future.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <optional>

namespace quilp::test {

// The application's side of one call: the reply, or the error it came with.
struct Answer {
    Value value;
    QString code;
    QString message;
    bool failed() const { return !code.isEmpty(); }
};

inline Answer call(DesktopChannel& channel, const QString& method, Value argument = {}) {
    try {
        return Answer{pump(channel.invoke(method, std::move(argument))), {}, {}};
    } catch (const PlatformError& error) {
        return Answer{{}, error.code(), error.message()};
    }
}

// Runs the event loop until the condition holds or the time is up.
template <typename Condition>
bool waitFor(Condition condition, int millis = 5000) {
    QDeadlineTimer deadline(millis);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace quilp::test
