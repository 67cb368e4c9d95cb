#pragma once
// Who makes each socket and who connects it or sends on it, recorded in the
// context of that process as it acts: programs of the kernel (BPF, attached
// at the root of the cgroup v2 hierarchy, so every process of the machine
// runs them) record the process and its executable by the socket's cookie
// when a socket is made, connected, or sends a datagram with an address,
// and the cookie of the socket that sent each packet by its addresses and
// ports. The records outlive the process and its socket, so a packet is
// known as its sender's however soon the sender ends or runs another
// program. They decide nothing: the packet source asks them
// (SockDiagHost::setSenders).
//
//   vb::kern::SenderRecords senders;
//   std::string why;
//   if (!senders.start(&why)) log("senders from /proc only: " + why);
//   sockets.setSenders(&senders);
//
// Loading needs root, a kernel with BPF and its type information
// (/sys/kernel/btf/vmlinux) and a cgroup v2 hierarchy; a build without the
// BPF tools has none of it (start() says so).

#include "platform_kernel_export.h"

#include "platform/kernel/socket_filter.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vb::kern {

class PLATFORM_KERNEL_EXPORT SenderRecords {
public:
    SenderRecords();
    ~SenderRecords();  // stops
    SenderRecords(const SenderRecords&) = delete;
    SenderRecords& operator=(const SenderRecords&) = delete;

    // Loads and attaches the programs: true when they record from now on;
    // false with the reason, nothing left attached.
    bool start(std::string* why);
    void stop();
    bool running() const { return m_running.load(); }

    // A process as a record names it: `path` is its executable as it was
    // when it acted (as the system the suite works on names it), "" when
    // the record could not hold it.
    struct Actor {
        pid_t pid = 0;
        std::string path;
    };
    // The maker of the socket `cookie` and the last process that connected
    // it or sent with an address on it (the maker when none has): false
    // when no record names the socket.
    bool bySocket(uint64_t cookie, Actor* maker, Actor* sender) const;
    // The same of the flow of a packet (`protocol` kProtoTcp or kProtoUdp,
    // the packet's addresses): the process that last sent a datagram with
    // an address on it, or began to connect it, with the socket `cookie`
    // (0: a socket that has closed, when the record is of the last two
    // seconds); false when none did.
    bool byFlow(int protocol, const SockAddr& local, const SockAddr& remote, uint64_t cookie, Actor* maker,
                Actor* sender) const;

    // The last senders of the UDP sockets that sent from `port` and were
    // closed by their programs at `since` or later (CLOCK_MONOTONIC
    // nanoseconds; the last VB_SENDERS_CLOSED_SLOTS of the port): a packet
    // held since before such a close may be theirs although another socket
    // has the port now. An actor's path is "" when its record holds none.
    std::vector<Actor> closedOn(uint16_t port, uint64_t since) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::atomic<bool> m_running{false};
};

// The path that a record of an executable holds (a vb_exe_path of
// senders_records.h, `size` bytes: its names from the file up), "" when it
// holds none: a walk that did not reach the root, a count of names past the
// room, or a name that no file has (empty, unterminated, or with a '/').
PLATFORM_KERNEL_EXPORT std::string recordedPath(const void* record, std::size_t size);

}  // namespace vb::kern
