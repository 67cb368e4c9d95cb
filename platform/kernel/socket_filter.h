#pragma once
// Socket filters: a kernel-side module registers callbacks for the sockets of
// some (domain, type, protocol) triples, and the socket layer calls them as the
// sockets of those kinds are made, used and closed. Addresses and numbers are
// those of the Mac's socket layer (families 2 and 30, Mac-form socket
// addresses), which the filters' records carry.
//
//   class MyFilter : public vb::kern::SocketFilter { ... };
//   vb::kern::FilterDescriptor d{handle, "com.velbrin.example", true, &filter};
//   vb::kern::socketHost().registerFilter(d, vb::kern::kAfInet, 1, 6);
//
// The socket layer is the one installed (the kernel host's, or a simulator
// in tests); without one every registration fails.

#include "platform_kernel_export.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vb::kern {

// Address families as the Mac numbers them.
inline constexpr int kAfInet = 2;
inline constexpr int kAfInet6 = 30;

// Socket types and IP protocols.
inline constexpr int kSockStream = 1;
inline constexpr int kSockDgram = 2;
inline constexpr int kSockRaw = 3;
inline constexpr int kSockRdm = 4;
inline constexpr int kProtoIcmp = 1;
inline constexpr int kProtoTcp = 6;
inline constexpr int kProtoUdp = 17;

// A socket address in the Mac's form: length byte, family byte, port (network
// order) at 2; an IPv4 address at 4 (16 bytes in all), an IPv6 address at 8
// (28 bytes in all). All zero while none.
struct PLATFORM_KERNEL_EXPORT SockAddr {
    uint8_t bytes[28] = {};

    uint8_t length() const { return bytes[0]; }
    uint8_t family() const { return bytes[1]; }
    uint16_t port() const { return uint16_t(bytes[2] << 8 | bytes[3]); }
    const uint8_t* address() const { return family() == kAfInet ? bytes + 4 : bytes + 8; }

    static SockAddr ipv4(const uint8_t address[4], uint16_t port);
    static SockAddr ipv6(const uint8_t address[16], uint16_t port);
    // "10.0.0.1:80", "[::1]:53"; anything else answers an empty address.
    static SockAddr parse(std::string_view text);
};

// Socket events of the notify callback.
enum class SocketEvent : int {
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
    Disconnected = 4,
    FlushRead = 5,
    Shutdown = 6,
    CantRecvMore = 7,
    CantSendMore = 8,
    Closing = 9,
    Bound = 10,
};

// The data of one datagram or stream segment: its first buffer and the length
// of the whole packet.
struct Packet {
    const uint8_t* first = nullptr;
    std::size_t firstLength = 0;
    std::size_t totalLength = 0;
};

// Who is making a socket (the context the attach callback runs in).
struct SocketContext {
    pid_t pid = 0;  // 0: the kernel itself
    uid_t uid = 0;
};

// The process a decision's callbacks act for, as a callback in the kernel
// runs in the context of the process that connects, sends or receives: the
// socket layer sets it around those callbacks. `path` is its executable as
// the socket layer knew it when the process acted (by the time the callback
// runs the process may have ended, or run another program).
struct CallerProcess {
    pid_t pid = 0;
    std::string path;
};

// The caller of the callback running on this thread; null when the socket
// layer does not know it (the socket's own context then stands).
PLATFORM_KERNEL_EXPORT const CallerProcess* callerProcess();

// Makes `caller` the caller of the callbacks this thread runs for its
// lifetime.
class PLATFORM_KERNEL_EXPORT ScopedCaller {
public:
    explicit ScopedCaller(const CallerProcess* caller);
    ~ScopedCaller();
    ScopedCaller(const ScopedCaller&) = delete;
    ScopedCaller& operator=(const ScopedCaller&) = delete;

private:
    const CallerProcess* m_previous;
};

// A socket as the filter sees it.
class PLATFORM_KERNEL_EXPORT Socket {
public:
    virtual ~Socket() = default;
    // Unique among live sockets.
    virtual uint64_t id() const = 0;
    virtual int domain() const = 0;
    virtual int type() const = 0;
    virtual int protocol() const = 0;
    // The socket's own address; false when it has none yet.
    virtual bool localAddress(SockAddr* out) const = 0;
};

// The callbacks of a filter. A callback that answers non-zero fails the
// socket operation with that error (attach: the filter stays off the socket).
// `cookie` is what attach stored for the socket.
class PLATFORM_KERNEL_EXPORT SocketFilter {
public:
    virtual ~SocketFilter() = default;
    virtual void unregistered(uint32_t handle) = 0;
    virtual int attach(void** cookie, Socket& socket, const SocketContext& context) = 0;
    virtual void detach(void* cookie, Socket& socket) = 0;
    virtual void notify(void* cookie, Socket& socket, SocketEvent event) = 0;
    virtual int dataIn(void* cookie, Socket& socket, const SockAddr* from, const Packet& packet) = 0;
    virtual int dataOut(void* cookie, Socket& socket, const SockAddr* to, const Packet& packet) = 0;
    virtual int connectIn(void* cookie, Socket& socket, const SockAddr& from) = 0;
    virtual int connectOut(void* cookie, Socket& socket, const SockAddr& to) = 0;
    virtual int bind(void* cookie, Socket& socket, const SockAddr& address) = 0;
    virtual int setOption(void* cookie, Socket& socket) = 0;
    virtual int getOption(void* cookie, Socket& socket) = 0;
    virtual int listen(void* cookie, Socket& socket) = 0;
};

struct FilterDescriptor {
    uint32_t handle = 0;
    const char* name = "";
    bool global = true;  // attached to every new socket of the registered kinds
    SocketFilter* callbacks = nullptr;
};

// The socket layer where filters register.
class PLATFORM_KERNEL_EXPORT SocketHost {
public:
    virtual ~SocketHost() = default;
    // 0; EEXIST for a handle in use; ENOENT for a triple the layer does not
    // have; EINVAL without callbacks.
    virtual int registerFilter(const FilterDescriptor& filter, int domain, int type, int protocol) = 0;
    // Detaches the filter from every socket (calling detach) and then, once no
    // callback of it runs any more, calls its unregistered callback, maybe
    // later on another thread. 0, or ENOENT for an unknown handle.
    virtual int unregisterFilter(uint32_t handle) = 0;
};

// The socket layer in force; one that has no sockets when none is installed.
PLATFORM_KERNEL_EXPORT SocketHost& socketHost();

// Installs a socket layer for its lifetime.
class PLATFORM_KERNEL_EXPORT ScopedSocketHost {
public:
    explicit ScopedSocketHost(SocketHost* host);
    ~ScopedSocketHost();
    ScopedSocketHost(const ScopedSocketHost&) = delete;
    ScopedSocketHost& operator=(const ScopedSocketHost&) = delete;

private:
    SocketHost* m_previous;
};

}  // namespace vb::kern
