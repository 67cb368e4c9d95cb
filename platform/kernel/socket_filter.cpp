/*
 * Builds and parses the Mac-form socket addresses, and holds the two pieces of ambient state
 * behind socket filters: the caller of the current thread and the socket layer of the whole
 * process. Both are plain pointers, not owned here, which a scope object swaps in and its
 * destructor puts back. Nested scopes must therefore end in the reverse order of their making, and
 * what they point to must outlive them.
 */
#include "platform/kernel/socket_filter.h"

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

namespace vb::kern {

SockAddr SockAddr::ipv4(const uint8_t address[4], uint16_t port) {
    SockAddr a;
    a.bytes[0] = 16;
    a.bytes[1] = kAfInet;
    // The high byte goes first: port 443 is 0x01BB, so bytes 2 and 3 hold 1 and 187.
    a.bytes[2] = uint8_t(port >> 8);
    a.bytes[3] = uint8_t(port);
    std::memcpy(a.bytes + 4, address, 4);
    return a;
}

SockAddr SockAddr::ipv6(const uint8_t address[16], uint16_t port) {
    SockAddr a;
    a.bytes[0] = 28;
    a.bytes[1] = kAfInet6;
    a.bytes[2] = uint8_t(port >> 8);
    a.bytes[3] = uint8_t(port);
    // Bytes 4 to 7 and 24 to 27 keep the zeros they were initialised with.
    std::memcpy(a.bytes + 8, address, 16);
    return a;
}

SockAddr SockAddr::parse(std::string_view text) {
    // The last colon splits off the port, as an IPv6 host holds colons itself: "[::1]:53" gives
    // "[::1]" and "53".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return {};
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The number must fill the whole port text, so "80x", an empty port and 65536 all answer an
    // empty address.
    if (error != std::errc() || end != portText.data() + portText.size() || port > 65535) return {};
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    // inet_pton reads up to a terminating zero, which a string_view does not promise.
    const std::string name(bracketed ? host.substr(1, host.size() - 2) : host);
    if (bracketed) {
        uint8_t address[16];
        if (::inet_pton(AF_INET6, name.c_str(), address) != 1) return {};
        return ipv6(address, uint16_t(port));
    }
    uint8_t address[4];
    if (::inet_pton(AF_INET, name.c_str(), address) != 1) return {};
    return ipv4(address, uint16_t(port));
}

namespace {

// The socket layer of a machine without one: it has no kinds of sockets.
class NoSockets : public SocketHost {
public:
    int registerFilter(const FilterDescriptor&, int, int, int) override { return ENOENT; }
    int unregisterFilter(uint32_t) override { return ENOENT; }
};

std::atomic<SocketHost*> g_host{nullptr};

thread_local const CallerProcess* t_caller = nullptr;

}  // namespace

const CallerProcess* callerProcess() { return t_caller; }

ScopedCaller::ScopedCaller(const CallerProcess* caller) : m_previous(std::exchange(t_caller, caller)) {}

ScopedCaller::~ScopedCaller() { t_caller = m_previous; }

SocketHost& socketHost() {
    static NoSockets none;
    SocketHost* host = g_host.load(std::memory_order_acquire);
    return host ? *host : none;
}

ScopedSocketHost::ScopedSocketHost(SocketHost* host) : m_previous(g_host.exchange(host)) {}

ScopedSocketHost::~ScopedSocketHost() { g_host.store(m_previous); }

}  // namespace vb::kern
