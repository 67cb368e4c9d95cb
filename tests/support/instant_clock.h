#pragma once
// A clock whose sleeps return at once and are remembered, for the scan's pauses
// (install it with vb::ScopedClock). Timers armed on it never fire.

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/dispatch/clock.h"

namespace vb::test {

class InstantClock : public vb::Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    TimePoint monotonic() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Duration d) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sleeps_.push_back(d);
    }
    std::vector<Duration> sleeps() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return sleeps_;
    }

protected:
    void armTimer(const std::shared_ptr<vb::Timer>&) override {}
    void disarmTimer(const std::shared_ptr<vb::Timer>&) override {}

private:
    mutable std::mutex mutex_;
    std::vector<Duration> sleeps_;
};

}  // namespace vb::test
