#pragma once

#include <QString>

#include <QtGlobal>
#include <memory>

namespace quilp {

// Source of the current time in milliseconds since the Unix epoch. Called from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMillis() const = 0;
    // Microseconds since the Unix epoch, for the few places that show them.
    virtual qint64 nowMicros() const { return nowMillis() * 1000; }

    static std::shared_ptr<const Clock> system();
};

// Milliseconds shown to the user as local YYYY-MM-DD HH:MM.
QString formatLocalTime(qint64 millis);

}  // namespace quilp
