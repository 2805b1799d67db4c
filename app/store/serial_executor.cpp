/*
 * Posting threads put jobs into a shared Queue under its mutex and wake the worker, which takes
 * one, releases the mutex and runs it. The worker holds its own reference to the Queue, not to the
 * executor, so it can go on after the executor is gone. Stopping only sets a flag: the worker
 * leaves once it is set and nothing waits.
 */
#include "serial_executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace quilp {

struct SerialExecutor::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::function<void()> latest;
    std::function<void()> latestDrop;
    std::function<void()> background;
    bool stopping = false;

    bool idle() const { return jobs.empty() && !latest && !background; }

    std::function<void()> next() {
        std::function<void()> job;
        if (!jobs.empty()) {
            job = std::move(jobs.front());
            jobs.pop_front();
        } else if (latest) {
            // exchange leaves latest empty for certain, which a plain move does not promise;
            // idle() and latestWaiting() rely on that.
            job = std::exchange(latest, nullptr);
            latestDrop = nullptr;
        } else {
            job = std::exchange(background, nullptr);
        }
        return job;
    }

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !idle(); });
                // Awake with nothing waiting means stopping is set. Jobs still queued at that
                // point run first, the background one included.
                if (idle()) {
                    return;
                }
                job = next();
            }
            // Runs without the mutex, so a job may post further jobs.
            job();
        }
    }
};

SerialExecutor::SerialExecutor()
    : queue_(std::make_shared<Queue>())
    , thread_([queue = queue_] { queue->run(); })
    , threadId_(thread_.get_id()) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_one();
    if (isCurrentThread()) {
        // A thread cannot join itself.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialExecutor::post(std::function<void()> job) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
    }
    queue_->wake.notify_one();
}

void SerialExecutor::postLatest(std::function<void()> job, std::function<void()> drop) {
    // Declared outside the locked block, so the replaced job's captures are destroyed, and its
    // drop called, after the mutex is released.
    std::function<void()> replaced;
    std::function<void()> replacedDrop;
    {
        std::lock_guard lock(queue_->mutex);
        replaced = std::exchange(queue_->latest, std::move(job));
        replacedDrop = std::exchange(queue_->latestDrop, std::move(drop));
    }
    queue_->wake.notify_one();
    if (replaced && replacedDrop) {
        replacedDrop();
    }
}

bool SerialExecutor::latestWaiting() const {
    std::lock_guard lock(queue_->mutex);
    return bool(queue_->latest);
}

void SerialExecutor::postBackground(std::function<void()> job) {
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->background) {
            return;
        }
        queue_->background = std::move(job);
    }
    queue_->wake.notify_one();
}

}  // namespace quilp
