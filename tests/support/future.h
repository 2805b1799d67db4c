#pragma once

#include <QFuture>

namespace quilp::test {

// Blocks until the store thread has answered; rethrows the operation's failure.
template <typename T>
T wait(QFuture<T> future) {
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

}  // namespace quilp::test
