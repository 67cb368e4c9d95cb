#include "platform/dispatch/parallel_for.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace vb::dispatch {

namespace {

// What the caller and the queued takers share. A taker queued after the call
// has returned finds no part left and touches nothing else: only a part taken
// reaches the caller's function, and the caller waits for every part taken.
struct Parts {
    explicit Parts(int n) : count(n), errors(size_t(n)) {}
    const int count;
    std::atomic<int> next{0};
    std::mutex lock;
    std::condition_variable allEnded;
    int ended = 0;                           // under lock
    std::vector<std::exception_ptr> errors;  // one a part, each written by its taker before `ended` counts it

    // Takes and runs parts until none is left.
    void take(const std::function<void(int)>* part) {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                (*part)(i);
            } catch (...) {
                errors[size_t(i)] = std::current_exception();
            }
            std::lock_guard locked(lock);
            if (++ended == count) allEnded.notify_all();
        }
    }
};

}  // namespace

void parallelFor(int count, const std::function<void(int)>& part, Priority priority) {
    if (count <= 0) return;
    const auto parts = std::make_shared<Parts>(count);
    // The function is the caller's: a queued taker holds it only while it has
    // a part, and the caller is still waiting then.
    const std::function<void(int)>* fn = &part;
    for (int i = 1; i < count; ++i) asyncGlobal([parts, fn] { parts->take(fn); }, priority);
    parts->take(fn);
    {
        std::unique_lock locked(parts->lock);
        parts->allEnded.wait(locked, [&] { return parts->ended == parts->count; });
    }
    for (const std::exception_ptr& error : parts->errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace vb::dispatch
