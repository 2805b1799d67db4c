#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace quilp {

// The longest delay of a 2 ms timer beyond its interval while it runs, and the most CPU time
// the UI thread spent between two ticks: on a loaded machine the first includes waiting for a
// core, the second is what the UI thread's own work costs.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = clock_.nsecsElapsed();
            clock_.restart();
            worst_ = std::max(worst_, gap - 2'000'000);
            const qint64 cpu = threadCpu();
            worstCpu_ = std::max(worstCpu_, cpu - cpu_);
            cpu_ = cpu;
        });
    }
    void start() {
        worst_ = 0;
        worstCpu_ = 0;
        clock_.start();
        cpu_ = threadCpu();
        timer_.start();
    }
    // The worst delay and the worst CPU time, in ms.
    std::pair<double, double> stop() {
        timer_.stop();
        return {static_cast<double>(worst_) / 1e6, static_cast<double>(worstCpu_) / 1e6};
    }

private:
    static qint64 threadCpu() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ = 0;
    qint64 worstCpu_ = 0;
    qint64 cpu_ = 0;
};

inline void printStall(const char* step, std::pair<double, double> stall) {
    std::printf("%s: worst stall %.1f ms, longest UI-thread work %.1f ms CPU\n", step, stall.first,
                stall.second);
}

}  // namespace quilp
