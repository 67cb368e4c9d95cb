#pragma once
// Running the sending program (tests/QxNetMonDrv/netmon_sender) from the firewall tests and
// benchmarks: start a copy of it, read what it printed by its end, and its
// "passed <n> refused <n> pending <n>" back.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vb::test {

// A started sender: its pid and the read end of its standard output.
struct Started {
    pid_t pid = -1;
    int output = -1;
};

inline Started startSender(const std::string& program, std::vector<std::string> arguments) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// What a started sender printed by its end; killed (and "") past the deadline.
inline std::string finish(Started started, std::chrono::milliseconds limit) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{started.output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            ::kill(started.pid, SIGKILL);
            text.clear();
            break;
        }
        char buffer[256];
        const ssize_t got = ::read(started.output, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    ::close(started.output);
    ::waitpid(started.pid, nullptr, 0);
    return text;
}

// "passed <n> refused <n> pending <n>" read back; all -1 when unreadable.
struct Outcomes {
    int passed = -1, refused = -1, pending = -1;
};
inline Outcomes outcomesOf(const std::string& text) {
    Outcomes o;
    if (std::sscanf(text.c_str(), "passed %d refused %d pending %d", &o.passed, &o.refused, &o.pending) != 3) return {};
    return o;
}

}  // namespace vb::test
