#include "platform/kernel/sockdiag.h"

#include "platform/kernel/kern.h"
#include "platform/kernel/senders.h"

#include "platform/system/unique_fd.h"

#include <dirent.h>
#include <libmnl/libmnl.h>
#include <linux/inet_diag.h>
#include <linux/netfilter/nf_conntrack_tcp.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_conntrack.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vb::kern {

namespace {

// TCP states as inet_diag reports them.
enum : uint8_t {
    kTcpEstablished = 1,
    kTcpSynSent = 2,
    kTcpFinWait1 = 4,
    kTcpTimeWait = 6,
    kTcpClose = 7,
    kTcpCloseWait = 8,
    kTcpLastAck = 9,
    kTcpListen = 10,
    kTcpClosing = 11,
};

// How long a TCP socket that a scan no longer lists waits for its destroy
// notice before it goes with the counts it was last seen with.
constexpr std::chrono::milliseconds kDestroyNoticeWait{1000};

int macFamily(int family) { return family == AF_INET ? kAfInet : kAfInet6; }

SockAddr endpoint(int family, const uint32_t* address, uint16_t portNetworkOrder) {
    const uint16_t port = ntohs(portNetworkOrder);
    return family == AF_INET ? SockAddr::ipv4(reinterpret_cast<const uint8_t*>(address), port)
                             : SockAddr::ipv6(reinterpret_cast<const uint8_t*>(address), port);
}

// NLMSG_OK, without the macro's comparison of the unsigned message length with
// the signed bytes left (which clang warns about).
bool messageFits(const nlmsghdr* header, int left) {
    return left >= int(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
           header->nlmsg_len <= unsigned(left);
}

bool isZero(const SockAddr& address) {
    const int size = address.family() == kAfInet ? 4 : 16;
    return std::all_of(address.address(), address.address() + size, [](uint8_t b) { return b == 0; });
}

// Whether a socket's address is the packet's: the same, or the IPv4 address
// of the packet as an IPv6 socket sees it (::ffff:a.b.c.d), or, for a socket
// bound to no address (`wildcard`), any address with the same port.
bool sameEndpoint(const SockAddr& socket, const SockAddr& packet, bool wildcard) {
    if (socket.port() != packet.port()) return false;
    if (wildcard && isZero(socket)) return true;
    if (socket.family() == packet.family())
        return std::memcmp(socket.address(), packet.address(), socket.family() == kAfInet ? 4 : 16) == 0;
    if (socket.family() == kAfInet6 && packet.family() == kAfInet) {
        static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        return std::memcmp(socket.address(), mapped, 12) == 0 &&
               std::memcmp(socket.address() + 12, packet.address(), 4) == 0;
    }
    return false;
}

// The TCP byte counts of a socket's message (INET_DIAG_INFO): false when it
// has none.
bool readCounts(const nlmsghdr* header, const inet_diag_msg* diag, uint64_t* in, uint64_t* out) {
    bool found = false;
    // Walked by hand: the rtnetlink macros cast the attributes' constness away.
    const auto* bytes = reinterpret_cast<const unsigned char*>(diag + 1);
    size_t left = header->nlmsg_len - NLMSG_LENGTH(sizeof *diag);
    const size_t headerSize = RTA_LENGTH(0);
    for (;;) {
        if (left < sizeof(rtattr)) break;
        rtattr attribute{};
        std::memcpy(&attribute, bytes, sizeof attribute);
        if (attribute.rta_len < headerSize || attribute.rta_len > left) break;
        const unsigned char* payload = bytes + headerSize;
        const size_t payloadSize = attribute.rta_len - headerSize;
        const size_t step = std::min<size_t>(RTA_ALIGN(attribute.rta_len), left);
        bytes += step;
        left -= step;
        if (attribute.rta_type != INET_DIAG_INFO) continue;
        tcp_info info{};
        std::memcpy(&info, payload, std::min<size_t>(payloadSize, sizeof info));
        // The peer's FIN takes a number of the sequence, which the kernel
        // counts as a byte received: it is in once the connection is past
        // it. A closed connection's (see peerSentFin) is taken off by the
        // destroy notice.
        const bool finIn = info.tcpi_state == kTcpCloseWait || info.tcpi_state == kTcpLastAck ||
                           info.tcpi_state == kTcpClosing || info.tcpi_state == kTcpTimeWait;
        *in = info.tcpi_bytes_received - (finIn && info.tcpi_bytes_received > 0 ? 1 : 0);
        // Data sent once (acked counts the SYN and FIN as well).
        *out = info.tcpi_bytes_sent - std::min(info.tcpi_bytes_sent, info.tcpi_bytes_retrans);
        found = true;
    }
    return found;
}

// Whether the connection tracker saw the peer of a closed TCP connection
// send its FIN (both ends' FINs, or the peer's first); false also when it
// holds no such connection.
bool peerSentFin(int family, const inet_diag_sockid& id);

// The socket inode a descriptor link names ("socket:[<inode>]"), 0 for
// anything else.
uint64_t socketInode(const char* target, ssize_t length) {
    if (length <= 8 || std::strncmp(target, "socket:[", 8) != 0) return 0;
    return std::strtoull(target + 8, nullptr, 10);
}

// The sock_diag id of a TCP connection, for a lookup of its socket in
// `family` (an IPv4 connection of an IPv6 socket has mapped addresses).
inet_diag_sockid connectionId(int family, const SockAddr& local, const SockAddr& remote) {
    inet_diag_sockid id{};
    id.idiag_sport = htons(local.port());
    id.idiag_dport = htons(remote.port());
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (family == AF_INET || local.family() == kAfInet6) {
        std::memcpy(id.idiag_src, local.address(), family == AF_INET ? 4 : 16);
        std::memcpy(id.idiag_dst, remote.address(), family == AF_INET ? 4 : 16);
    } else {
        auto* src = reinterpret_cast<uint8_t*>(id.idiag_src);
        auto* dst = reinterpret_cast<uint8_t*>(id.idiag_dst);
        src[10] = src[11] = dst[10] = dst[11] = 0xff;
        std::memcpy(src + 12, local.address(), 4);
        std::memcpy(dst + 12, remote.address(), 4);
    }
    return id;
}

// Whether descriptor `fd` of `pid` is the socket `inode`.
bool holdsAt(pid_t pid, int fd, uint64_t inode) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/fd/%d", pid, fd);
    char target[64];
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    return socketInode(target, n) == inode;
}

// The socket inodes of one process's descriptors into `owners`; false when
// the process is gone. With `replace` an inode already there takes this pid;
// otherwise the first owner seen keeps it. `at`, when given, gets the
// descriptor of the socket `wanted`. Cut short once `ending` is set.
bool socketsOf(pid_t pid, std::map<uint64_t, pid_t>* owners, bool replace = true, uint64_t wanted = 0,
               int* at = nullptr, const std::atomic<bool>* ending = nullptr) {
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "/proc/%d/fd", pid);
    DIR* fds = ::opendir(fdPath);
    if (!fds) return false;
    while (const dirent* fd = ::readdir(fds)) {
        if (ending && ending->load()) break;  // a host that ends looks no further
        if (fd->d_name[0] == '.') continue;
        char target[64];
        const ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        const uint64_t inode = socketInode(target, n);
        if (inode == 0) continue;
        if (at && inode == wanted) *at = std::atoi(fd->d_name);
        if (replace)
            (*owners)[inode] = pid;
        else
            owners->emplace(inode, pid);
    }
    ::closedir(fds);
    return true;
}

// Whether `pid` holds the socket `inode` now (at any descriptor); false once
// `ending` is set.
bool holds(pid_t pid, uint64_t inode, const std::atomic<bool>* ending = nullptr) {
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "/proc/%d/fd", pid);
    DIR* fds = ::opendir(fdPath);
    if (!fds) return false;
    bool found = false;
    while (const dirent* fd = ::readdir(fds)) {
        if (ending && ending->load()) break;
        if (fd->d_name[0] == '.') continue;
        char target[64];
        const ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if ((found = socketInode(target, n) == inode)) break;
    }
    ::closedir(fds);
    return found;
}

// The executable of `pid`, which holds the socket `inode`: "" when it does
// not, or when it ends before the path is read (its pid may stand for
// another program by then, one that holds nothing of the socket's). The
// pidfd pins the process that the holding and the ending are checked of.
std::string holderExecutable(pid_t pid, uint64_t inode, const std::atomic<bool>& ending, UniqueFd pinned = {}) {
    // A pidfd taken before the holding was checked needs no second look.
    const bool checked = bool(pinned);
    const UniqueFd process = checked ? std::move(pinned) : UniqueFd(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process || (!checked && !holds(pid, inode, &ending))) return {};
    std::string path = processes().executablePath(pid, 4096);
    pollfd ended{process.get(), POLLIN, 0};
    if (::poll(&ended, 1, 0) != 0) return {};
    return path;
}

// Socket inode -> pid, from the descriptors under /proc; cut short (what
// was found so far) once `ending` is set.
std::map<uint64_t, pid_t> socketOwners(const std::atomic<bool>& ending) {
    std::map<uint64_t, pid_t> owners;
    DIR* proc = ::opendir("/proc");
    if (!proc) return owners;
    while (const dirent* entry = ::readdir(proc)) {
        if (ending.load()) break;
        const pid_t pid = pid_t(std::atol(entry->d_name));
        if (pid > 0) socketsOf(pid, &owners, false, 0, nullptr, &ending);
    }
    ::closedir(proc);
    return owners;
}

}  // namespace

struct SockDiagHost::Observed {
    uint64_t inode = 0;
    uint64_t cookie = 0;
    int family = 0;
    int protocol = 0;
    uint8_t state = 0;
    uid_t uid = 0;
    SockAddr local;
    SockAddr remote;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
};

struct SockDiagHost::HostSocket : public Socket {
    uint64_t inode = 0;
    uint64_t cookie = 0;
    int busy = 0;         // callbacks of a packet's decision running (under m_mutex)
    bool closed = false;  // UDP: destroyed, detached once its last counts are read
    int goneScans = 0;    // UDP: counting scans since it was seen gone
    // A decision's socket: the last dump begun before it was found. A scan
    // whose dump began later judges whether it is gone.
    uint64_t foundAfter = 0;
    // TCP: when a scan first missed it. Its destroy notice carries the last
    // counts and may come after a scan no longer lists it.
    std::chrono::steady_clock::time_point goneSince{};
    bool counted = false;  // UDP: a flow of it was in the last counting scan
    // UDP: datagrams the decisions reported, which the flow counts hold too.
    uint64_t decidedOutPackets = 0, decidedOutBytes = 0, decidedInPackets = 0, decidedInBytes = 0;
    int family = 0;  // the Mac's number
    int sockType = 0;
    int proto = 0;
    SockAddr local;
    uint8_t state = 0;
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    std::vector<std::pair<FilterDescriptor, void*>> attached;

    uint64_t id() const override { return inode; }
    int domain() const override { return family; }
    int type() const override { return sockType; }
    int protocol() const override { return proto; }
    bool localAddress(SockAddr* out) const override {
        if (local.length() == 0) return false;
        *out = local;
        return true;
    }
};

// A flow of the connection tracker, with its counters.
struct SockDiagHost::Flow {
    uint32_t id = 0;
    int family = 0;                // the Mac's number
    SockAddr source, destination;  // of the flow's first datagram
    uint64_t packets[2] = {0, 0};  // from the source, from the destination
    uint64_t bytes[2] = {0, 0};    // of the IP packets
};

SockDiagHost::SockDiagHost() = default;

SockDiagHost::~SockDiagHost() {
    stop();
    stopFlowCounts();
    if (const int fd = m_destroyFd.exchange(-1); fd >= 0) {
        if (m_destroyThread.joinable()) m_destroyThread.join();  // it looks at least every 200 ms
        ::close(fd);
    }
    std::lock_guard guard(m_mutex);
    for (auto& [inode, socket] : m_sockets) remove(*socket);
    m_sockets.clear();
}

int SockDiagHost::registerFilter(const FilterDescriptor& filter, int domain, int type, int protocol) {
    if (!filter.callbacks) return EINVAL;
    const bool known = (domain == kAfInet || domain == kAfInet6) && ((type == kSockStream && protocol == kProtoTcp) ||
                                                                     (type == kSockDgram && protocol == kProtoUdp));
    if (!known) return ENOENT;
    std::lock_guard guard(m_mutex);
    for (const auto& registered : m_filters)
        if (registered.handle == filter.handle) return EEXIST;
    m_filters.push_back(filter);
    m_kinds.emplace_back(filter.handle, domain, type, protocol);
    return 0;
}

int SockDiagHost::unregisterFilter(uint32_t handle) {
    std::unique_lock guard(m_mutex);
    const auto found =
        std::find_if(m_filters.begin(), m_filters.end(), [&](const FilterDescriptor& f) { return f.handle == handle; });
    if (found == m_filters.end()) return ENOENT;
    SocketFilter* callbacks = found->callbacks;
    m_filters.erase(found);
    std::erase_if(m_kinds, [&](const auto& kind) { return std::get<0>(kind) == handle; });
    for (auto& [inode, socket] : m_sockets) {
        auto& list = socket->attached;
        for (auto it = list.begin(); it != list.end();) {
            if (it->first.handle == handle) {
                callbacks->detach(it->second, *socket);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    guard.unlock();
    callbacks->unregistered(handle);
    return 0;
}

int SockDiagHost::query(int family, int protocol, std::vector<Observed>* out, uint32_t states, const void* exact,
                        uint16_t localPort) {
    // A lookup of one socket (a new connection's, on the packet's thread)
    // goes through a netlink socket that the thread keeps; a dump through
    // one of its own.
    thread_local UniqueFd kept;
    thread_local uint32_t sequence = 0;
    UniqueFd ownSocket;
    UniqueFd& socket = exact ? kept : ownSocket;
    if (!socket) socket.reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket) return errno;
    const int fd = socket.get();
    alignas(nlmsghdr) unsigned char question[MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(inet_diag_req_v2)) + MNL_ATTR_HDRLEN +
                                             2 * sizeof(inet_diag_bc_op)] = {};
    nlmsghdr* message = mnl_nlmsg_put_header(question);
    message->nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message->nlmsg_flags = exact ? NLM_F_REQUEST : NLM_F_REQUEST | NLM_F_DUMP;
    message->nlmsg_seq = ++sequence;
    auto* request = static_cast<inet_diag_req_v2*>(mnl_nlmsg_put_extra_header(message, sizeof(inet_diag_req_v2)));
    if (exact) std::memcpy(&request->id, exact, sizeof request->id);
    request->sdiag_family = uint8_t(family);
    request->sdiag_protocol = uint8_t(protocol);
    request->idiag_states = states;
    request->idiag_ext = 1 << (INET_DIAG_INFO - 1);
    if (!exact && localPort != 0) {
        // The kernel answers only the sockets on that local port: a dump
        // for one datagram walks no other socket's record out to here.
        // "Local port equal, else no": the second step carries the port,
        // a jump past the end refuses.
        const inet_diag_bc_op onPort[2] = {{INET_DIAG_BC_S_EQ, sizeof onPort, sizeof onPort + 4}, {0, 0, localPort}};
        mnl_attr_put(message, INET_DIAG_REQ_BYTECODE, sizeof onPort, onPort);
    }
    sockaddr_nl kernelAddress{};
    kernelAddress.nl_family = AF_NETLINK;
    if (::sendto(fd, message, message->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernelAddress),
                 sizeof kernelAddress) < 0) {
        const int error = errno;
        socket.reset();
        return error;
    }
    thread_local std::vector<uint8_t> buffer(64 * 1024);
    int result = 0;
    for (bool done = false; !done;) {
        // A host that ends reads no further (a dump of a busy machine's
        // sockets takes a while); the rest of the answer goes with the socket.
        if (m_ending.load()) {
            socket.reset();
            return ECANCELED;
        }
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            result = got < 0 ? errno : EIO;
            // What the kept socket may still carry of this answer would be
            // taken for the next one.
            socket.reset();
            break;
        }
        int left = int(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); messageFits(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != message->nlmsg_seq) continue;  // left over from an earlier question
            if (header->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (exact && header->nlmsg_type != NLMSG_ERROR) done = true;  // one answer, no end marker
            if (header->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                result = error->error ? -error->error : 0;
                done = true;
                break;
            }
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            Observed seen;
            seen.inode = diag->idiag_inode;
            seen.cookie = uint64_t(diag->id.idiag_cookie[0]) | uint64_t(diag->id.idiag_cookie[1]) << 32;
            seen.family = diag->idiag_family;
            seen.protocol = protocol;
            seen.state = diag->idiag_state;
            seen.uid = diag->idiag_uid;
            seen.local = endpoint(family, diag->id.idiag_src, diag->id.idiag_sport);
            seen.remote = endpoint(family, diag->id.idiag_dst, diag->id.idiag_dport);
            readCounts(header, diag, &seen.bytesIn, &seen.bytesOut);
            if (seen.inode != 0) out->push_back(seen);
        }
    }
    return result;
}

int SockDiagHost::scan() {
    // A socket that a decision finds from here on may be newer than the
    // dump: its absence from it is no sign that it has closed.
    const uint64_t dump = ++m_dumps;
    std::vector<Observed> seen;
    int result = 0;
    for (const int family : {AF_INET, AF_INET6}) {
        const int error = query(family, IPPROTO_TCP, &seen);
        if (error != 0) result = error;
        query(family, IPPROTO_UDP, &seen);  // needs the host's udp_diag; absent is no failure
    }
    std::vector<Flow> flows;
    const bool counting = !m_ending.load() && m_countFlows.load() && readFlows(&flows, &m_ending);
    // A socket bound after the dump may have sent and received by the time
    // the tracker is read: a new flow with an end of no socket known has
    // the UDP sockets dumped again, so that its datagrams reach a socket
    // that was there rather than being taken as reported.
    if (counting && hasUnknownEnd(flows, seen)) {
        std::vector<Observed> again;
        for (const int family : {AF_INET, AF_INET6}) query(family, IPPROTO_UDP, &again);
        std::unordered_set<uint64_t> dumped;
        for (const Observed& o : seen) dumped.insert(o.inode);
        for (const Observed& socket : again)
            if (dumped.insert(socket.inode).second) seen.push_back(socket);
    }
    const bool packetsDecide = m_decidedByPackets.load();
    // The packet source decides these at their first packet.
    auto leftToPackets = [&](const Observed& socket) {
        const bool peered = !isZero(socket.remote) && socket.remote.port() != 0;
        return packetsDecide && ((socket.protocol == IPPROTO_TCP && socket.state == kTcpSynSent) ||
                                 (socket.protocol == IPPROTO_UDP && peered));
    };
    // The owners of the new sockets are found without the lock that the
    // decisions take: a walk of /proc may take a while.
    std::vector<uint64_t> fresh;
    {
        std::lock_guard guard(m_mutex);
        for (const Observed& socket : seen)
            if (!m_sockets.count(socket.inode) && !leftToPackets(socket)) fresh.push_back(socket.inode);
    }
    // A host that ends leaves the rest of its last scan.
    if (m_ending.load()) return result;
    const std::map<uint64_t, pid_t> owners = ownersOf(fresh);
    if (m_ending.load()) return result;
    std::lock_guard guard(m_mutex);
    std::map<uint64_t, bool> present;
    for (const Observed& socket : seen) {
        if (m_ending.load()) return result;
        present[socket.inode] = true;
        auto found = m_sockets.find(socket.inode);
        if (found == m_sockets.end()) {
            if (leftToPackets(socket)) continue;
            auto made = std::make_shared<HostSocket>();
            m_sockets.emplace(socket.inode, made);
            if (socket.cookie) m_byCookie[socket.cookie] = socket.inode;
            const auto owner = owners.find(socket.inode);
            attachNew(*made, socket, owner == owners.end() ? 0 : owner->second);
        } else {
            update(*found->second, socket);
        }
    }
    if (m_ending.load()) return result;
    if (counting) {
        for (auto& [inode, socket] : m_sockets) socket->counted = false;
        countFlows(flows);
    }
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
        if (m_ending.load()) break;
        // A socket whose packet is being decided stays until its callbacks
        // have returned. A UDP socket's last counts are read first (the
        // tracker's counts are read after the sockets, so they hold every
        // datagram of a socket gone from them): it stays until a counting
        // scan found one of its flows (a dump of the tracker may miss an
        // entry that changes meanwhile), three scans at most. One that a
        // decision found after the dump began is not missing from it.
        HostSocket& socket = *it->second;
        const bool gone = !present.count(it->first) && socket.foundAfter < dump;
        bool waiting = false;
        if (gone && socket.proto == kProtoUdp && m_countFlows.load())
            waiting = !counting || (!socket.counted && ++socket.goneScans < 3);
        if (gone && socket.proto == kProtoTcp && m_destroyFd.load() >= 0) {
            // Closing takes a socket off the tables the dump reads before
            // the kernel sends its notice: it waits a while for it.
            const auto now = std::chrono::steady_clock::now();
            if (socket.goneSince == std::chrono::steady_clock::time_point{}) socket.goneSince = now;
            waiting = now - socket.goneSince < kDestroyNoticeWait;
        } else if (!gone) {
            socket.goneSince = {};
            socket.goneScans = 0;
        }
        if (!gone || socket.busy > 0 || waiting) {
            ++it;
            continue;
        }
        remove(*it->second);
        m_byCookie.erase(it->second->cookie);
        forgetOwner(it->first);
        it = m_sockets.erase(it);
    }
    return result;
}

pid_t SockDiagHost::holderOf(uint64_t inode, UniqueFd* pinned) {
    pid_t known = 0;
    {
        std::lock_guard guard(m_ownerLock);
        for (const auto* table : {&m_owners, &m_ownersBefore})
            if (const auto found = table->find(inode); found != table->end() && !known) known = found->second;
    }
    if (known > 0) {
        UniqueFd process(int(::syscall(SYS_pidfd_open, known, 0)));
        if (process && holds(known, inode, &m_ending)) {
            if (pinned) *pinned = std::move(process);
            return known;
        }
    }
    // Its owner has let it go (ended, or passed it on), and the pid may be
    // another process's by now: looked for again.
    forgetOwner(inode);
    return ownerOf(inode);
}

pid_t SockDiagHost::ownerOf(uint64_t inode) {
    const auto owners = ownersOf({inode});
    const auto found = owners.find(inode);
    return found == owners.end() ? 0 : found->second;
}

std::map<uint64_t, pid_t> SockDiagHost::ownersOf(const std::vector<uint64_t>& inodes) {
    std::map<uint64_t, pid_t> found;
    if (inodes.empty()) return found;
    // A walk begun from here on sees every socket asked for that is still open.
    const uint64_t walksBefore = m_walksBegun.load();
    std::vector<uint64_t> missing;
    std::vector<RecentOwner> recent;
    auto lookUp = [&](std::vector<uint64_t>& wanted) {
        std::erase_if(wanted, [&](uint64_t inode) {
            for (const auto* table : {&m_owners, &m_ownersBefore})
                if (const auto known = table->find(inode); known != table->end()) {
                    found[inode] = known->second;
                    return true;
                }
            return false;
        });
    };
    {
        std::lock_guard guard(m_ownerLock);
        missing = inodes;
        lookUp(missing);
        if (missing.empty()) return found;
        recent = m_recentOwners;
    }
    // A new socket is most likely one of the processes that made the last
    // ones, and a program that closes a socket and makes the next gets the
    // same descriptor number again: those descriptors are looked at first
    // (for a few sockets), then the whole descriptor tables of those
    // processes, once each, the whole of /proc only when none holds them.
    std::vector<std::pair<pid_t, int>> hits;  // owner, descriptor
    if (missing.size() <= kRecentFds)
        std::erase_if(missing, [&](uint64_t inode) {
            for (const RecentOwner& owner : recent)
                for (const int fd : owner.fds)
                    if (holdsAt(owner.pid, fd, inode)) {
                        found[inode] = owner.pid;
                        hits.emplace_back(owner.pid, fd);
                        return true;
                    }
            return false;
        });
    std::map<uint64_t, pid_t> learnt;
    std::vector<pid_t> ended;
    for (const RecentOwner& owner : recent) {
        if (missing.empty()) break;
        int at = -1;
        if (!socketsOf(owner.pid, &learnt, true, missing.size() == 1 ? missing.front() : 0, &at, &m_ending)) {
            ended.push_back(owner.pid);
            continue;
        }
        std::erase_if(missing, [&](uint64_t inode) {
            const auto known = learnt.find(inode);
            if (known == learnt.end()) return false;
            found[inode] = known->second;
            hits.emplace_back(known->second, at);
            return true;
        });
    }
    if (!missing.empty()) {
        walkOwners(walksBefore);
        const std::vector<uint64_t> walkedFor = missing;
        std::lock_guard guard(m_ownerLock);
        lookUp(missing);
        for (const uint64_t inode : walkedFor)
            if (const auto known = found.find(inode); known != found.end()) hits.emplace_back(known->second, -1);
    }
    std::lock_guard guard(m_ownerLock);
    // Kept past the end of the process: a decision of a socket its program
    // has just left still finds the program.
    if (m_owners.size() > kOwnersKept) m_ownersBefore = std::exchange(m_owners, {});
    for (const auto& [inode, pid] : learnt) m_owners[inode] = pid;
    for (const auto& [inode, pid] : found) m_owners.emplace(inode, pid);
    for (const pid_t pid : ended) std::erase_if(m_recentOwners, [&](const RecentOwner& r) { return r.pid == pid; });
    for (const auto& hit : hits) {
        const pid_t pid = hit.first;  // named, not bound: a lambda below takes it
        const int fd = hit.second;
        RecentOwner entry{pid, {}};
        if (const auto was = std::find_if(m_recentOwners.begin(), m_recentOwners.end(),
                                          [&](const RecentOwner& r) { return r.pid == pid; });
            was != m_recentOwners.end()) {
            entry = std::move(*was);
            m_recentOwners.erase(was);
        }
        if (fd >= 0) {
            std::erase(entry.fds, fd);
            entry.fds.insert(entry.fds.begin(), fd);
            if (entry.fds.size() > kRecentFds) entry.fds.pop_back();
        }
        m_recentOwners.insert(m_recentOwners.begin(), std::move(entry));
        if (m_recentOwners.size() > kRecentOwners) m_recentOwners.pop_back();
    }
    return found;
}

void SockDiagHost::walkOwners(uint64_t walksBefore) {
    // One walk at a time; one begun after the caller missed serves it too.
    std::lock_guard walking(m_walkLock);
    if (m_walksBegun.load() > walksBefore) return;
    ++m_walksBegun;
    std::map<uint64_t, pid_t> walked = socketOwners(m_ending);
    std::lock_guard guard(m_ownerLock);
    m_ownersBefore = std::exchange(m_owners, std::move(walked));
}

void SockDiagHost::forgetOwner(uint64_t inode) {
    std::lock_guard guard(m_ownerLock);
    m_owners.erase(inode);
    m_ownersBefore.erase(inode);
}

void SockDiagHost::attachNew(HostSocket& socket, const Observed& seen, pid_t pid) {
    attachFilters(socket, seen, pid);
    // What happened before the first sight of the socket, in the order it
    // happened. Refusals cannot be enforced here and are left to the logs.
    const bool listening = seen.protocol == IPPROTO_TCP && seen.state == kTcpListen;
    const bool peered = !isZero(seen.remote) && seen.remote.port() != 0;
    bool accepted = false;
    if (peered && seen.protocol == IPPROTO_TCP) {
        for (const auto& [inode, other] : m_sockets)
            if (other->state == kTcpListen && other->local.port() == seen.local.port()) accepted = true;
    }
    for (auto& [filter, cookie] : socket.attached) {
        SocketFilter& callbacks = *filter.callbacks;
        if (!isZero(seen.local) || seen.local.port() != 0) callbacks.bind(cookie, socket, seen.local);
        if (listening) callbacks.listen(cookie, socket);
        if (peered) {
            if (accepted)
                callbacks.connectIn(cookie, socket, seen.remote);
            else
                callbacks.connectOut(cookie, socket, seen.remote);
            if (seen.protocol == IPPROTO_TCP && seen.state != kTcpSynSent)
                callbacks.notify(cookie, socket, SocketEvent::Connected);
        }
    }
    update(socket, seen);
}

void SockDiagHost::update(HostSocket& socket, const Observed& seen) {
    const uint64_t in = seen.bytesIn > socket.bytesIn ? seen.bytesIn - socket.bytesIn : 0;
    const uint64_t out = seen.bytesOut > socket.bytesOut ? seen.bytesOut - socket.bytesOut : 0;
    const uint8_t before = socket.state;
    socket.bytesIn = std::max(socket.bytesIn, seen.bytesIn);
    socket.bytesOut = std::max(socket.bytesOut, seen.bytesOut);
    socket.state = seen.state;
    for (auto& [filter, cookie] : socket.attached) {
        SocketFilter& callbacks = *filter.callbacks;
        if (before == kTcpSynSent && seen.state == kTcpEstablished)
            callbacks.notify(cookie, socket, SocketEvent::Connected);
        if (before == kTcpEstablished && seen.state >= kTcpFinWait1 && seen.state <= kTcpCloseWait &&
            seen.state != kTcpClose)
            callbacks.notify(cookie, socket, SocketEvent::Disconnecting);
        if (out > 0) callbacks.dataOut(cookie, socket, nullptr, Packet{nullptr, 0, std::size_t(out)});
        if (in > 0) callbacks.dataIn(cookie, socket, nullptr, Packet{nullptr, 0, std::size_t(in)});
    }
}

void SockDiagHost::remove(HostSocket& socket) {
    for (auto& [filter, cookie] : socket.attached) {
        filter.callbacks->notify(cookie, socket, SocketEvent::Disconnected);
        filter.callbacks->detach(cookie, socket);
    }
    socket.attached.clear();
}

std::shared_ptr<SockDiagHost::HostSocket> SockDiagHost::adopt(const Observed& seen, pid_t owner) {
    if (const auto found = m_sockets.find(seen.inode); found != m_sockets.end()) return found->second;
    auto socket = std::make_shared<HostSocket>();
    m_sockets.emplace(seen.inode, socket);
    if (seen.cookie) m_byCookie[seen.cookie] = seen.inode;
    socket->foundAfter = m_dumps.load();
    attachFound(*socket, seen, owner);
    return socket;
}

void SockDiagHost::attachFound(HostSocket& socket, const Observed& seen, pid_t owner) {
    attachFilters(socket, seen, owner);
    for (auto& [filter, cookie] : socket.attached)
        if (!isZero(seen.local) || seen.local.port() != 0) filter.callbacks->bind(cookie, socket, seen.local);
}

void SockDiagHost::attachFilters(HostSocket& socket, const Observed& seen, pid_t owner) {
    socket.inode = seen.inode;
    socket.cookie = seen.cookie;
    socket.family = macFamily(seen.family);
    socket.sockType = seen.protocol == IPPROTO_TCP ? kSockStream : kSockDgram;
    socket.proto = seen.protocol == IPPROTO_TCP ? kProtoTcp : kProtoUdp;
    socket.local = seen.local;
    socket.state = seen.state;
    const SocketContext context{owner, seen.uid};
    for (const auto& [kindHandle, domain, type, protocol] : m_kinds) {
        if (domain != socket.family || type != socket.sockType || protocol != socket.proto) continue;
        // A structured binding is named in the lambda through a plain copy:
        // clang 14 refuses capturing the binding itself.
        const auto handle = kindHandle;
        const auto filter = std::find_if(m_filters.begin(), m_filters.end(),
                                         [&](const FilterDescriptor& f) { return f.handle == handle; });
        void* cookie = nullptr;
        if (filter == m_filters.end() || filter->callbacks->attach(&cookie, socket, context) != 0) continue;
        socket.attached.emplace_back(*filter, cookie);
    }
}

int SockDiagHost::decideOn(HostSocket& socket, int protocol, const SockAddr& remote, std::size_t length) {
    // A socket that no filter of its kind took (no room) is not let
    // through undecided.
    int result = 0;
    if (socket.attached.empty()) {
        std::lock_guard guard(m_mutex);
        for (const auto& [handle, domain, type, kind] : m_kinds)
            if (domain == socket.family && type == socket.sockType && kind == socket.proto) result = ENOBUFS;
    }
    for (auto& [filter, cookie] : socket.attached) {
        SocketFilter& callbacks = *filter.callbacks;
        int answer = 0;
        if (protocol == kProtoTcp) {
            callbacks.notify(cookie, socket, SocketEvent::Connecting);
            answer = callbacks.connectOut(cookie, socket, remote);
        } else {
            answer = callbacks.dataOut(cookie, socket, &remote, Packet{nullptr, 0, length});
        }
        if (answer != 0) result = answer;
    }
    return result;
}

bool SockDiagHost::findSocket(int protocol, const SockAddr& local, const SockAddr& remote, uint32_t states,
                              const std::function<const Observed*(const std::vector<Observed>&)>& pick, Observed* out) {
    std::vector<Observed> seen;
    // An IPv4 flow may be an IPv6 socket's (a mapped address).
    const std::vector<int> families =
        local.family() == kAfInet ? std::vector<int>{AF_INET, AF_INET6} : std::vector<int>{AF_INET6};
    for (const int family : families) {
        seen.clear();
        if (protocol == kProtoTcp) {
            // Looked up by the connection's addresses (a dump would walk
            // every TCP socket of the machine).
            const inet_diag_sockid id = connectionId(family, local, remote);
            query(family, IPPROTO_TCP, &seen, states, &id);
        } else {
            query(family, IPPROTO_UDP, &seen, states, nullptr, local.port());
        }
        if (const Observed* found = pick(seen)) {
            *out = *found;
            return true;
        }
    }
    return false;
}

int SockDiagHost::decideOutbound(int protocol, const SockAddr& local, const SockAddr& remote, std::size_t length,
                                 uint64_t heldSince) {
    Observed found;
    const bool udp = protocol == kProtoUdp;
    // Every UDP socket that may have sent it: with SO_REUSEADDR more than
    // one program's socket can stand on the same port.
    std::vector<Observed> others;
    const Observed* match =
        findSocket(
            protocol, local, remote, udp ? ~0u : 1u << kTcpSynSent,
            [&](const std::vector<Observed>& seen) -> const Observed* {
                const Observed* first = nullptr;
                for (const Observed& candidate : seen) {
                    if (!sameEndpoint(candidate.local, local, udp) ||
                        !(udp ? isZero(candidate.remote) || sameEndpoint(candidate.remote, remote, false)
                              : sameEndpoint(candidate.remote, remote, false)))
                        continue;
                    if (!first)
                        first = &candidate;
                    else if (udp)
                        others.push_back(candidate);
                    if (!udp) break;
                }
                return first;
            },
            &found)
            ? &found
            : nullptr;
    // A host that ends decides nothing more.
    if (m_ending.load()) return ENOENT;
    // The decision is for the process that sent the packet, as the kernel
    // recorded it when it connected or sent (a socket that has closed since
    // is found through the flow's record); without a record, for the one
    // holding the socket now (decideFound).
    const SenderRecords* senders = m_senders.load();
    SenderRecords::Actor maker, sender;
    bool recorded = false;
    int result = ENOENT;
    if (senders && senders->running()) {
        // The flow's own sender first: another process may have sent on
        // the same socket since.
        SenderRecords::Actor socketMaker, socketSender;
        const bool bySocket = match && senders->bySocket(match->cookie, &socketMaker, &socketSender);
        recorded = senders->byFlow(protocol, local, remote, match ? match->cookie : 0, &maker, &sender) &&
                   !sender.path.empty();
        if (bySocket) {
            maker = socketMaker;
            if (!recorded) sender = socketSender;
            recorded = !sender.path.empty();
        }
        if (recorded && !match) result = decideGone(protocol, local, remote, length, maker.pid, sender);
    }
    if (match)
        result = decideFound(*match, recorded ? &sender : nullptr, maker.pid, false, length,
                             [&](HostSocket& socket) { return decideOn(socket, protocol, remote, length); });
    if (!udp || result != 0 || !senders || !senders->running()) return result;
    // A datagram names no socket: one that another program's socket on the
    // same port may have sent is decided for that program too, and passes
    // only when every one of them may send it. Those are the other sockets
    // on the port, and those closed on it since the packet may have been
    // held (the port may have gone to another socket while it waited).
    std::vector<SenderRecords::Actor> candidates;
    for (const Observed& other : others) {
        SenderRecords::Actor otherMaker, otherSender;
        if (!senders->bySocket(other.cookie, &otherMaker, &otherSender) || otherSender.path.empty()) {
            // Made before the records began: the process holding it.
            otherSender.pid = holderOf(other.inode);
            if (otherSender.pid > 0) otherSender.path = holderExecutable(otherSender.pid, other.inode, m_ending);
            if (otherSender.path.empty()) return ESRCH;
        }
        candidates.push_back(std::move(otherSender));
    }
    for (SenderRecords::Actor& closed : senders->closedOn(local.port(), heldSince)) {
        if (closed.path.empty()) return ESRCH;
        candidates.push_back(std::move(closed));
    }
    std::vector<std::pair<pid_t, std::string>> decided{{sender.pid, sender.path}};
    for (const SenderRecords::Actor& candidate : candidates) {
        if (std::find(decided.begin(), decided.end(), std::pair(candidate.pid, candidate.path)) != decided.end())
            continue;
        decided.emplace_back(candidate.pid, candidate.path);
        if (const int answer = decideGone(protocol, local, remote, length, candidate.pid, candidate); answer != 0)
            return answer;
    }
    return 0;
}

int SockDiagHost::decideGone(int protocol, const SockAddr& local, const SockAddr& remote, std::size_t length,
                             pid_t maker, const SenderRecords::Actor& sender) {
    Observed gone;
    gone.family = local.family() == kAfInet ? AF_INET : AF_INET6;
    gone.protocol = protocol == kProtoUdp ? IPPROTO_UDP : IPPROTO_TCP;
    gone.local = local;
    gone.remote = remote;
    HostSocket socket;
    {
        std::lock_guard guard(m_mutex);
        attachFound(socket, gone, maker);
    }
    const CallerProcess caller{sender.pid, sender.path};
    const ScopedCaller acting(&caller);
    const int result = decideOn(socket, protocol, remote, length);
    std::lock_guard guard(m_mutex);
    remove(socket);
    return result;
}

int SockDiagHost::decideFound(const Observed& match, const SenderRecords::Actor* sender, pid_t maker, bool inbound,
                              std::size_t length, const std::function<int(HostSocket&)>& callbacks) {
    std::shared_ptr<HostSocket> socket;
    {
        std::lock_guard guard(m_mutex);
        if (const auto known = m_sockets.find(match.inode); known != m_sockets.end()) socket = known->second;
        if (socket) ++socket->busy;
    }
    // Without a record, the process holding the socket now, found without
    // the lock the other decisions take. One that has ended before its
    // executable was read is no better known than none.
    CallerProcess caller;
    if (sender) {
        caller = {sender->pid, sender->path};
    } else {
        UniqueFd pinned;
        caller.pid = socket ? holderOf(match.inode, &pinned) : ownerOf(match.inode);
        if (caller.pid > 0 && !m_ending.load())
            caller.path = holderExecutable(caller.pid, match.inode, m_ending, std::move(pinned));
    }
    if (m_ending.load()) {
        std::lock_guard guard(m_mutex);
        if (socket) --socket->busy;
        return ENOENT;
    }
    if (caller.path.empty()) {
        std::lock_guard guard(m_mutex);
        if (socket) --socket->busy;
        return ESRCH;
    }
    if (!socket) {
        std::lock_guard guard(m_mutex);
        socket = adopt(match, sender ? maker : caller.pid);
        ++socket->busy;
    }
    int result = 0;
    {
        const ScopedCaller acting(&caller);
        result = callbacks(*socket);
    }
    std::lock_guard guard(m_mutex);
    --socket->busy;
    if (socket->proto == kProtoUdp && result == 0) {
        ++(inbound ? socket->decidedInPackets : socket->decidedOutPackets);
        (inbound ? socket->decidedInBytes : socket->decidedOutBytes) += length;
    }
    return result;
}

int SockDiagHost::decideInbound(int protocol, const SockAddr& local, const SockAddr& remote, const uint8_t* data,
                                std::size_t length) {
    // The receiving socket: a TCP listener (the kernel's own lookup, which
    // finds the listener for a connection not made yet), or the UDP socket
    // connected to the sender, else the one bound to the address.
    Observed found;
    const Observed* match = findSocket(
                                protocol, local, remote, ~0u,
                                [&](const std::vector<Observed>& seen) {
                                    const Observed* bound = nullptr;
                                    for (const Observed& candidate : seen) {
                                        if (protocol == kProtoTcp) {
                                            if (candidate.state == kTcpListen) return &candidate;
                                            continue;
                                        }
                                        if (!sameEndpoint(candidate.local, local, true)) continue;
                                        if (sameEndpoint(candidate.remote, remote, false)) return &candidate;
                                        if (isZero(candidate.remote) && !bound) bound = &candidate;
                                    }
                                    return bound;
                                },
                                &found)
                                ? &found
                                : nullptr;
    if (!match) return ENOENT;
    // Decided for the receiving socket's program: as the kernel recorded
    // it, else the process holding the socket now.
    const SenderRecords* senders = m_senders.load();
    SenderRecords::Actor maker, owner;
    const bool recorded =
        senders && senders->running() && senders->bySocket(match->cookie, &maker, &owner) && !owner.path.empty();
    return decideFound(*match, recorded ? &owner : nullptr, maker.pid, true, length, [&](HostSocket& socket) {
        int result = 0;
        for (auto& [filter, cookie] : socket.attached) {
            const int answer = protocol == kProtoTcp
                                   ? filter.callbacks->connectIn(cookie, socket, remote)
                                   : filter.callbacks->dataIn(cookie, socket, &remote, Packet{data, length, length});
            if (answer != 0) result = answer;
        }
        return result;
    });
}

void SockDiagHost::deliverInbound(const SockAddr& from, const SockAddr& to, const uint8_t* data, std::size_t length) {
    std::shared_ptr<HostSocket> socket;
    {
        std::lock_guard guard(m_mutex);
        for (const auto& [inode, known] : m_sockets)
            if (known->proto == kProtoUdp && sameEndpoint(known->local, to, true)) socket = known;
    }
    if (!socket) {
        std::vector<Observed> seen;
        const std::vector<int> families =
            to.family() == kAfInet ? std::vector<int>{AF_INET, AF_INET6} : std::vector<int>{AF_INET6};
        for (const int family : families) query(family, IPPROTO_UDP, &seen, ~0u, nullptr, to.port());
        const auto found =
            std::find_if(seen.begin(), seen.end(), [&](const Observed& o) { return sameEndpoint(o.local, to, true); });
        if (found == seen.end()) return;
        const pid_t owner = ownerOf(found->inode);
        std::lock_guard guard(m_mutex);
        socket = adopt(*found, owner);
    }
    {
        std::lock_guard guard(m_mutex);
        ++socket->busy;
    }
    bool passed = true;
    for (auto& [filter, cookie] : socket->attached)
        if (filter.callbacks->dataIn(cookie, *socket, &from, Packet{data, length, length}) != 0) passed = false;
    std::lock_guard guard(m_mutex);
    --socket->busy;
    if (passed) {
        ++socket->decidedInPackets;
        socket->decidedInBytes += length;
    }
}

int SockDiagHost::startDestroyNotices() {
    if (m_destroyFd.load() >= 0) return 0;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return errno;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // TCP and UDP of IPv4 and IPv6 (SKNLGRP_INET_TCP_DESTROY .. SKNLGRP_INET6_UDP_DESTROY).
    address.nl_groups = 0xf;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    const int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    const timeval wake{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    m_destroyFd.store(fd);
    m_destroyThread = std::thread(&SockDiagHost::destroyLoop, this, fd);
    return 0;
}

void SockDiagHost::destroyLoop(int fd) {
    std::vector<uint8_t> buffer(64 * 1024);
    while (m_destroyFd.load() == fd) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        // ENOBUFS: notices were lost; the scans catch up.
        if (got < 0 && (errno == EINTR || errno == ENOBUFS || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return;
        int left = int(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); messageFits(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            const uint64_t cookie = uint64_t(diag->id.idiag_cookie[0]) | uint64_t(diag->id.idiag_cookie[1]) << 32;
            Observed seen;
            seen.state = diag->idiag_state;
            const bool haveInfo = readCounts(header, diag, &seen.bytesIn, &seen.bytesOut);
            // A TCP connection's: whether its count holds the peer's FIN is
            // not told by the socket once it has closed.
            if (haveInfo && seen.state == kTcpClose && seen.bytesIn > 0 && peerSentFin(diag->idiag_family, diag->id))
                --seen.bytesIn;
            std::lock_guard guard(m_mutex);
            uint64_t inode = diag->idiag_inode;
            if (const auto byCookie = m_byCookie.find(cookie); byCookie != m_byCookie.end()) inode = byCookie->second;
            const auto found = m_sockets.find(inode);
            if (found == m_sockets.end()) continue;
            HostSocket& socket = *found->second;
            if (haveInfo) {
                seen.local = socket.local;
                update(socket, seen);
            }
            if (socket.busy > 0) continue;  // the next scan lets it go
            if (socket.proto == kProtoUdp && m_countFlows.load()) {
                socket.closed = true;  // its flows' last datagrams are counted first
                continue;
            }
            remove(socket);
            m_byCookie.erase(socket.cookie);
            forgetOwner(inode);
            m_sockets.erase(found);
        }
    }
}

// --- the UDP flows' counts --------------------------------------------------------

namespace {

constexpr const char* kAccounting = "/proc/sys/net/netfilter/nf_conntrack_acct";

int readAccounting() {
    std::ifstream file(kAccounting);
    int value = -1;
    return file >> value ? value : -1;
}

bool writeAccounting(int value) {
    std::ofstream file(kAccounting);
    return bool(file << value << "\n") && bool(file.flush());
}

// The attributes of a netlink message's payload from `at`: calls
// `each(type, payload, size)` for every whole one.
template <typename Each>
void attributes(const unsigned char* at, std::size_t left, Each&& each) {
    const unsigned char* end = at + left;
    for (auto* attribute = reinterpret_cast<const nlattr*>(at);
         mnl_attr_ok(attribute, int(end - reinterpret_cast<const unsigned char*>(attribute)));
         attribute = mnl_attr_next(attribute))
        each(int(mnl_attr_get_type(attribute)), static_cast<const unsigned char*>(mnl_attr_get_payload(attribute)),
             std::size_t(mnl_attr_get_payload_len(attribute)));
}

// The attributes of a connection tracker's message (after its nfgenmsg,
// which the message is long enough to hold).
template <typename Each>
void trackerAttributes(const nlmsghdr* header, Each&& each) {
    const auto* at = static_cast<const unsigned char*>(mnl_nlmsg_get_payload_offset(header, sizeof(nfgenmsg)));
    attributes(at, std::size_t(reinterpret_cast<const unsigned char*>(header) + header->nlmsg_len - at),
               std::forward<Each>(each));
}

uint64_t bigEndian(const unsigned char* payload, std::size_t size) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < size && i < 8; ++i) value = value << 8 | payload[i];
    return value;
}

// A request to the connection tracker (`type`, for `family`) started in
// `buffer`, its attributes to be put after.
nlmsghdr* trackerRequest(void* buffer, int type, uint16_t flags, int family) {
    nlmsghdr* header = mnl_nlmsg_put_header(buffer);
    header->nlmsg_type = uint16_t((NFNL_SUBSYS_CTNETLINK << 8) | type);
    header->nlmsg_flags = flags;
    header->nlmsg_seq = 1;
    auto* generic = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(nfgenmsg)));
    generic->nfgen_family = uint8_t(family);
    generic->version = NFNETLINK_V0;
    return header;
}

bool peerSentFin(int family, const inet_diag_sockid& id) {
    // An IPv4 connection of an IPv6 socket is tracked as IPv4.
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    const auto* src = reinterpret_cast<const uint8_t*>(id.idiag_src);
    const auto* dst = reinterpret_cast<const uint8_t*>(id.idiag_dst);
    std::size_t size = family == AF_INET ? 4 : 16;
    if (family == AF_INET6 && std::memcmp(src, mapped, 12) == 0 && std::memcmp(dst, mapped, 12) == 0) {
        family = AF_INET;
        src += 12;
        dst += 12;
        size = 4;
    }
    alignas(nlmsghdr) unsigned char request[256] = {};  // the query is about 100 bytes
    nlmsghdr* message = trackerRequest(request, IPCTNL_MSG_CT_GET, NLM_F_REQUEST, family);
    nlattr* tuple = mnl_attr_nest_start(message, CTA_TUPLE_ORIG);
    nlattr* ip = mnl_attr_nest_start(message, CTA_TUPLE_IP);
    mnl_attr_put(message, family == AF_INET ? CTA_IP_V4_SRC : CTA_IP_V6_SRC, size, src);
    mnl_attr_put(message, family == AF_INET ? CTA_IP_V4_DST : CTA_IP_V6_DST, size, dst);
    mnl_attr_nest_end(message, ip);
    nlattr* proto = mnl_attr_nest_start(message, CTA_TUPLE_PROTO);
    mnl_attr_put_u8(message, CTA_PROTO_NUM, IPPROTO_TCP);
    mnl_attr_put(message, CTA_PROTO_SRC_PORT, 2, &id.idiag_sport);
    mnl_attr_put(message, CTA_PROTO_DST_PORT, 2, &id.idiag_dport);
    mnl_attr_nest_end(message, proto);
    mnl_attr_nest_end(message, tuple);

    thread_local UniqueFd socket;
    if (!socket) socket.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER));
    if (!socket) return false;
    const timeval wait{0, 200 * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_nl kernelAddress{};
    kernelAddress.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), message, message->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernelAddress),
                 sizeof kernelAddress) < 0) {
        socket.reset();
        return false;
    }
    std::vector<uint8_t> buffer(8192);
    ssize_t got;
    while ((got = ::recv(socket.get(), buffer.data(), buffer.size(), 0)) < 0 && errno == EINTR) {}
    if (got <= 0) {
        socket.reset();  // an answer that comes later would be taken for the next
        return false;
    }
    auto* answer = reinterpret_cast<nlmsghdr*>(buffer.data());
    if (!mnl_nlmsg_ok(answer, int(got)) || answer->nlmsg_type == NLMSG_ERROR ||
        answer->nlmsg_len < NLMSG_LENGTH(sizeof(nfgenmsg)))
        return false;
    int state = -1;
    bool ours = false;               // the tracker's original direction is this socket's
    uint8_t closeFirst[2] = {0, 0};  // per direction: sent the first FIN
    trackerAttributes(answer, [&](int type, const unsigned char* payload, std::size_t n) {
        if (type == CTA_TUPLE_ORIG)
            attributes(payload, n, [&](int part, const unsigned char* inner, std::size_t m) {
                if (part == CTA_TUPLE_PROTO)
                    attributes(inner, m, [&](int field, const unsigned char* value, std::size_t k) {
                        if (field == CTA_PROTO_SRC_PORT && k >= 2) ours = std::memcmp(value, &id.idiag_sport, 2) == 0;
                    });
            });
        if (type != CTA_PROTOINFO) return;
        attributes(payload, n, [&](int part, const unsigned char* inner, std::size_t m) {
            if (part != CTA_PROTOINFO_TCP) return;
            attributes(inner, m, [&](int field, const unsigned char* value, std::size_t k) {
                if (field == CTA_PROTOINFO_TCP_STATE && k >= 1) state = value[0];
                if (field == CTA_PROTOINFO_TCP_FLAGS_ORIGINAL && k >= 1)
                    closeFirst[0] = value[0] & IP_CT_TCP_FLAG_CLOSE_INIT;
                if (field == CTA_PROTOINFO_TCP_FLAGS_REPLY && k >= 1)
                    closeFirst[1] = value[0] & IP_CT_TCP_FLAG_CLOSE_INIT;
            });
        });
    });
    if (state == TCP_CONNTRACK_LAST_ACK || state == TCP_CONNTRACK_TIME_WAIT) return true;
    return closeFirst[ours ? 1 : 0] != 0;
}

}  // namespace

bool SockDiagHost::readFlows(std::vector<Flow>* out, const std::atomic<bool>* ending) {
    const UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER));
    if (!socket) return false;
    alignas(nlmsghdr) unsigned char request[64] = {};
    // Every connection of both families.
    const nlmsghdr* message = trackerRequest(request, IPCTNL_MSG_CT_GET, NLM_F_REQUEST | NLM_F_DUMP, AF_UNSPEC);
    sockaddr_nl kernelAddress{};
    kernelAddress.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), message, message->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernelAddress),
                 sizeof kernelAddress) < 0)
        return false;
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
        if (ending && ending->load()) return false;
        const ssize_t got = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        int left = int(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); mnl_nlmsg_ok(header, left);
             header = mnl_nlmsg_next(header, &left)) {
            if (header->nlmsg_type == NLMSG_DONE) return true;
            if (header->nlmsg_type == NLMSG_ERROR) return false;
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nfgenmsg))) continue;
            const auto* generic = static_cast<const nfgenmsg*>(mnl_nlmsg_get_payload(header));
            Flow flow;
            int protocol = 0;
            uint16_t ports[2] = {0, 0};
            const unsigned char* addresses[2] = {nullptr, nullptr};
            const int family = generic->nfgen_family;
            const std::size_t addressSize = family == AF_INET ? 4 : 16;
            trackerAttributes(header, [&](int type, const unsigned char* payload, std::size_t size) {
                if (type == CTA_ID && size >= 4) flow.id = uint32_t(bigEndian(payload, 4));
                if (type == CTA_COUNTERS_ORIG || type == CTA_COUNTERS_REPLY) {
                    const int end = type == CTA_COUNTERS_ORIG ? 0 : 1;
                    attributes(payload, size, [&](int counter, const unsigned char* value, std::size_t n) {
                        if (counter == CTA_COUNTERS_PACKETS) flow.packets[end] = bigEndian(value, n);
                        if (counter == CTA_COUNTERS_BYTES) flow.bytes[end] = bigEndian(value, n);
                    });
                }
                if (type != CTA_TUPLE_ORIG) return;
                attributes(payload, size, [&](int part, const unsigned char* inner, std::size_t n) {
                    attributes(inner, n, [&](int field, const unsigned char* value, std::size_t m) {
                        if (part == CTA_TUPLE_IP && m >= addressSize) {
                            if (field == CTA_IP_V4_SRC || field == CTA_IP_V6_SRC) addresses[0] = value;
                            if (field == CTA_IP_V4_DST || field == CTA_IP_V6_DST) addresses[1] = value;
                        }
                        if (part != CTA_TUPLE_PROTO) return;
                        if (field == CTA_PROTO_NUM && m >= 1) protocol = value[0];
                        if (field == CTA_PROTO_SRC_PORT && m >= 2) ports[0] = uint16_t(bigEndian(value, 2));
                        if (field == CTA_PROTO_DST_PORT && m >= 2) ports[1] = uint16_t(bigEndian(value, 2));
                    });
                });
            });
            if (protocol != IPPROTO_UDP || !addresses[0] || !addresses[1] || (family != AF_INET && family != AF_INET6))
                continue;
            flow.family = macFamily(family);
            flow.source =
                family == AF_INET ? SockAddr::ipv4(addresses[0], ports[0]) : SockAddr::ipv6(addresses[0], ports[0]);
            flow.destination =
                family == AF_INET ? SockAddr::ipv4(addresses[1], ports[1]) : SockAddr::ipv6(addresses[1], ports[1]);
            out->push_back(flow);
        }
    }
}

bool SockDiagHost::hasUnknownEnd(const std::vector<Flow>& flows, const std::vector<Observed>& seen) {
    std::lock_guard guard(m_mutex);
    // The UDP sockets' own addresses by port (the dump's and those known).
    std::unordered_map<uint16_t, std::vector<const SockAddr*>> byPort;
    for (const Observed& o : seen)
        if (o.protocol == IPPROTO_UDP) byPort[o.local.port()].push_back(&o.local);
    for (const auto& [inode, known] : m_sockets)
        if (known->proto == kProtoUdp) byPort[known->local.port()].push_back(&known->local);
    for (const Flow& flow : flows) {
        for (int end = 0; end < 2; ++end) {
            if (m_flowCounts.count({flow.id, end})) continue;
            const SockAddr& own = end == 0 ? flow.source : flow.destination;
            const auto port = byPort.find(own.port());
            if (port == byPort.end() || std::none_of(port->second.begin(), port->second.end(),
                                                     [&](const SockAddr* a) { return sameEndpoint(*a, own, true); }))
                return true;
        }
    }
    return false;
}

void SockDiagHost::countFlows(const std::vector<Flow>& flows) {
    // The UDP sockets by port, in the table's order: a flood leaves tens of
    // thousands of flows and sockets, too many to pair by walking them all.
    std::unordered_map<uint16_t, std::vector<HostSocket*>> byPort;
    for (const auto& [inode, known] : m_sockets)
        if (known->proto == kProtoUdp) byPort[known->local.port()].push_back(known.get());
    std::map<std::pair<uint32_t, int>, std::pair<Counted, Counted>> still;
    for (const Flow& flow : flows) {
        // A host that ends counts no more.
        if (m_ending.load()) return;
        // The payload: the IP and UDP headers of every packet off.
        const uint64_t header = flow.family == kAfInet ? 28 : 48;
        Counted sent[2];
        for (int end = 0; end < 2; ++end) {
            sent[end].packets = flow.packets[end];
            sent[end].bytes = flow.bytes[end] - std::min(flow.bytes[end], flow.packets[end] * header);
        }
        for (int end = 0; end < 2; ++end) {
            const SockAddr& own = end == 0 ? flow.source : flow.destination;
            HostSocket* socket = nullptr;
            if (const auto port = byPort.find(own.port()); port != byPort.end())
                for (HostSocket* known : port->second)
                    if (sameEndpoint(known->local, own, true) && (!socket || socket->closed)) socket = known;
            const auto key = std::make_pair(flow.id, end);
            const Counted& out = sent[end];
            const Counted& in = sent[1 - end];
            // A flow without a socket of this machine at that end (or whose
            // socket is gone) is taken as reported: a socket that takes the
            // address later gets only what comes after.
            still[key] = {out, in};
            if (!socket) continue;
            socket->counted = true;
            const auto& reported = m_flowCounts[key];
            Counted grownOut{out.packets - std::min(out.packets, reported.first.packets),
                             out.bytes - std::min(out.bytes, reported.first.bytes)};
            Counted grownIn{in.packets - std::min(in.packets, reported.second.packets),
                            in.bytes - std::min(in.bytes, reported.second.bytes)};
            // What a decision reported already is in the counts too.
            auto less = [](Counted& grown, uint64_t& packets, uint64_t& bytes) {
                const uint64_t p = std::min(grown.packets, packets), b = std::min(grown.bytes, bytes);
                grown.packets -= p;
                grown.bytes -= b;
                packets -= p;
                bytes -= b;
            };
            less(grownOut, socket->decidedOutPackets, socket->decidedOutBytes);
            less(grownIn, socket->decidedInPackets, socket->decidedInBytes);
            for (auto& [filter, cookie] : socket->attached) {
                if (grownOut.bytes > 0)
                    filter.callbacks->dataOut(cookie, *socket, nullptr, Packet{nullptr, 0, grownOut.bytes});
                if (grownIn.bytes > 0)
                    filter.callbacks->dataIn(cookie, *socket, nullptr, Packet{nullptr, 0, grownIn.bytes});
            }
        }
    }
    m_flowCounts = std::move(still);
}

int SockDiagHost::startFlowCounts() {
    if (m_countFlows.load()) return 0;
    std::vector<Flow> flows;
    if (!readFlows(&flows)) return errno ? errno : EIO;
    const int before = readAccounting();
    if (before < 0) return ENOENT;
    if (before == 0) {
        if (!writeAccounting(1)) return errno ? errno : EACCES;
        m_accountingBefore = 0;
    }
    m_countFlows.store(true);
    return 0;
}

void SockDiagHost::stopFlowCounts() {
    if (!m_countFlows.exchange(false)) return;
    if (m_accountingBefore == 0) writeAccounting(0);
    m_accountingBefore = -1;
}

void SockDiagHost::start(std::chrono::milliseconds interval) {
    if (m_running.exchange(true)) return;
    m_ending.store(false);
    m_thread = std::thread([this, interval] {
        while (m_running.load()) {
            scan();
            for (auto slept = std::chrono::milliseconds(0); slept < interval && m_running.load();
                 slept += std::chrono::milliseconds(50))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

void SockDiagHost::stop() {
    if (!m_running.exchange(false)) return;
    m_ending.store(true);
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace vb::kern
