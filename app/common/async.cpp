#include "async.h"

#include <QTimer>

namespace quilp {

void runDetached(std::function<QCoro::Task<>()> body,
                 std::function<void(std::exception_ptr)> onError) {
    [](std::function<QCoro::Task<>()> body,
       std::function<void(std::exception_ptr)> onError) -> QCoro::Task<> {
        try {
            co_await body();
        } catch (...) {
            if (onError) {
                onError(std::current_exception());
            }
        }
    }(std::move(body), std::move(onError));
}

bool AsyncLock::Awaiter::await_ready() noexcept {
    if (lock_.locked_) {
        return false;
    }
    lock_.locked_ = true;
    return true;
}

void AsyncLock::release() {
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    // Ownership passes straight to the next waiter; resume it from the event loop so a long
    // queue never nests resumptions on the stack.
    const std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}

}  // namespace quilp
