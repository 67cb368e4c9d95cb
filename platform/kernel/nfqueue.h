#pragma once
// The packet source that lets the socket filters block: the first packet of
// every new outbound TCP connection and UDP flow, and every arriving DNS
// answer, is held in a netfilter queue (libnetfilter_queue) until the
// filters have decided. The packets reach the queue through chains of the
// host's own that this source installs with iptables and ip6tables, every
// NFQUEUE rule with --queue-bypass: while nobody listens on the queue (the
// source stopped, the host died) the packets pass, so a dead host never cuts
// the network (fail open).
//
//   vb::kern::SockDiagHost sockets;
//   vb::kern::NfQueueSource packets(sockets);
//   std::string why;
//   if (!packets.start(&why)) log("observing only: " + why);   // the scans alone
//   ...
//   packets.stop();                                             // chains removed
//
// A held connection gets its verdict from SockDiagHost::decideOutbound():
// passed, or refused promptly: the packet goes back into the chain with a
// mark that a REJECT rule at the chain's head answers (a TCP reset, an ICMP
// port-unreachable), so the program's connect fails at once instead of
// timing out. A DNS answer is handed to the receiving socket's filters and
// then passes unchanged. Decisions run on a pool of threads, since one may
// wait for the user's answer; a packet of a flow whose decision is running
// (a retransmitted SYN) waits for the same verdict.

#include "platform_kernel_export.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace vb::kern {

class SockDiagHost;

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
    const std::string& flavour() const { return m_chains.flavour(); }

private:
    struct State;
    void receiveLoop();

    SockDiagHost& m_sockets;
    const uint16_t m_queue;
    std::function<bool()> m_mayWait;
    PacketChains m_chains;
    State* m_state = nullptr;
    std::atomic<bool> m_running{false};
};

}  // namespace vb::kern
