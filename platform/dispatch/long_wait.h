#pragma once
// Waits that may hang, said in the log: for a thread of our own that should end
// soon, or for a condition another thread should make true soon. Once the
// deadline has passed a warning names what is waited for, and the wait goes on
// (what is waited for still uses what it was given); its late end is logged too.
//
//   vb::dispatch::joinLogged(loop_, "the file monitor's loop");
//   vb::dispatch::waitLogged(ended_, lock, [&] { return running_ == 0; }, "the statistics loops");

#include "platform_dispatch_export.h"

#include "platform/dispatch/dispatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vb::dispatch {

inline constexpr std::chrono::milliseconds kLongWait{5000};

// The two log lines: still waiting once the deadline passed, and the end.
PLATFORM_DISPATCH_EXPORT void sayStillWaiting(const char* what, std::chrono::milliseconds waited);
PLATFORM_DISPATCH_EXPORT void sayWaitEnded(const char* what, std::chrono::steady_clock::time_point since);

// Thread::join with the deadline's line (no-op for an invalid or joined thread).
PLATFORM_DISPATCH_EXPORT void joinLogged(Thread& thread, const char* what,
                                         std::chrono::milliseconds deadline = kLongWait);

// condition_variable::wait(lock, done) with the deadline's line.
template <class Lock, class Predicate>
void waitLogged(std::condition_variable& condition, Lock& lock, Predicate done, const char* what,
                std::chrono::milliseconds deadline = kLongWait) {
    const auto since = std::chrono::steady_clock::now();
    if (condition.wait_for(lock, deadline, done)) return;
    sayStillWaiting(what, deadline);
    condition.wait(lock, done);
    sayWaitEnded(what, since);
}

}  // namespace vb::dispatch
