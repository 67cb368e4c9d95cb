#pragma once
// The processes a test starts, ended with the test: also when it fails, and
// also those that detach themselves (the kernel host's background start) or
// are started by the code under test (a monitor launched through the
// workspace). A test's processes are told apart from those of any other run on
// the machine by the system root they were started under.

#include <sys/types.h>

#include <QString>

class QProcess;

#include <chrono>
#include <utility>
#include <vector>

namespace vb::test {

// The processes, other than this one, that were started under the system root
// `root` (VELBRIN_ROOT in their environment), zombies left out.
std::vector<pid_t> processesUnderRoot(const QString& root);

// Ends `pid`: SIGTERM, SIGKILL after `grace`, reaped when it is a child of this
// process. True when it is gone within `deadline`.
bool endProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(0),
                std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Ends every process started under `root` (see processesUnderRoot); true when
// none is left within the deadline.
bool endProcessesUnderRoot(const QString& root, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Makes `process` (not yet started) end when this process ends, also by a
// crash or a kill: the kernel sends it SIGKILL then.
void endWithThisProcess(QProcess& process);

// Owns a child process: ends and reaps it when it goes out of scope.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid = -1) : pid_(pid) {}
    ~ChildGuard() { end(); }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    pid_t pid() const { return pid_; }
    void reset(pid_t pid) {
        end();
        pid_ = pid;
    }
    // Gives the child up (the test reaped it itself).
    pid_t release() { return std::exchange(pid_, -1); }
    // Ends it now: true when it is gone within the deadline.
    bool end(std::chrono::milliseconds grace = std::chrono::milliseconds(0)) {
        if (pid_ <= 0) return true;
        return endProcess(std::exchange(pid_, -1), grace);
    }

private:
    pid_t pid_;
};

}  // namespace vb::test
