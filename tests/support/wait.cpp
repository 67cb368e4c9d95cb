/*
 * Polls a condition until it holds or the limit has passed, and turns the outcome into a gtest
 * result. Without an application object it polls on whatever thread calls it.
 */
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QThread>
#include <thread>

#include "platform/dispatch/dispatch.h"

namespace vb::test {

::testing::AssertionResult waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                                     std::string_view what) {
    const auto start = std::chrono::steady_clock::now();
    bool held = false;
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        held = vb::dispatch::waitUntil(condition, limit);
    } else {
        const auto deadline = start + limit;
        while (!(held = condition()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The condition can turn true between its last check and the look at the clock, so it is
        // asked once more before a time-out is reported.
        held = held || condition();
    }
    if (held) return ::testing::AssertionSuccess();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return ::testing::AssertionFailure() << "timed out after " << waited.count() << " ms waiting for " << what;
}

}  // namespace vb::test
