#include "platform/kernel/kern.h"

#include "platform/system/process.h"

#include <fcntl.h>
#include <signal.h>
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

// Parents and executable paths are kept by pid and start time for two
// seconds after they were read: the decisions of the sockets a process makes
// in that time (and of those of its children, which look up the same
// ancestors) read /proc once. A new start time under the pid drops what was
// kept; a program that the process execs is seen once the two seconds are
// over.
struct HostProcesses::Cache {
    static constexpr auto kFresh = std::chrono::seconds(2);
    static constexpr std::size_t kLimit = 4096;
    struct Entry {
        unsigned long long start = 0;
        pid_t parent = -1;
        std::chrono::steady_clock::time_point read;  // of the parent
        bool hasPath = false;
        std::string path;
        std::string root;  // the system root the path was mapped for
        std::chrono::steady_clock::time_point pathRead;
    };
    // Keeps what was read of `pid`; what was kept of an earlier process
    // under the same pid goes.
    Entry& keep(pid_t pid, unsigned long long start, pid_t parent, std::chrono::steady_clock::time_point now) {
        if (entries.size() >= kLimit && !entries.count(pid)) entries.clear();
        Entry& entry = entries[pid];
        if (entry.start != start) entry = Entry{};
        entry.start = start;
        entry.parent = parent;
        entry.read = now;
        return entry;
    }
    std::mutex lock;
    std::unordered_map<pid_t, Entry> entries;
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
        if (found != m_cache->entries.end() && now - found->second.read < Cache::kFresh) return found->second.parent;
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
    const std::string root = resolvedRoot();
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(m_cache->lock);
        const auto found = m_cache->entries.find(pid);
        if (found != m_cache->entries.end() && found->second.hasPath && found->second.root == root &&
            now - found->second.pathRead < Cache::kFresh)
            return found->second.path.size() < limit ? found->second.path : std::string();
    }
    pid_t parent = -1;
    unsigned long long start = 0;
    std::string path;
    const bool read = readStat(pid, &parent, &start);
    if (read) path = vb::process::executablePath(pid, std::max<std::size_t>(limit, 4096));
    if (path.empty()) {
        // Gone (or ending): the path last read of it, as no other process
        // has its pid, so that a packet it left behind is still its own.
        std::lock_guard guard(m_cache->lock);
        const auto found = m_cache->entries.find(pid);
        if (found == m_cache->entries.end() || !found->second.hasPath || found->second.root != root ||
            (read && found->second.start != start))
            return {};
        return found->second.path.size() < limit ? found->second.path : std::string();
    }
    // Executables inside the system the suite works on answer as that
    // system's paths, as the firewall's rules name them.
    if (!root.empty() && root != "/" && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        path.erase(0, root.size());
    {
        std::lock_guard guard(m_cache->lock);
        Cache::Entry& entry = m_cache->keep(pid, start, parent, now);
        entry.hasPath = true;
        entry.path = path;
        entry.root = root;
        entry.pathRead = now;
    }
    return path.size() < limit ? path : std::string();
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
