#pragma once
// The packet source that lets the socket filters block: the first packet of
// every new TCP connection and UDP flow, outbound and inbound, and every
// arriving DNS answer, is held in a netfilter queue (libnetfilter_queue)
// until the filters have decided. The packets reach the queue through chains of the
// host's own that this source installs with iptables and ip6tables, every
// NFQUEUE rule with --queue-bypass: while nobody listens on the queue (the
// source stopped, the host died) the packets pass, so a dead host never cuts
// the network (fail open). While the source listens nothing passes undecided:
// a packet that finds the queue full is dropped (a TCP connect sends its SYN
// again), never let through.
//
//   vb::kern::SockDiagHost sockets;
//   vb::kern::NfQueueSource packets(sockets);
//   std::string why;
//   if (!packets.start(&why)) log("observing only: " + why);   // the scans alone
//   ...
//   packets.stop();                                             // chains removed
//
// A held connection gets its verdict from SockDiagHost::decideOutbound()
// (decideInbound() for one that arrives):
// passed, or refused promptly: the packet goes back into the chain with a
// mark that a REJECT rule at the chain's head answers (a TCP reset, an ICMP
// port-unreachable), so the program's connect fails at once instead of
// timing out. A DNS answer is handed to the receiving socket's filters and
// then passes unchanged. Decisions run on a pool of threads, since one may
// wait for the user's answer; a packet of a flow whose decision is running
// (a retransmitted SYN) waits for the same verdict.
//
// A packet of a program's socket that is gone before its program was known
// (it sent and ended at once), or that no process holds, is decided by the
// rule for unknown programs (setUnknownProgramPasses) and logged once per
// flow; one of a socket of the kernel's own passes. So is an outbound packet
// that cannot be read (readPacket): it is never passed undecided.

#include "platform_kernel_export.h"

#include "platform/kernel/socket_filter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vb::kern {

class SockDiagHost;

// What the packet source reads of a held IP packet: its protocol (the IP
// number), addresses and ports, and where its payload lies. Every read is
// bounded by the packet's length.
struct PacketHeaders {
    int protocol = 0;  // IPPROTO_TCP or IPPROTO_UDP
    SockAddr source, destination;
    std::size_t payloadOffset = 0, payloadLength = 0;
};
// The IPv6 extension headers (hop-by-hop, routing, fragment, destination
// options, authentication) the reader walks past at most.
inline constexpr int kMaxExtensionHeaders = 8;
// False for anything but a whole TCP or UDP header over IPv4 (with options)
// or IPv6 (after at most kMaxExtensionHeaders extension headers, each whole),
// and for a fragment other than the first. A routing header with segments
// left names the destination: its last stop (the socket's peer), not the
// next hop the fixed header names; one of a type whose stops cannot be read
// makes the packet unreadable.
PLATFORM_KERNEL_EXPORT bool readPacket(const uint8_t* packet, std::size_t length, PacketHeaders* out);

// The host's chains: "velbrin-out" (from OUTPUT) and "velbrin-in" (from
// INPUT) in the filter tables of IPv4 and IPv6.
class PLATFORM_KERNEL_EXPORT PacketChains {
public:
    static constexpr const char* kOutChain = "velbrin-out";
    static constexpr const char* kInChain = "velbrin-in";
    // The mark of a refused packet sent through the chain again.
    static constexpr uint32_t kRejectMark = 0x56420000u;
    static constexpr uint32_t kRejectMask = 0xffff0000u;

    // Installs the chains for `queue` with the first iptables flavour that
    // takes them ("iptables", "iptables-nft", "iptables-legacy"); chains left
    // by an earlier host are removed first. False with the reason when none
    // does.
    bool install(uint16_t queue, std::string* why);
    // Removes the chains and the jumps to them (of every flavour).
    void remove();
    // The flavour in use ("" when none).
    const std::string& flavour() const { return m_flavour; }
    // Whether a chain of the host is present now, in any flavour (tests).
    static bool present();

private:
    std::string m_flavour;
};

class PLATFORM_KERNEL_EXPORT NfQueueSource {
public:
    static constexpr uint16_t kDefaultQueue = 4721;
    // Decisions that run at the same time.
    static constexpr int kDeciders = 64;
    // Reads in a row that found a packet already waiting before the queue
    // counts as having a backlog (then decided by the deciders).
    static constexpr int kBacklogReads = 32;

    explicit NfQueueSource(SockDiagHost& sockets, uint16_t queue = kDefaultQueue);
    ~NfQueueSource();  // stops
    NfQueueSource(const NfQueueSource&) = delete;
    NfQueueSource& operator=(const NfQueueSource&) = delete;

    // Binds the queue and installs the chains: true when packets are held
    // from now on; false, with the reason, when the queue or iptables cannot
    // be used (not root, no module), and nothing is left installed.
    bool start(std::string* why);
    // Removes the chains, lets the held packets pass and unbinds.
    void stop();
    bool running() const { return m_running.load(); }
    // Tells whether a decision may wait (for the user's answer); while it
    // answers false, packets are decided on the receiving thread at once,
    // without a hop to the pool. Set before start().
    void setDecisionsMayWait(std::function<bool()> mayWait) { m_mayWait = std::move(mayWait); }
    // The rule for a packet whose program cannot be known: true lets it pass.
    // Unset, such packets are refused. Set before start().
    void setUnknownProgramPasses(std::function<bool()> passes) { m_unknownPasses = std::move(passes); }
    const std::string& flavour() const { return m_chains.flavour(); }

private:
    struct State;
    void receiveLoop();

    SockDiagHost& m_sockets;
    const uint16_t m_queue;
    std::function<bool()> m_mayWait;
    std::function<bool()> m_unknownPasses;
    PacketChains m_chains;
    State* m_state = nullptr;
    std::atomic<bool> m_running{false};
};

}  // namespace vb::kern
