#pragma once
// Moving work between threads: the main thread's queue, global concurrent
// queues, serial queues and named threads.
//
//   vb::dispatch::asyncGlobal([=] {
//       auto items = scan();                               // on a pool thread
//       vb::dispatch::asyncMain([=] { page->show(items); });   // back on main
//   });
//
// The main thread is the QCoreApplication's thread; before an application object
// exists it is the process's initial thread (the one whose id is the process
// id). Main-queue work runs, in FIFO order, whenever the main thread turns its
// event loop (QCoreApplication::exec, waitUntil, processEvents); without an
// application object it runs only inside waitUntil/processEvents on main.
//
// The one way for the main thread to wait for something while staying
// responsive is waitUntil(): it keeps running main-queue work (so a worker's
// syncMain cannot deadlock against it) and, with an application object, every
// other event and timer of the main loop.

#include "platform_dispatch_export.h"

#include "platform/dispatch/clock.h"

#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vb::dispatch {

PLATFORM_DISPATCH_EXPORT bool isMainThread();

// Queues fn on the main thread and returns at once.
PLATFORM_DISPATCH_EXPORT void asyncMain(std::function<void()> fn);
// While a hold lives on a thread, the work that thread queues with asyncMain
// waits in the main queue without waking the main thread; the outermost hold's
// end wakes it once for all of it (a burst of work costs the main thread one
// turn, not one each). A turn the main thread takes meanwhile for other reasons
// runs the held work too. syncMain is never held.
class PLATFORM_DISPATCH_EXPORT MainWakeHold {
public:
    MainWakeHold();
    ~MainWakeHold();
    MainWakeHold(const MainWakeHold&) = delete;
    MainWakeHold& operator=(const MainWakeHold&) = delete;
};
// Queues fn on the main thread after `delay` of the current clock (a one-shot timer).
PLATFORM_DISPATCH_EXPORT void asyncMainAfter(Clock::Duration delay, std::function<void()> fn);

// Runs fn on the main thread and returns its result: inline when called on the
// main thread, otherwise queued behind earlier main-queue work while the caller
// blocks. An exception thrown by fn is rethrown in the caller.
PLATFORM_DISPATCH_EXPORT void syncMainVoid(std::function<void()> fn);
template <class F>
auto syncMain(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        syncMainVoid(std::function<void()>(std::forward<F>(fn)));
    } else {
        std::optional<R> result;
        syncMainVoid([&] { result.emplace(fn()); });
        return std::move(*result);
    }
}

// Turns the current thread's event loop (on main: main-queue work first) until
// done() is true or `timeout` of real time has passed; true when done() held.
// The timeout is a guard against hangs, measured in real time whatever clock is
// installed; pace behaviour with timers, not with it.
PLATFORM_DISPATCH_EXPORT bool waitUntil(const std::function<bool()>& done,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
// One turn: runs pending main-queue work (on main) and pending events.
PLATFORM_DISPATCH_EXPORT void processEvents();

// Work that has to end before the process's statics go: threads of our own
// that may still be inside Qt or a library's shared state when main returns.
// Each hook runs once, newest first, at the first of: the application object's
// destruction, or endProcess() (the programs call it when their loop has ended,
// while Qt's plug-ins are still whole; the test programs after their tests). A hook waits with a deadline of
// its own: exit is never held up for long by a loop that does not end.
PLATFORM_DISPATCH_EXPORT void atProcessEnd(std::function<void()> hook);
PLATFORM_DISPATCH_EXPORT void endProcess();

// Global concurrent queues. Each priority has its own pool, large enough that a
// few long-running loops (which sleep through the clock) do not starve it. At
// the process's end (above) the pools' running work is waited for, one second
// at most: work still running then is left to the exit.
//
// Low and Background workers run at a lower operating-system priority than the
// process's other threads (a nice value 5 and 10 above the main thread's, at
// most 19), so that on a busy machine the main thread and Default and High work
// get the processor first; Default and High workers run at the main thread's.
// A pool's threads, named threads and serial queues are made at their own level
// also when lowered work asks for them; a thread that Qt or a library makes
// while running Low or Background work inherits that work's lower priority.
enum class Priority { High, Default, Low, Background };
PLATFORM_DISPATCH_EXPORT void asyncGlobal(std::function<void()> fn, Priority priority = Priority::Default);

// A named FIFO queue: one task at a time, in order, on a thread of its own
// (named after the queue). Destroying the queue runs the pending tasks, then
// stops its thread.
class PLATFORM_DISPATCH_EXPORT SerialQueue {
public:
    explicit SerialQueue(const QString& name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const;
    void async(std::function<void()> fn);
    // Runs fn on the queue and waits for it; inline when called from the queue's
    // own thread. Exceptions are rethrown in the caller.
    void sync(std::function<void()> fn);
    // True on the queue's thread.
    bool isCurrent() const;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

// A thread of its own running fn, named for the OS (first 15 bytes of the
// name, as ps and debuggers show it). Dropping every handle detaches the thread;
// an ended thread whose handle is still held when the process exits is detached then.
class PLATFORM_DISPATCH_EXPORT Thread {
public:
    Thread() = default;

    const QString& name() const;
    bool isValid() const { return bool(d); }
    bool isFinished() const;
    bool isCurrent() const;
    // Waits for fn to return (no-op once joined or when called on the thread itself).
    void join();
    // Real-time bounded wait; true when the thread has finished.
    bool joinFor(std::chrono::milliseconds timeout);

    struct Impl;

private:
    friend Thread startThread(const QString& name, std::function<void()> fn, Priority priority);
    std::shared_ptr<Impl> d;
};

// A thread started at Low or Background runs at that level's lower priority
// (as the global queues' workers do) from its first step: for the helper
// threads of bulk work (a search's readers), so that on a machine whose
// processors they fill, the main thread, and the library threads that help it
// draw, get a processor first.
PLATFORM_DISPATCH_EXPORT Thread startThread(const QString& name, std::function<void()> fn,
                                            Priority priority = Priority::Default);

// The OS name of the calling thread.
PLATFORM_DISPATCH_EXPORT QString currentThreadName();

}  // namespace vb::dispatch
