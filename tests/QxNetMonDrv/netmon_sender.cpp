// netmon_sender: the programs whose connections the firewall tests and
// benchmarks decide. Each copy of it at a path of its own is a program of its
// own to the firewall's rules.
//
//   netmon_sender burst <ip> <port> <count> <milliseconds>
//       <count> TCP connects spread over <milliseconds>, each closed once
//       answered (the last waited for 15 s at most); prints
//       "passed <n> refused <n> pending <n>".
//   netmon_sender probe <ip> <port> <every milliseconds> <milliseconds>
//       one connect (3 s at most) every <every> milliseconds for
//       <milliseconds>, or until SIGTERM; prints "passed <n> refused <n>
//       pending <n>".
//   netmon_sender datagram <ip> <port>
//       one datagram from a new socket, then ends at once.
//   netmon_sender connect-exec <ip> <port> <program> <arguments...>
//       one TCP connect (3 s at most), then, when it passed, runs <program>
//       in this process (exit status 3 when it did not pass).
//   netmon_sender keep-udp <ip> <port> <later port>
//       one datagram to <port> from a new socket, then a child keeps the
//       socket and this process ends; the child sends one datagram to
//       <later port> once a byte arrives on its standard input, then ends.
//   netmon_sender fork-exec tcp|udp <ip> <port> <program> <arguments...>
//       makes a socket, and a child connects (tcp) or sends a datagram
//       (udp) with it 300 ms later, printing "passed <n> refused <n>
//       pending <n>" for the TCP connect; meanwhile this process, keeping
//       the socket, runs <program>.
//   netmon_sender wait <milliseconds>
//       ends after <milliseconds>.
//   netmon_sender listen tcp|udp <ip> <milliseconds>
//       a TCP listener (accepting nothing) or a UDP socket that answers each
//       datagram with the same bytes, on <ip> and a port of the system's
//       choice, which it prints ("port <n>") first; ends after
//       <milliseconds>.
//   netmon_sender flood <ip> <port> <count> <milliseconds> <byte>
//       <count> datagrams of the one byte <byte>, each from a new socket (a
//       new flow; all kept until a second after the last), spread over
//       <milliseconds>; prints "passed <sent> refused <not sent> pending 0".
//   netmon_sender send-close <ip> <port> <count>
//       one datagram "d" from each of <count> new sockets, then prints
//       "ports <port>..." (their own ports), closes them all and ends.
//   netmon_sender bind-send <ip> <port> <own port>...
//       one datagram "a" from a new socket bound to each own port, then
//       prints "bound <n>" (the ports it had) and keeps the sockets 2 s.
//   netmon_sender routed tcp|udp <IPv6 address> <port> <count>
//       <count> times from a new socket that carries a routing header (a
//       segment route of one stop, the destination; no privilege needed):
//       a TCP connect (3 s at most), or one datagram (its socket kept for
//       half a second); prints "passed <n> refused <n> pending <n>"
//       (datagrams count as passed once sent).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;

sockaddr_in address(const char* ip, const char* port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(std::atoi(port)));
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

struct Outcomes {
    int passed = 0, refused = 0, pending = 0;
};

// Collects the answers of non-blocking connects into `outcomes` until
// `deadline` (at once when it has passed), closing each answered one; `fds`
// keeps those still waiting.
void answers(std::vector<int>& fds, Clock::time_point deadline, Outcomes& outcomes) {
    do {
        std::vector<pollfd> waiting;
        for (const int fd : fds) waiting.push_back({fd, POLLOUT, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(waiting.data(), waiting.size(), int(std::max<long>(0, left.count()))) < 0 && errno != EINTR) break;
        fds.clear();
        for (const pollfd& p : waiting) {
            if (p.revents == 0) {
                fds.push_back(p.fd);
                continue;
            }
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            ++(error == 0 ? outcomes.passed : outcomes.refused);
            ::close(p.fd);
        }
    } while (!fds.empty() && Clock::now() < deadline);
}

int connectNonBlocking(const sockaddr_in& to) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return fd;
}

void print(const Outcomes& o) {
    std::printf("passed %d refused %d pending %d\n", o.passed, o.refused, o.pending);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "datagram" && argc == 4) {
        const sockaddr_in to = address(argv[2], argv[3]);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::_exit(0);
    }
    if (mode == "connect-exec" && argc >= 5) {
        std::vector<int> one{connectNonBlocking(address(argv[2], argv[3]))};
        Outcomes first;
        answers(one, Clock::now() + std::chrono::seconds(3), first);
        if (first.passed != 1) return 3;
        ::execv(argv[4], argv + 4);
        return 127;
    }
    if (mode == "keep-udp" && argc == 5) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in first = address(argv[2], argv[3]), later = address(argv[2], argv[4]);
        ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&first), sizeof first);
        if (::fork() == 0) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) == 1)
                ::sendto(fd, "y", 1, 0, reinterpret_cast<const sockaddr*>(&later), sizeof later);
            ::_exit(0);
        }
        ::_exit(0);
    }
    if (mode == "fork-exec" && argc >= 6) {
        const bool tcp = std::string(argv[2]) == "tcp";
        const sockaddr_in to = address(argv[3], argv[4]);
        const int fd = ::socket(AF_INET, tcp ? SOCK_STREAM | SOCK_NONBLOCK : SOCK_DGRAM, 0);
        if (::fork() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!tcp) {
                ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                ::_exit(0);
            }
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            std::vector<int> one{fd};
            Outcomes outcome;
            answers(one, Clock::now() + std::chrono::seconds(3), outcome);
            outcome.pending = int(one.size());
            print(outcome);
            ::_exit(0);
        }
        ::execv(argv[5], argv + 5);
        return 127;
    }
    if (mode == "listen" && argc == 5) {
        const bool tcp = std::string(argv[2]) == "tcp";
        const int fd = ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in at = address(argv[3], "0");
        socklen_t size = sizeof at;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || (tcp && ::listen(fd, 16) != 0) ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return 1;
        std::printf("port %d\n", ntohs(at.sin_port));
        std::fflush(stdout);
        const auto end = Clock::now() + std::chrono::milliseconds(std::atol(argv[4]));
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (::poll(&p, 1, int(std::max<long>(0, left.count()))) <= 0 || tcp) {
                if (tcp) std::this_thread::sleep_for(left);
                continue;
            }
            char buffer[512];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (got > 0) ::sendto(fd, buffer, std::size_t(got), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
        }
        return 0;
    }
    if (mode == "wait" && argc == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
        return 0;
    }
    if (mode == "flood" && argc == 7) {
        const sockaddr_in to = address(argv[2], argv[3]);
        const long count = std::atol(argv[4]), milliseconds = std::atol(argv[5]);
        rlimit files{40000, 40000};
        ::setrlimit(RLIMIT_NOFILE, &files);
        const auto start = Clock::now();
        Outcomes outcomes;
        std::vector<int> kept;
        for (long i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(milliseconds * 1000 * i / std::max(1L, count)));
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const bool sent = ::sendto(fd, argv[6], 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1;
            ++(sent ? outcomes.passed : outcomes.refused);
            kept.push_back(fd);
        }
        // The sockets stay while their datagrams are decided.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (const int fd : kept) ::close(fd);
        print(outcomes);
        return 0;
    }
    if (mode == "send-close" && argc == 5) {
        const sockaddr_in to = address(argv[2], argv[3]);
        std::vector<int> kept;
        std::string ports = "ports";
        for (long i = 0; i < std::atol(argv[4]); ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ::sendto(fd, "d", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            sockaddr_in own{};
            socklen_t size = sizeof own;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &size);
            ports += " " + std::to_string(ntohs(own.sin_port));
            kept.push_back(fd);
        }
        for (const int fd : kept) ::close(fd);
        std::printf("%s\n", ports.c_str());
        return 0;
    }
    if (mode == "bind-send" && argc >= 4) {
        const sockaddr_in to = address(argv[2], argv[3]);
        std::vector<int> kept;
        for (int i = 4; i < argc; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in own = address("0.0.0.0", argv[i]);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
                ::close(fd);
                continue;
            }
            ::sendto(fd, "a", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            kept.push_back(fd);
        }
        std::printf("bound %zu\n", kept.size());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (const int fd : kept) ::close(fd);
        return 0;
    }
    if (mode == "routed" && argc == 6) {
        const bool tcp = std::string(argv[2]) == "tcp";
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(uint16_t(std::atoi(argv[4])));
        ::inet_pton(AF_INET6, argv[3], &to.sin6_addr);
        // Next header, length in 8 bytes past the first 8, type 4, no
        // segment left, last entry 0, flags, tag; the one segment.
        unsigned char route[24] = {0, 2, 4, 0, 0, 0, 0, 0};
        std::memcpy(route + 8, &to.sin6_addr, 16);
        Outcomes outcomes;
        std::vector<int> kept;
        for (long i = 0; i < std::atol(argv[5]); ++i) {
            const int fd = ::socket(AF_INET6, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::setsockopt(fd, IPPROTO_IPV6, IPV6_RTHDR, route, sizeof route) != 0) {
                std::perror("IPV6_RTHDR");
                return 1;
            }
            if (tcp) {
                ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                std::vector<int> one{fd};
                answers(one, Clock::now() + std::chrono::seconds(3), outcomes);
                outcomes.pending += int(one.size());
                for (const int left : one) ::close(left);
            } else {
                const bool sent = ::sendto(fd, "r", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1;
                ++(sent ? outcomes.passed : outcomes.refused);
                kept.push_back(fd);
            }
        }
        // The datagrams' sockets stay while they are decided.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (const int fd : kept) ::close(fd);
        print(outcomes);
        return 0;
    }
    if ((mode == "burst" || mode == "probe") && argc == 6) {
        const sockaddr_in to = address(argv[2], argv[3]);
        const long a = std::atol(argv[4]), b = std::atol(argv[5]);
        if (mode == "burst") {
            rlimit files{40000, 40000};
            ::setrlimit(RLIMIT_NOFILE, &files);
            const auto start = Clock::now();
            std::vector<int> fds;
            Outcomes outcomes;
            for (long i = 0; i < a; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(b * 1000 * i / std::max(1L, a)));
                const int fd = connectNonBlocking(to);
                if (fd >= 0) fds.push_back(fd);
                if (i % 64 == 63) answers(fds, Clock::now(), outcomes);
            }
            answers(fds, Clock::now() + std::chrono::seconds(15), outcomes);
            outcomes.pending = int(fds.size());
            print(outcomes);
            return 0;
        }
        Outcomes all;
        std::signal(SIGTERM, [](int) { g_stop = 1; });
        const auto end = Clock::now() + std::chrono::milliseconds(b);
        for (auto next = Clock::now(); next < end && !g_stop; next += std::chrono::milliseconds(a)) {
            std::this_thread::sleep_until(next);
            std::vector<int> one{connectNonBlocking(to)};
            answers(one, Clock::now() + std::chrono::seconds(3), all);
            all.pending += int(one.size());
            for (const int fd : one) ::close(fd);
        }
        print(all);
        return 0;
    }
    std::fprintf(
        stderr,
        "usage: netmon_sender burst|probe <ip> <port> <n> <ms> | datagram <ip> <port> | connect-exec <ip> "
        "<port> <program> <arguments...> | keep-udp <ip> <port> <later port> | fork-exec tcp|udp <ip> <port> "
        "<program> <arguments...> | wait <ms> | listen tcp|udp <ip> <ms> | flood <ip> <port> <n> <ms> <byte> "
        "| send-close <ip> <port> <n> | bind-send <ip> <port> <own port>... | routed tcp|udp <ip6> <port> <n>\n");
    return 2;
}
