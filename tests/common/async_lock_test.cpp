/*
 * Checks that AsyncLock admits one coroutine at a time in order of arrival, and that runDetached()
 * hands an exception to its error handler.
 */
#include "common/async.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace quilp {
namespace {

QCoro::Task<> holdFor(AsyncLock& lock, std::vector<QString>& log, QString name) {
    auto guard = co_await lock.acquire();
    log.push_back(name + QStringLiteral(" in"));
    QTimer timer;
    // Suspends while the guard is held, giving the other coroutines a chance to run. A lock that
    // let them through would put "b in" before "a out".
    timer.start(std::chrono::milliseconds(5));
    co_await timer;
    log.push_back(name + QStringLiteral(" out"));
}

TEST(AsyncLockTest, WaitersRunOneAtATimeInArrivalOrder) {
    AsyncLock lock;
    std::vector<QString> log;
    auto all = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is created, so "a" takes the lock here and "b" and
        // "c" queue up in this order before the first co_await.
        auto a = holdFor(lock, log, QStringLiteral("a"));
        auto b = holdFor(lock, log, QStringLiteral("b"));
        auto c = holdFor(lock, log, QStringLiteral("c"));
        co_await a;
        co_await b;
        co_await c;
    };
    QCoro::waitFor(all());
    const std::vector<QString> expected{QStringLiteral("a in"), QStringLiteral("a out"),
                                        QStringLiteral("b in"), QStringLiteral("b out"),
                                        QStringLiteral("c in"), QStringLiteral("c out")};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(lock.isLocked());
}

TEST(RunDetachedTest, FailuresReachTheHandler) {
    QString seen;
    bool done = false;
    runDetached(
        []() -> QCoro::Task<> {
            throw std::runtime_error("boom");
            // Never reached, but it makes the lambda a coroutine: the exception is stored in the
            // task and not thrown at the caller.
            co_return;
        },
        [&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                seen = QString::fromUtf8(e.what());
            }
            done = true;
        });
    // No event loop runs in between, so the handler must have been called before runDetached()
    // returned.
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, QStringLiteral("boom"));
}

}  // namespace
}  // namespace quilp
