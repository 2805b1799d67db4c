#pragma once

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>

namespace quilp {

// Runs a coroutine nobody awaits; a failure goes to onError (or is dropped) instead of vanishing
// inside the task.
void runDetached(std::function<QCoro::Task<>()> body,
                 std::function<void(std::exception_ptr)> onError = {});

// A non-re-entrant FIFO lock for coroutines on one thread (the UI thread).
class AsyncLock {
public:
    class Guard {
    public:
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_ != nullptr) {
                lock_->release();
            }
        }

    private:
        AsyncLock* lock_;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncLock& lock) : lock_(lock) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> waiter) { lock_.waiters_.push_back(waiter); }
        Guard await_resume() noexcept { return Guard(&lock_); }

    private:
        AsyncLock& lock_;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // co_await lock.acquire() yields a Guard that releases on destruction.
    Awaiter acquire() { return Awaiter(*this); }
    bool isLocked() const { return locked_; }

private:
    void release();

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace quilp
