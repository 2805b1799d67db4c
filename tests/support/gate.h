#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quilp::test {

// A one-way gate between a test and a loopback server's handler thread: the handler reports that
// it was reached and then waits (bounded) until the test opens the gate.
class Gate {
public:
    void arrive() {
        const std::lock_guard lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
    }
    bool arrived() {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool isOpen() {
        const std::lock_guard lock(mutex_);
        return open_;
    }
    // True when opened, false when the bound ran out.
    bool wait(std::chrono::seconds bound = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// Opens the gate when the test scope ends, so a server never waits for a failed test. Declare it
// after the server so it runs before the server stops.
class GateOpener {
public:
    explicit GateOpener(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~GateOpener() { gate_->open(); }
    GateOpener(const GateOpener&) = delete;
    GateOpener& operator=(const GateOpener&) = delete;

private:
    std::shared_ptr<Gate> gate_;
};

}  // namespace quilp::test
