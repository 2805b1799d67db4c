#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace quilp {

// One worker thread that runs posted jobs one at a time, in the order they were posted.
class SerialExecutor {
public:
    SerialExecutor();
    // Runs what is queued, then joins. Destroyed from its own thread (a job held the last
    // reference to the owner), it lets the thread finish by itself instead.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> job);
    bool isCurrentThread() const { return std::this_thread::get_id() == threadId_; }
    std::thread::id threadId() const { return threadId_; }

private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace quilp
