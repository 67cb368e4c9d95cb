#include "libFirewall/QxWatcher.h"

#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "platform/dispatch/clock.h"
#include "platform/system/unique_fd.h"

namespace {

std::atomic<int> queueDescriptor{-1};
std::mutex watchMutex;  // guards the queue's creation and the watch table

// pid -> pidfd of its current watch; closing a pidfd also drops it from the queue.
// Never destroyed: the waiting thread blocks in wait_process_exit() for the
// process's life and may still take a watch out while the process exits.
std::unordered_map<int32_t, vb::UniqueFd>& watches() {
    static auto* table = new std::unordered_map<int32_t, vb::UniqueFd>;
    return *table;
}

// The queue, made on first use; -1 when it cannot be made.
int queue() {
    int fd = queueDescriptor.load();
    if (fd >= 0) return fd;
    std::lock_guard lock(watchMutex);
    fd = queueDescriptor.load();
    if (fd < 0) {
        fd = ::epoll_create1(EPOLL_CLOEXEC);
        if (fd >= 0) queueDescriptor.store(fd);
    }
    return fd;
}

// An event names its watch by pid (low half) and pidfd (high half), so that an
// event of a watch that was replaced meanwhile is recognised.
uint64_t tag(int32_t pid, int pidfd) { return (uint64_t(uint32_t(pidfd)) << 32) | uint32_t(pid); }

}  // namespace

int32_t insert_wait_pid(int32_t pid) {
    const int q = queue();
    if (q < 0 || pid <= 0) return -1;
    vb::UniqueFd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));  // close-on-exec
    if (!pidfd) return -1;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = tag(pid, pidfd.get());
    std::lock_guard lock(watchMutex);
    if (::epoll_ctl(q, EPOLL_CTL_ADD, pidfd.get(), &event) < 0) return -1;
    watches()[pid] = std::move(pidfd);  // a watch of the same pid before is closed
    return 0;
}

int32_t wait_process_exit() {
    queue();
    while (true) {
        epoll_event event{};
        const int n = ::epoll_wait(queueDescriptor.load(), &event, 1, -1);
        if (n < 0) {
            vb::sleepFor(std::chrono::seconds(3));
            continue;
        }
        if (n == 0) continue;
        const auto pid = int32_t(uint32_t(event.data.u64));
        const auto pidfd = int(uint32_t(event.data.u64 >> 32));
        {
            std::lock_guard lock(watchMutex);
            auto it = watches().find(pid);
            if (it == watches().end() || it->second.get() != pidfd) continue;  // replaced meanwhile
            watches().erase(it);
        }
        if (event.events & EPOLLIN) return pid;
        // Anything but the exit itself is ignored; the watch was one-shot.
    }
}
