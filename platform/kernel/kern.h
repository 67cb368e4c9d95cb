#pragma once
// What kernel-side code needs of the kernel: named locks, sleeping on a
// channel and waking it, tagged allocation, the time of day, and facts of
// processes. Plain C++ without Qt; the kernel monitors are written against
// this and run wherever an implementation of it runs (the kernel host, the
// tests' simulator).
//
//   vb::kern::Mutex lock("com.velbrin.example");
//   lock.lock();
//   while (!ready) vb::kern::msleep(&ready, &lock, "exwait", std::chrono::seconds(1));
//   lock.unlock();
//   ...
//   vb::kern::wakeup(&ready);                       // every sleeper on &ready
//
// Sleeps are real sleeps on a condition variable, never busy waits.

#include "platform_kernel_export.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace vb::kern {

// --- locks ---------------------------------------------------------------------
// A lock carries the name of its lock group, for diagnostics.

class PLATFORM_KERNEL_EXPORT Mutex {
public:
    explicit Mutex(const char* group = "") : m_group(group) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    const char* group() const { return m_group; }

private:
    std::mutex m_mutex;
    const char* m_group;
};

class PLATFORM_KERNEL_EXPORT RwLock {
public:
    explicit RwLock(const char* group = "") : m_group(group) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    void lock() { m_lock.lock(); }  // exclusive
    void unlock() { m_lock.unlock(); }
    void lock_shared() { m_lock.lock_shared(); }
    void unlock_shared() { m_lock.unlock_shared(); }
    const char* group() const { return m_group; }

private:
    std::shared_mutex m_lock;
    const char* m_group;
};

// --- sleep and wake-up ----------------------------------------------------------

// Sleeps on `channel` (any address) until wakeup(channel) or the timeout. With
// a mutex, the caller holds it: it is released atomically with falling asleep
// (a wakeup after the caller's last check under the mutex is not missed) and
// held again on return. A timeout of zero or less sleeps until woken.
// Answers 0 when woken, EWOULDBLOCK when the time ran out.
PLATFORM_KERNEL_EXPORT int msleep(const void* channel, Mutex* mutex, const char* label,
                                  std::chrono::nanoseconds timeout);

// Wakes every thread sleeping on `channel`. Needs no lock.
PLATFORM_KERNEL_EXPORT void wakeup(const void* channel);

// Threads sleeping on `channel` now (for tests that wait for a sleeper).
PLATFORM_KERNEL_EXPORT int sleepers(const void* channel);

// Pauses the calling thread (a real sleep).
PLATFORM_KERNEL_EXPORT void pause(std::chrono::milliseconds duration);

// --- time ----------------------------------------------------------------------

// Seconds since 1970.
PLATFORM_KERNEL_EXPORT uint32_t nowSeconds();

// --- tagged allocation -----------------------------------------------------------
// Memory of a module under its tag: blocks are zero-filled, and the tag counts
// what is outstanding. A test may make allocations fail.

class PLATFORM_KERNEL_EXPORT MemTag {
public:
    explicit MemTag(std::string name);
    ~MemTag();
    MemTag(const MemTag&) = delete;
    MemTag& operator=(const MemTag&) = delete;

    // A zero-filled block of `size` bytes (aligned for any type), or null when
    // out of memory.
    void* alloc(std::size_t size);
    void free(void* block, std::size_t size);

    const std::string& name() const { return m_name; }
    std::size_t blocks() const { return m_blocks.load(); }
    std::size_t bytes() const { return m_bytes.load(); }

    // Tests: the next `count` allocations fail (0: none fails).
    void failNext(int count) { m_failNext.store(count); }

private:
    std::string m_name;
    std::atomic<std::size_t> m_blocks{0};
    std::atomic<std::size_t> m_bytes{0};
    std::atomic<int> m_failNext{0};
};

// --- processes -----------------------------------------------------------------
// Facts of processes as the kernel knows them. The host's answers come from
// /proc; a test installs its own table (ScopedProcesses, or the simulator).

class PLATFORM_KERNEL_EXPORT Processes {
public:
    virtual ~Processes() = default;
    virtual bool exists(pid_t pid) const = 0;
    // The parent's pid, or -1 when the process does not exist.
    virtual pid_t parent(pid_t pid) const = 0;
    // The executable's path, or "" when unknown or when it has `limit` bytes
    // or more.
    virtual std::string executablePath(pid_t pid, std::size_t limit) const = 0;
};

// The host's processes. Executable paths under the system root (VELBRIN_ROOT)
// answer as paths of that system ("/Applications/..."), others as they are.
// A process's parent is kept while it lives (its end, heard through a pidfd,
// lets its children's parents be read again), so the ancestors of a socket's
// process are read once per process, not per packet. An executable path is
// read at every question (an exec keeps the pid and the start time), and a
// process that has ended answers none: its pid may be another's by then.
class PLATFORM_KERNEL_EXPORT HostProcesses : public Processes {
public:
    HostProcesses();
    ~HostProcesses() override;
    bool exists(pid_t pid) const override;
    pid_t parent(pid_t pid) const override;
    std::string executablePath(pid_t pid, std::size_t limit) const override;

private:
    struct Cache;
    std::unique_ptr<Cache> m_cache;
};

// A host path of an executable as the system the suite works on names it:
// under the system root (VELBRIN_ROOT) without the root, others unchanged.
PLATFORM_KERNEL_EXPORT std::string systemPath(std::string hostPath);

// A process this program started (a kernel host in the background), known by
// pid and start time, so that a process that took the pid later is never
// signalled.
class PLATFORM_KERNEL_EXPORT StartedProcess {
public:
    // Remembers `pid` with its start time now (nothing when it is gone).
    void remember(pid_t pid);
    // The pid remembered; 0 when none.
    pid_t pid() const { return m_pid; }
    // Sends SIGTERM when the process remembered still runs, and forgets it:
    // true when it was sent.
    bool terminate();

private:
    pid_t m_pid = 0;
    unsigned long long m_start = 0;
};

// The source of process facts now in force (the host's unless a test installed
// another).
PLATFORM_KERNEL_EXPORT const Processes& processes();

// Installs a source of process facts for its lifetime.
class PLATFORM_KERNEL_EXPORT ScopedProcesses {
public:
    explicit ScopedProcesses(const Processes* source);
    ~ScopedProcesses();
    ScopedProcesses(const ScopedProcesses&) = delete;
    ScopedProcesses& operator=(const ScopedProcesses&) = delete;

private:
    const Processes* m_previous;
};

}  // namespace vb::kern
