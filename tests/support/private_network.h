#pragma once
// Moves the calling process (before it starts any thread) into a network
// namespace of its own with its loopback up, so that the firewall benchmarks
// never hold the machine's own traffic. False, with the reason, when it
// cannot (not root).

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vb::bench {

inline bool privateNetwork(std::string* why) {
    if (::geteuid() != 0) {
        *why = "needs root (a private network namespace and the netfilter queue)";
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = std::string("no private network namespace: ") + std::strerror(errno);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    ::close(fd);
    if (!up) *why = "the loopback does not come up";
    return up;
}

}  // namespace vb::bench
