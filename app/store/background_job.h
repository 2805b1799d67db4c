#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace quilp {

// One piece of work on a thread of its own, at a lower priority: captures and the window come
// first, the work takes what CPU is left. Its owner polls finished() and then takes the result
// with wait(); going away asks the work to stop and waits for it.
class BackgroundJob {
public:
    using Work = std::function<bool(const std::atomic<bool>& stop)>;
    static constexpr int kNiceness = 10;

    explicit BackgroundJob(Work work)
        : thread_([this, work = std::move(work)] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness);
            result_ = work(stop_);
            finished_ = true;
        }) {}
    ~BackgroundJob() {
        stop_ = true;
        wait();
    }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    bool finished() const { return finished_; }
    // Waits for the end and gives the work's result.
    bool wait() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return result_;
    }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<bool> finished_ = false;
    bool result_ = false;  // read after finished_ or the join
    std::thread thread_;   // last: it starts once the rest is in place
};

}  // namespace quilp
