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
//   netmon_sender flood <ip> <port> <count> <milliseconds> <byte>
//       <count> datagrams of the one byte <byte>, each from a new socket (a
//       new flow; all kept until a second after the last), spread over
//       <milliseconds>; prints "passed <sent> refused <not sent> pending 0".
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
    std::fprintf(stderr,
                 "usage: netmon_sender burst|probe <ip> <port> <n> <ms> | datagram <ip> <port> | flood <ip> <port> "
                 "<n> <ms> <byte> | routed tcp|udp <ip6> <port> <n>\n");
    return 2;
}
