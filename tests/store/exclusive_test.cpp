/*
 * Checks how actions queued on a store run, fail and end. Each test opens a fresh database in a
 * temporary folder, queues work without waiting, then collects the futures on the test thread.
 * Flags set inside the actions report what happened on the store's thread; an exception thrown by
 * an action surfaces when its future is waited on.
 */
#include "store/store.h"

#include "support/future.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace quilp {
namespace {

using test::wait;

TEST(ExclusiveTest, QueuedActionsRunInOrderOneAtATimeOnTheStoreThread) {
    test::TempFolder folder;
    auto store = wait(ClipStore::open(folder.file(QStringLiteral("x.sqlite"))));
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> offThread{false};
    // No lock guards this vector: the actions append one at a time, and the test reads it after
    // waiting for all fifty futures.
    std::vector<int> order;
    std::vector<QFuture<int>> futures;
    for (int i = 0; i < 50; ++i) {
        futures.push_back(store->exclusive([&, i, raw = store.get()](SQLite::Database& db) {
            // A previous count other than 0 means another action had entered and not yet left.
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            if (!raw->isStoreThread()) {
                offThread = true;
            }
            // Actions 0, 10, 20, 30 and 40 linger for 5 ms, which gives an overlapping or
            // overtaking action time to show.
            if (i % 10 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            db.exec("SELECT 1");
            order.push_back(i);
            running.fetch_sub(1);
            return i;
        }));
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(wait(futures[i]), i);
    }
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offThread);
    EXPECT_FALSE(store->isStoreThread());
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST(ExclusiveTest, AFailingActionLeavesTheStoreUsable) {
    test::TempFolder folder;
    auto store = wait(ClipStore::open(folder.file(QStringLiteral("x.sqlite"))));
    auto failing = store->exclusive([](SQLite::Database& db) { db.exec("NOT SQL"); });
    // Queued before the failure is looked at, so this save has to get through behind the failed
    // action.
    auto next = store->save(std::nullopt, QStringLiteral("after"));
    EXPECT_THROW(wait(failing), SQLite::Exception);
    EXPECT_EQ(wait(next).size(), 64);
}

TEST(ExclusiveTest, OperationsAfterCloseFailAndTheStoreCanBeDropped) {
    test::TempFolder folder;
    auto store = wait(ClipStore::open(folder.file(QStringLiteral("x.sqlite"))));
    // Left unwaited on purpose: close must let work queued ahead of it finish, not drop it.
    auto pending = store->save(std::nullopt, QStringLiteral("queued before close"));
    wait(store->close());
    EXPECT_EQ(wait(pending).size(), 64);
    EXPECT_THROW(wait(store->paused()), std::runtime_error);
    store.reset();
}

}  // namespace
}  // namespace quilp
