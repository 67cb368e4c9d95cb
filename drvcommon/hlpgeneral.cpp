#include "drvcommon/hlpgeneral.h"

#include "platform/kernel/kern.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

std::atomic<int> g_textvp_known{0};

}  // namespace

void qx_sleep(uint32_t milliseconds) { vb::kern::pause(std::chrono::milliseconds(milliseconds)); }

int get_textvp_offset(uint64_t user_stack) {
    if (g_textvp_known.load()) return 0;
    if (user_stack == 0) return -1;
    g_textvp_known.store(1);
    return 0;
}

int qx_textvp_known(void) { return g_textvp_known.load(); }

int get_pid_exepath(pid_t pid, char* buffer, size_t size) {
    if (!buffer || size == 0) return EINVAL;
    buffer[0] = 0;
    if (pid <= 0) return ESRCH;
    // Asked with room beyond the buffer, so that a path that does not fit is
    // told apart from none. A process that does not exist has no path: the
    // decisions ask for the process and each ancestor, and a separate
    // existence check would cost a system call for each.
    const std::string path = vb::kern::processes().executablePath(pid, size < 4096 ? 4096 : size + 1);
    if (path.empty()) return ESRCH;
    if (path.size() >= size) return ENAMETOOLONG;
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = 0;
    return 0;
}
