/*
 * Bounds the first part of a thread join, so that a hang shows in the log as a pair of warnings
 * around the wait that then goes on without limit.
 */
#include "platform/dispatch/long_wait.h"

#include "platform/log/log.h"

namespace vb::dispatch {

void sayStillWaiting(const char* what, std::chrono::milliseconds waited) {
    logAt(LogLevel::Warning, "dispatch", "still waiting for %s after %lld ms (%s)", what,
          static_cast<long long>(waited.count()), qPrintable(currentThreadName()));
}

void sayWaitEnded(const char* what, std::chrono::steady_clock::time_point since) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    logAt(LogLevel::Warning, "dispatch", "%s ended after %lld ms", what, static_cast<long long>(waited.count()));
}

void joinLogged(Thread& thread, const char* what, std::chrono::milliseconds deadline) {
    // With no thread to wait for, or on that thread itself, join returns at once, so nothing is
    // timed or logged.
    if (!thread.isValid() || thread.isCurrent()) return thread.join();
    const auto since = std::chrono::steady_clock::now();
    if (thread.joinFor(deadline)) return;
    sayStillWaiting(what, deadline);
    thread.join();
    sayWaitEnded(what, since);
}

}  // namespace vb::dispatch
