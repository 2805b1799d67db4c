#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace quilp {

// One worker thread that runs posted jobs one at a time. Ordinary jobs run in the order they
// were posted. Two kinds wait behind them: the one "latest" job (a newer one replaces an older
// that has not started, which is then dropped) and, behind that, one background job, which
// runs only when nothing else waits.
class SerialExecutor {
public:
    SerialExecutor();
    // Runs what is queued, then joins. Destroyed from its own thread (a job held the last
    // reference to the owner), it lets the thread finish by itself instead.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> job);
    // drop runs on the caller's thread when a later postLatest replaces this job unstarted.
    void postLatest(std::function<void()> job, std::function<void()> drop);
    // Ignored while an earlier background job waits.
    void postBackground(std::function<void()> job);
    // A latest job waits: a running one may give way to it.
    bool latestWaiting() const;
    bool isCurrentThread() const { return std::this_thread::get_id() == threadId_; }
    std::thread::id threadId() const { return threadId_; }

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace quilp
