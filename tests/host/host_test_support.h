#pragma once

#include "common/desktop_channel.h"
#include "common/errors.h"
#include "support/future.h"
#include "support/quilp_process.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace quilp {

// Readable values in test failures.
inline void PrintTo(const Value& value, std::ostream* out) {
    switch (value.kind()) {
        case Value::Kind::Null:
            *out << "null";
            break;
        case Value::Kind::Bool:
            *out << (value.toBool() ? "true" : "false");
            break;
        case Value::Kind::Int32:
        case Value::Kind::Int64:
            *out << value.toInt();
            break;
        case Value::Kind::Double:
            *out << value.toDouble();
            break;
        case Value::Kind::String:
            *out << '"' << value.toString().toStdString() << '"';
            break;
        case Value::Kind::Bytes:
            *out << value.toBytes().size() << " bytes";
            break;
        case Value::Kind::List:
            *out << value.toList().size() << " items";
            break;
        case Value::Kind::Map:
            *out << '{';
            for (const auto& [key, member] : value.toMap().entries()) {
                *out << key.toStdString() << ": ";
                PrintTo(member, out);
                *out << ", ";
            }
            *out << '}';
    }
}

}  // namespace quilp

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

// Runs the event loop until the condition holds or the time is up (the suite's one polling loop).
template <typename Condition>
bool waitFor(Condition condition, int millis = 5000) {
    return waitUntil(condition, std::chrono::milliseconds(millis));
}

}  // namespace quilp::test
