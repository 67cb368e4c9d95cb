// Parts side by side: each part runs once, and the call never returns while a
// part still runs, also when a part throws.
#include "platform/dispatch/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(ParallelForTest, EveryPartRunsOnce) {
    for (int count : {0, 1, 3, 64}) {
        std::mutex lock;
        std::vector<int> runs(size_t(std::max(count, 0)), 0);
        vb::dispatch::parallelFor(count, [&](int part) {
            std::lock_guard locked(lock);
            ++runs[size_t(part)];
        });
        EXPECT_EQ(runs, std::vector<int>(runs.size(), 1)) << count << " parts";
    }
}

// Parts that hold on until the call has returned (or a short deadline has
// passed) tell whether the call left while they still ran; the first part or
// another one throws.
TEST(ParallelForTest, AThrowingPartIsRethrownOnceTheOthersHaveEnded) {
    for (int thrower : {0, 2}) {
        struct Seen {
            std::atomic<bool> returned{false};
            std::atomic<int> ended{0};
            std::atomic<int> sawReturn{0};
        };
        const auto seen = std::make_shared<Seen>();
        std::string caught;
        try {
            vb::dispatch::parallelFor(4, [seen, thrower](int part) {
                if (part == thrower) throw std::runtime_error("part " + std::to_string(part));
                const auto until = std::chrono::steady_clock::now() + 200ms;
                while (!seen->returned && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
                if (seen->returned) ++seen->sawReturn;
                ++seen->ended;
            });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        seen->returned = true;
        EXPECT_EQ(caught, "part " + std::to_string(thrower));
        EXPECT_EQ(seen->sawReturn, 0) << "the call returned while parts still ran (thrower " << thrower << ")";
        EXPECT_EQ(seen->ended, 3) << "thrower " << thrower;
        // Left running by a faulty call: let them end before the next round.
        for (const auto until = std::chrono::steady_clock::now() + 5s;
             seen->ended < 3 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(1ms);
    }
}

}  // namespace
