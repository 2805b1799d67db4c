/*
 * Reads the system clock as Unix time through one shared, stateless object, and formats such a
 * stamp as local time.
 */
#include "clock.h"

#include <QDateTime>

#include <chrono>

namespace quilp {

namespace {
class SystemClock final : public Clock {
public:
    qint64 nowMillis() const override {
        using namespace std::chrono;
        return floor<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    // Overrides the base, which multiplies milliseconds and so would end in 000.
    qint64 nowMicros() const override {
        using namespace std::chrono;
        return floor<microseconds>(system_clock::now().time_since_epoch()).count();
    }
};
}  // namespace

std::shared_ptr<const Clock> Clock::system() {
    // Built once, on first use, even when threads race.
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

QString formatLocalTime(qint64 millis) {
    return QDateTime::fromMSecsSinceEpoch(millis).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace quilp
