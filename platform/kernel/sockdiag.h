#pragma once
// The host's socket layer as socket filters see it, fed by what the host
// reports of its sockets (netlink sock_diag, inet_diag): every TCP and UDP
// socket of IPv4 and IPv6 with its process, addresses, state and byte
// counts. Each scan turns the changes since the last one into the filters'
// callbacks: a new socket is attached (in its process's context), bound,
// connected or listening; grown byte counts are data in and out; a socket
// that is gone is disconnected and detached.
//
// The scans observe the host's sockets, they do not intercept them: a
// filter's refusal is recorded in its own logs but does not stop the
// operation, which has already happened. A packet source that holds the
// first packet of each new flow (NfQueueSource) asks decideOutbound() or
// decideInbound() and enforces its answer.
//
//   vb::kern::SockDiagHost host;
//   vb::kern::ScopedSocketHost installed(&host);
//   ... register filters ...
//   host.start(std::chrono::milliseconds(500));   // or host.scan() by hand

#include "platform_kernel_export.h"

#include "platform/kernel/senders.h"
#include "platform/kernel/socket_filter.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vb {
class UniqueFd;
}

namespace vb::kern {

class PLATFORM_KERNEL_EXPORT SockDiagHost : public SocketHost {
public:
    SockDiagHost();
    ~SockDiagHost() override;
    SockDiagHost(const SockDiagHost&) = delete;
    SockDiagHost& operator=(const SockDiagHost&) = delete;

    // Stream/TCP and datagram/UDP of families 2 and 30; other triples ENOENT.
    int registerFilter(const FilterDescriptor& filter, int domain, int type, int protocol) override;
    int unregisterFilter(uint32_t handle) override;

    // One scan of the host's sockets: 0, or the errno value of the netlink
    // query.
    int scan();
    // Scans every `interval` on a thread of its own until stopped.
    void start(std::chrono::milliseconds interval);
    // Ends the scans; the scan and the decisions under way end early (a
    // decision then answers ENOENT), and no decision runs until start().
    void stop();

    // --- what a packet source that holds packets adds (NfQueueSource) ---

    // While a packet source decides the new outbound flows, a scan leaves a
    // new socket that is still connecting (TCP) or already has a peer (UDP)
    // to it, so that its decision runs once, on the packet's thread.
    void setDecidedByPackets(bool on) { m_decidedByPackets.store(on); }

    // The first packet of a new outbound flow (host order addresses in the
    // Mac's form): finds its socket (sock_diag, by the addresses), attaches
    // the filters if the socket is new, and runs the decision callbacks
    // (connect out for TCP, data out with the address for UDP), which may
    // wait for an answer. 0 lets the packet pass, another value refuses it;
    // ENOENT when no socket of this machine sends it (closed already, or one
    // of the kernel's own), ESRCH when no process holds its socket, ENOBUFS
    // when no filter took it: the packet source decides those. A datagram
    // is decided for every program whose socket may have sent it: also the
    // other sockets on its port, and those closed on the port at
    // `heldSince` or later (CLOCK_MONOTONIC nanoseconds; the packet was held
    // after that moment, 0 when that is not known).
    int decideOutbound(int protocol, const SockAddr& local, const SockAddr& remote, std::size_t length,
                       uint64_t heldSince = 0);
    // The first packet of a new inbound flow: a TCP connection's SYN to a
    // listener, a flow's first datagram (addresses as decideOutbound(): the
    // receiver's, the sender's). Decided by the receiving socket's filters
    // (connect in with the listener, data in with the datagram), for its
    // program; answers as decideOutbound(), ENOENT when no socket of this
    // machine receives it (the kernel answers it).
    int decideInbound(int protocol, const SockAddr& local, const SockAddr& remote, const uint8_t* data,
                      std::size_t length);

    // The records of who made each socket and who sent on it: while they
    // run, a decision is for the sender they name (a socket that has closed
    // since is found through them too), else for the process holding the
    // socket now. Set before the packet source starts; outlives it.
    void setSenders(const SenderRecords* senders) { m_senders.store(senders); }

    // An arriving datagram (a DNS answer): handed to the filters of the UDP
    // socket bound to its destination as data in from its sender. Its
    // verdict does not hold the datagram.
    void deliverInbound(const SockAddr& from, const SockAddr& to, const uint8_t* data, std::size_t length);

    // Listens for the kernel's notices of destroyed sockets (needs
    // CAP_NET_ADMIN): a closed socket's final byte counts are reported and
    // it is detached at once, however short its life. 0 or an errno value.
    int startDestroyNotices();

    // Counts every datagram of the UDP sockets (sock_diag has no counts for
    // them): each scan reads the connection tracker's counters of the UDP
    // flows (ctnetlink; turns on its accounting, net.netfilter.
    // nf_conntrack_acct, until stopFlowCounts() or the end, when it was
    // off) and reports their growth as data out and in of the socket at
    // either end, less what the decisions already reported (a flow's first
    // datagram, the DNS answers). A closed UDP socket is detached at the
    // next scan, after its flows' last counts. Needs CAP_NET_ADMIN: 0 or an
    // errno value.
    int startFlowCounts();
    void stopFlowCounts();

private:
    struct HostSocket;
    struct Observed;
    // A dump of the family's sockets of the protocol in `states` (those on
    // `localPort` only, in host order, when it is not 0), or the one socket
    // of `exact` (an inet_diag_sockid).
    int query(int family, int protocol, std::vector<Observed>* out, uint32_t states = ~0u, const void* exact = nullptr,
              uint16_t localPort = 0);
    void attachNew(HostSocket& socket, const Observed& seen, pid_t pid);
    void update(HostSocket& socket, const Observed& seen);
    void remove(HostSocket& socket);
    // The pid owning a socket inode (0 when none): the owner table, the
    // processes that made the last sockets, a walk of /proc on a miss. Never
    // called with m_mutex held.
    pid_t ownerOf(uint64_t inode);
    // The pid holding a socket inode now (0 when none): the owner table's
    // when it still holds it (`pinned` then gets a pidfd of it, taken before
    // the look), else ownerOf() anew.
    pid_t holderOf(uint64_t inode, vb::UniqueFd* pinned = nullptr);
    std::map<uint64_t, pid_t> ownersOf(const std::vector<uint64_t>& inodes);
    // A walk of every process's descriptors into a new owner table, unless
    // one begun after `walksBefore` has been done meanwhile.
    void walkOwners(uint64_t walksBefore);
    void forgetOwner(uint64_t inode);
    std::shared_ptr<HostSocket> adopt(const Observed& seen, pid_t owner);
    // Fills a socket found by a decision and attaches the filters in the
    // context of `owner` (m_mutex held).
    void attachFound(HostSocket& socket, const Observed& seen, pid_t owner);
    // Fills a socket from what was seen of it and attaches the filters of
    // its kind in the context of `owner` (m_mutex held).
    void attachFilters(HostSocket& socket, const Observed& seen, pid_t owner);
    // The decision callbacks of a packet's socket (connect out, data out).
    int decideOn(HostSocket& socket, int protocol, const SockAddr& remote, std::size_t length);
    // The socket of a packet's flow (`local` this machine's end, `states`
    // those asked for): TCP looked up by the connection's addresses, UDP
    // from a dump, in the family of the addresses and, for IPv4, then of
    // IPv6 (mapped); `pick` chooses among each family's answer. False when
    // it chose none.
    bool findSocket(int protocol, const SockAddr& local, const SockAddr& remote, uint32_t states,
                    const std::function<const Observed*(const std::vector<Observed>&)>& pick, Observed* out);
    // A packet's decision for `sender` on a socket of the moment (one that
    // has closed, or another that may have sent it): logged, then let go.
    int decideGone(int protocol, const SockAddr& local, const SockAddr& remote, std::size_t length, pid_t maker,
                   const SenderRecords::Actor& sender);
    // A packet's decision on its socket `match` (adopted when new) by
    // `callbacks`, for `sender` when the records name it (the socket's maker
    // `maker`), else for the process holding the socket now: the callbacks'
    // answer, or ESRCH when no process is known.
    int decideFound(const Observed& match, const SenderRecords::Actor* sender, pid_t maker, bool inbound,
                    std::size_t length, const std::function<int(HostSocket&)>& callbacks);
    void destroyLoop(int fd);
    struct Flow;
    // The UDP flows of the connection tracker with their counters; false
    // when it cannot be read, or once `ending` is set.
    static bool readFlows(std::vector<Flow>* out, const std::atomic<bool>* ending = nullptr);
    // Whether a flow not counted before has an end that no socket of the
    // dump `seen` nor a known one is bound to.
    bool hasUnknownEnd(const std::vector<Flow>& flows, const std::vector<Observed>& seen);
    // The counters' growth since the last scan, to the sockets of both ends.
    void countFlows(const std::vector<Flow>& flows);

    std::mutex m_mutex;  // the sockets and filters; never held through a walk of /proc
    std::vector<FilterDescriptor> m_filters;
    std::vector<std::tuple<uint32_t, int, int, int>> m_kinds;   // handle, domain, type, protocol
    std::map<uint64_t, std::shared_ptr<HostSocket>> m_sockets;  // by inode
    std::map<uint64_t, uint64_t> m_byCookie;                    // socket cookie -> inode
    // Socket inode -> pid: the last walk and what was learnt since, and the
    // walk before (so an owner is known a while past its process's end).
    // m_ownerLock is held for lookups and swaps only.
    std::mutex m_ownerLock;
    std::map<uint64_t, pid_t> m_owners;
    std::map<uint64_t, pid_t> m_ownersBefore;
    static constexpr std::size_t kOwnersKept = 1 << 16;
    std::mutex m_walkLock;  // one walk of /proc at a time
    std::atomic<uint64_t> m_walksBegun{0};
    static constexpr std::size_t kRecentOwners = 16;
    static constexpr std::size_t kRecentFds = 4;
    struct RecentOwner {
        pid_t pid = 0;
        std::vector<int> fds;  // the descriptors its last new sockets were found at, latest first
    };
    std::vector<RecentOwner> m_recentOwners;  // the owners of the last new sockets, latest first (m_ownerLock)
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    // Set by stop(): the scan under way and the decisions under way end early.
    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_decidedByPackets{false};
    std::atomic<const SenderRecords*> m_senders{nullptr};
    std::atomic<uint64_t> m_dumps{0};  // the scans' dumps begun
    std::thread m_destroyThread;
    std::atomic<int> m_destroyFd{-1};
    std::atomic<bool> m_countFlows{false};
    int m_accountingBefore = -1;  // nf_conntrack_acct before startFlowCounts() set it
    struct Counted {
        uint64_t packets = 0, bytes = 0;
    };
    // Per tracked flow (its id) and end (0 the starting socket, 1 the
    // answering one): the counters already reported, out and in.
    std::map<std::pair<uint32_t, int>, std::pair<Counted, Counted>> m_flowCounts;
};

}  // namespace vb::kern
