#pragma once
// Facts of a running process of this machine, read from /proc. Plain C++
// without Qt, so that the kernel-side code can use it as well as the engines.
//
//   std::string exe = vb::process::executablePath(pid);   // "" when unknown

#include <malloc.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace vb::process {

// The host path of the executable the process runs, as the file system names
// it (bytes, not necessarily UTF-8). Empty when the process does not exist,
// its executable cannot be read (another user's process), or the path has
// `limit` bytes or more (as when it would not fit a buffer of `limit` bytes
// with its terminator). A deleted executable answers the path it had.
inline std::string executablePath(pid_t pid, std::size_t limit = 4096) {
    if (pid <= 0 || limit < 2) return {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string buffer(limit, '\0');
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), limit);
    if (n <= 0 || std::size_t(n) >= limit) return {};
    buffer.resize(std::size_t(n));
    static const std::string deleted = " (deleted)";
    if (buffer.size() > deleted.size() && buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0)
        buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

// Holds this process's allocator to `arenas` heaps. By default every thread
// that allocates can get a heap of its own (up to eight per core), and memory
// freed in one is kept there: a search that spreads short-lived work over
// eight threads ends with eight mostly empty heaps resident. Call it first in
// main, before any thread starts.
inline void limitAllocatorArenas(int arenas = 2) { ::mallopt(M_ARENA_MAX, arenas); }

}  // namespace vb::process
