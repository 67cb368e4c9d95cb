#pragma once
// Waiting in a test for something another thread or process does.
//
//   ASSERT_TRUE(vb::test::waitUntil([&] { return server.hits() > 0; }, 5s, "the first request"));
//
// The limit is real time whatever clock a test installs. On the application's
// thread the wait keeps the main queue and the event loop turning (as
// vb::dispatch::waitUntil does); elsewhere it polls. On time-out the result
// fails with the name of what was awaited.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace vb::test {

inline constexpr std::chrono::milliseconds kWaitLimit{20000};

::testing::AssertionResult waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                                     std::string_view what);
inline ::testing::AssertionResult waitUntil(const std::function<bool()>& condition, std::string_view what) {
    return waitUntil(condition, kWaitLimit, what);
}

}  // namespace vb::test
