#include "platform/kernel/kern.h"

#include "platform/system/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vb::kern {

// --- sleep and wake-up ----------------------------------------------------------
// Sleepers wait in one of a fixed set of queues chosen by their channel's
// address; a wakeup marks the queue's sleepers on its channel and wakes the
// queue. A sleeper enters its queue before it lets go of the caller's mutex, so
// a wakeup that follows the caller's last check cannot pass it by.

namespace {

struct Sleeper {
    const void* channel;
    bool woken = false;
};

struct SleepQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Sleeper*> sleepers;
};

constexpr std::size_t kQueues = 64;

SleepQueue& queueOf(const void* channel) {
    static SleepQueue queues[kQueues];
    return queues[(reinterpret_cast<std::uintptr_t>(channel) >> 4) % kQueues];
}

}  // namespace

int msleep(const void* channel, Mutex* mutex, const char* /*label*/, std::chrono::nanoseconds timeout) {
    SleepQueue& queue = queueOf(channel);
    Sleeper me{channel};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> hold(queue.mutex);
    queue.sleepers.push_back(&me);
    if (mutex) mutex->unlock();
    bool woken = true;
    if (timeout > std::chrono::nanoseconds::zero())
        woken = queue.wake.wait_until(hold, deadline, [&] { return me.woken; });
    else
        queue.wake.wait(hold, [&] { return me.woken; });
    queue.sleepers.erase(std::find(queue.sleepers.begin(), queue.sleepers.end(), &me));
    hold.unlock();
    if (mutex) mutex->lock();
    return woken ? 0 : EWOULDBLOCK;
}

void wakeup(const void* channel) {
    SleepQueue& queue = queueOf(channel);
    bool any = false;
    {
        std::lock_guard<std::mutex> hold(queue.mutex);
        for (Sleeper* sleeper : queue.sleepers) {
            if (sleeper->channel == channel) {
                sleeper->woken = true;
                any = true;
            }
        }
    }
    if (any) queue.wake.notify_all();
}

int sleepers(const void* channel) {
    SleepQueue& queue = queueOf(channel);
    std::lock_guard<std::mutex> hold(queue.mutex);
    return int(std::count_if(queue.sleepers.begin(), queue.sleepers.end(),
                             [&](const Sleeper* s) { return s->channel == channel && !s->woken; }));
}

void pause(std::chrono::milliseconds duration) {
    if (duration > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(duration);
}

uint32_t nowSeconds() { return uint32_t(std::time(nullptr)); }

// --- tagged allocation -----------------------------------------------------------

MemTag::MemTag(std::string name) : m_name(std::move(name)) {}

MemTag::~MemTag() = default;

void* MemTag::alloc(std::size_t size) {
    int fail = m_failNext.load();
    while (fail > 0) {
        if (m_failNext.compare_exchange_weak(fail, fail - 1)) return nullptr;
    }
    if (size == 0) return nullptr;
    void* block = std::calloc(1, size);
    if (!block) return nullptr;
    m_blocks.fetch_add(1);
    m_bytes.fetch_add(size);
    return block;
}

void MemTag::free(void* block, std::size_t size) {
    if (!block) return;
    std::free(block);
    m_blocks.fetch_sub(1);
    m_bytes.fetch_sub(size);
}

// --- processes -----------------------------------------------------------------

namespace {

// The parent and start time of a process from /proc/<pid>/stat: false when
// it is gone.
bool readStat(pid_t pid, pid_t* parent, unsigned long long* start) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = 0;
    // "pid (command) state ppid ...": the command may hold spaces and ')'.
    const char* close = std::strrchr(text, ')');
    if (!close) return false;
    char state = 0;
    long ppid = -1;
    unsigned long long started = 0;
    // Fields 3 (state), 4 (ppid), then 22 (start time).
    if (std::sscanf(close + 1, " %c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &state, &ppid, &started) != 3)
        return false;
    *parent = pid_t(ppid);
    *start = started;
    return true;
}

// The root folder, resolved once per setting.
std::string resolvedRoot() {
    static std::mutex lock;
    static std::string setting, resolved;
    const char* now = std::getenv("VELBRIN_ROOT");
    const std::string current = now ? now : "";
    std::lock_guard guard(lock);
    if (current != setting || (resolved.empty() && !current.empty())) {
        setting = current;
        char buffer[PATH_MAX];
        resolved = !current.empty() && ::realpath(current.c_str(), buffer) ? buffer : "";
    }
    return resolved;
}

}  // namespace

// Parents are kept by pid and start time. A process's parent is kept while
// the process lives: a pidfd of each process read is watched on a thread of
// the cache's own, and its end drops what was held of its children's parent
// (they are adopted by another) and marks it ended, so the ancestors of a
// socket's process are read from /proc once per process, not per packet.
// Without a pidfd a parent is kept for two seconds. A new start time under
// the pid drops what was kept. Executable paths are not kept: an exec keeps
// the pid and the start time, so only a fresh read tells the program a
// process runs now.
struct HostProcesses::Cache {
    static constexpr auto kFresh = std::chrono::seconds(2);
    static constexpr std::size_t kLimit = 4096;
    // Pidfds held at most (the process's descriptors are not all ours).
    static constexpr std::size_t kWatched = 512;
    struct Entry {
        unsigned long long start = 0;
        pid_t parent = -1;
        std::chrono::steady_clock::time_point read;  // of the parent
        bool parentHeld = false;                     // false once its parent has ended
        int pidfd = -1;                              // watched for the process's end
    };
    ~Cache() {
        if (watcher.joinable()) {
            const uint64_t one = 1;
            (void)!::write(wake, &one, sizeof one);
            watcher.join();
        }
        for (auto& [pid, entry] : entries) unwatch(entry);
        for (const int fd : {events, wake})
            if (fd >= 0) ::close(fd);
    }
    // Keeps what was read of `pid`; what was kept of an earlier process
    // under the same pid goes.
    Entry& keep(pid_t pid, unsigned long long start, pid_t parent, std::chrono::steady_clock::time_point now) {
        if (entries.size() >= kLimit && !entries.count(pid)) {
            for (auto& [kept, entry] : entries) unwatch(entry);
            entries.clear();
        }
        Entry& entry = entries[pid];
        if (entry.start != start) {
            unwatch(entry);
            entry = Entry{};
        }
        entry.start = start;
        entry.parent = parent;
        entry.read = now;
        if (entry.pidfd < 0) watch(pid, start, entry);
        entry.parentHeld = true;
        return entry;
    }
    // Whether a process's parent is known to be its parent still: both are
    // watched (init never ends).
    bool holdsParent(const Entry& entry) const {
        if (entry.pidfd < 0 || !entry.parentHeld) return false;
        if (entry.parent <= 1) return true;
        const auto parent = entries.find(entry.parent);
        return parent != entries.end() && parent->second.pidfd >= 0;
    }
    void unwatch(Entry& entry) {
        if (entry.pidfd < 0) return;
        ::close(entry.pidfd);  // leaves the epoll set with it
        entry.pidfd = -1;
        --watched;
    }
    void watch(pid_t pid, unsigned long long start, Entry& entry) {
        if (watched >= kWatched || !watching()) return;
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) return;
        pid_t parent = -1;
        unsigned long long now = 0;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = uint64_t(uint32_t(pid)) << 32 | uint32_t(fd);
        // The pidfd is of the process read only when the pid was not taken
        // again meanwhile.
        if (!readStat(pid, &parent, &now) || now != start || ::epoll_ctl(events, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            return;
        }
        entry.pidfd = fd;
        ++watched;
    }
    // Starts the thread that hears the processes' ends: false when it cannot.
    bool watching() {
        if (watcher.joinable()) return true;
        if (events < 0) events = ::epoll_create1(EPOLL_CLOEXEC);
        if (wake < 0) wake = ::eventfd(0, EFD_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = ~uint64_t(0);
        if (events < 0 || wake < 0 || ::epoll_ctl(events, EPOLL_CTL_ADD, wake, &event) != 0) return false;
        watcher = std::thread([this] {
            epoll_event ended[64];
            for (;;) {
                const int n = ::epoll_wait(events, ended, 64, -1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                std::lock_guard guard(lock);
                for (int i = 0; i < n; ++i) {
                    if (ended[i].data.u64 == ~uint64_t(0)) return;
                    const auto pid = pid_t(ended[i].data.u64 >> 32);
                    const auto fd = int(ended[i].data.u64 & 0xffffffffu);
                    const auto found = entries.find(pid);
                    if (found == entries.end() || found->second.pidfd != fd) continue;
                    // Ended: what was read of it stays its last word; its
                    // children have another parent now.
                    unwatch(found->second);
                    for (auto& [child, entry] : entries)
                        if (entry.parent == pid) {
                            entry.parentHeld = false;
                            entry.read = {};
                        }
                }
            }
        });
        return true;
    }
    std::mutex lock;
    std::unordered_map<pid_t, Entry> entries;
    int events = -1, wake = -1;
    std::size_t watched = 0;
    std::thread watcher;
};

HostProcesses::HostProcesses() : m_cache(std::make_unique<Cache>()) {}
HostProcesses::~HostProcesses() = default;

bool HostProcesses::exists(pid_t pid) const {
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

pid_t HostProcesses::parent(pid_t pid) const {
    if (pid <= 0) return -1;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(m_cache->lock);
        const auto found = m_cache->entries.find(pid);
        if (found != m_cache->entries.end() &&
            (m_cache->holdsParent(found->second) || now - found->second.read < Cache::kFresh))
            return found->second.parent;
    }
    pid_t parent = -1;
    unsigned long long start = 0;
    const bool read = readStat(pid, &parent, &start);
    std::lock_guard guard(m_cache->lock);
    if (!read) {
        // Gone: what was last read of it, as no other process has its pid.
        const auto found = m_cache->entries.find(pid);
        return found != m_cache->entries.end() ? found->second.parent : -1;
    }
    m_cache->keep(pid, start, parent, now);
    return parent;
}

std::string HostProcesses::executablePath(pid_t pid, std::size_t limit) const {
    if (pid <= 0) return {};
    // Read at every question: a process that has ended answers nothing,
    // since its pid may stand for another process by the time the answer is
    // used.
    std::string path = systemPath(vb::process::executablePath(pid, std::max<std::size_t>(limit, 4096)));
    return path.size() < limit ? path : std::string();
}

std::string systemPath(std::string hostPath) {
    // Executables inside the system the suite works on answer as that
    // system's paths, as the firewall's rules name them.
    const std::string root = resolvedRoot();
    if (!root.empty() && root != "/" && hostPath.size() > root.size() && hostPath.compare(0, root.size(), root) == 0 &&
        hostPath[root.size()] == '/')
        hostPath.erase(0, root.size());
    return hostPath;
}

void StartedProcess::remember(pid_t pid) {
    pid_t parent = -1;
    unsigned long long start = 0;
    if (pid <= 0 || !readStat(pid, &parent, &start)) return;
    m_pid = pid;
    m_start = start;
}

bool StartedProcess::terminate() {
    const pid_t pid = std::exchange(m_pid, 0);
    const unsigned long long start = std::exchange(m_start, 0);
    pid_t parent = -1;
    unsigned long long now = 0;
    if (pid <= 0 || !readStat(pid, &parent, &now) || now != start) return false;
    return ::kill(pid, SIGTERM) == 0;
}

namespace {

const Processes& hostProcesses() {
    static const HostProcesses host;
    return host;
}

std::atomic<const Processes*> g_processes{nullptr};

}  // namespace

const Processes& processes() {
    const Processes* current = g_processes.load(std::memory_order_acquire);
    return current ? *current : hostProcesses();
}

ScopedProcesses::ScopedProcesses(const Processes* source) : m_previous(g_processes.exchange(source)) {}

ScopedProcesses::~ScopedProcesses() { g_processes.store(m_previous); }

}  // namespace vb::kern
