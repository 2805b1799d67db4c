#pragma once

#include "common/clock.h"

#include <atomic>

namespace quilp::test {

// A clock the test sets; read from the store thread too.
class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 now = 1'700'000'000'000) : now_(now) {}
    qint64 nowMillis() const override { return now_.load(); }
    void set(qint64 now) { now_.store(now); }
    void advance(qint64 millis) { now_.fetch_add(millis); }

private:
    std::atomic<qint64> now_;
};

}  // namespace quilp::test
