#include "platform/kernel/kern.h"

#include "platform/system/process.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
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

bool HostProcesses::exists(pid_t pid) const {
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

pid_t HostProcesses::parent(pid_t pid) const {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return -1;
    // "pid (command) state ppid ...": the command may hold spaces and ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = -1;
    if (!(rest >> state >> ppid)) return -1;
    return pid_t(ppid);
}

std::string HostProcesses::executablePath(pid_t pid, std::size_t limit) const {
    std::string path = vb::process::executablePath(pid, limit);
    if (path.empty()) return path;
    // Executables inside the system the suite works on answer as that
    // system's paths, as the firewall's rules name them.
    const char* rootSetting = std::getenv("VELBRIN_ROOT");
    if (rootSetting && *rootSetting) {
        char resolved[PATH_MAX];
        if (::realpath(rootSetting, resolved)) {
            const std::string root(resolved);
            if (root != "/" && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                path[root.size()] == '/')
                path.erase(0, root.size());
        }
    }
    return path;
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
