#pragma once
// Facts of a running process of this machine, read from /proc. Plain C++
// without Qt, so that the kernel-side code can use it as well as the engines.
//
//   std::string exe = vb::process::executablePath(pid);   // "" when unknown

#include <malloc.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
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

// The real user id of the process (the first figure of "Uid:" in
// /proc/<pid>/status); none when the process does not exist.
inline std::optional<uid_t> ownerOf(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Uid:", 0) == 0) {
            char* end = nullptr;
            const unsigned long uid = std::strtoul(line.c_str() + 4, &end, 10);
            if (end == line.c_str() + 4) return std::nullopt;
            return uid_t(uid);
        }
    return std::nullopt;
}

// The parent of the process (the field after the command in /proc/<pid>/stat,
// whose command may hold any byte, ")" too); 0 when unknown.
inline pid_t parentOf(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) return 0;
    // ") S 1234 ...": the state, then the parent.
    return pid_t(std::strtol(text.c_str() + close + 4, nullptr, 10));
}

// Whether `pid` descends from `ancestor` (a child, a child's child, ...).
inline bool descendsFrom(pid_t pid, pid_t ancestor) {
    for (int depth = 0; pid > 1 && depth < 4096; ++depth) {
        pid = parentOf(pid);
        if (pid == ancestor) return true;
    }
    return false;
}

// The user the suite ends processes for, as the Mac runs the same action with
// the user's rights: this process's real user, or, run as root, the user sudo
// was run by (SUDO_UID). None for root without that: then the suite ends only
// processes it started itself.
inline std::optional<uid_t> servedUser() {
    if (const uid_t uid = ::getuid(); uid != 0) return uid;
    const char* sudo = std::getenv("SUDO_UID");
    if (!sudo || !*sudo) return std::nullopt;
    char* end = nullptr;
    const unsigned long uid = std::strtoul(sudo, &end, 10);
    if (*end != '\0' || uid == 0) return std::nullopt;
    return uid_t(uid);
}

// Why the suite may not end `pid`, or none when it may: a process of the
// served user or one this process started (at any depth), never this process
// itself or the ids that name a group or every process.
enum class EndRefusal { None, NotAProcess, ThisProcess, OtherUser };
inline EndRefusal mayEnd(pid_t pid, std::optional<uid_t> served = servedUser()) {
    if (pid < 1) return EndRefusal::NotAProcess;
    if (pid == ::getpid()) return EndRefusal::ThisProcess;
    const std::optional<uid_t> owner = ownerOf(pid);
    if (!owner) return EndRefusal::NotAProcess;
    if (served && *owner == *served) return EndRefusal::None;
    return descendsFrom(pid, ::getpid()) ? EndRefusal::None : EndRefusal::OtherUser;
}

// Holds this process's allocator to `arenas` heaps. By default every thread
// that allocates can get a heap of its own (up to eight per core), and memory
// freed in one is kept there: a search that spreads short-lived work over
// eight threads ends with eight mostly empty heaps resident. Call it first in
// main, before any thread starts.
inline void limitAllocatorArenas(int arenas = 2) { ::mallopt(M_ARENA_MAX, arenas); }

}  // namespace vb::process
