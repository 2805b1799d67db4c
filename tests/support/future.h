#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

#include <exception>
#include <optional>
#include <type_traits>

namespace quilp::test {

// Blocks until the store thread has answered; rethrows the operation's failure. Only for futures
// that are completed without this thread's event loop (the store's).
template <typename T>
T wait(QFuture<T> future) {
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

// Runs this thread's event loop until the future is finished; rethrows its failure.
template <typename T>
T pump(QFuture<T> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) {
            loop.exec();
        }
    }
    return wait(std::move(future));
}

// Runs a task to its end on this thread's event loop; rethrows its failure. (QCoro::waitFor
// alone never returns when the task throws.)
template <typename T>
T run(QCoro::Task<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr& f) -> QCoro::Task<> {
            try {
                co_await t;
            } catch (...) {
                f = std::current_exception();
            }
        }(std::move(task), failure));
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<T> result;
        QCoro::waitFor(
            [](QCoro::Task<T> t, std::optional<T>& r, std::exception_ptr& f) -> QCoro::Task<> {
                try {
                    r.emplace(co_await t);
                } catch (...) {
                    f = std::current_exception();
                }
            }(std::move(task), result, failure));
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*result);
    }
}

}  // namespace quilp::test
