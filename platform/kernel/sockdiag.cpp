#include "platform/kernel/sockdiag.h"

#include "platform/system/unique_fd.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <string>

namespace vb::kern {

namespace {

// TCP states as inet_diag reports them.
enum : uint8_t {
    kTcpEstablished = 1,
    kTcpSynSent = 2,
    kTcpFinWait1 = 4,
    kTcpClose = 7,
    kTcpCloseWait = 8,
    kTcpListen = 10,
};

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

// Socket inode -> pid, from the descriptors under /proc.
std::map<uint64_t, pid_t> socketOwners() {
    std::map<uint64_t, pid_t> owners;
    DIR* proc = ::opendir("/proc");
    if (!proc) return owners;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atol(entry->d_name));
        if (pid <= 0) continue;
        const std::string fdPath = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* fds = ::opendir(fdPath.c_str());
        if (!fds) continue;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            char target[64];
            const ssize_t n = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target - 1);
            if (n <= 8) continue;
            target[n] = 0;
            if (std::strncmp(target, "socket:[", 8) != 0) continue;
            owners.emplace(std::strtoull(target + 8, nullptr, 10), pid);
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return owners;
}

}  // namespace

struct SockDiagHost::Observed {
    uint64_t inode = 0;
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

SockDiagHost::SockDiagHost() = default;

SockDiagHost::~SockDiagHost() {
    stop();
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

int SockDiagHost::query(int family, int protocol, std::vector<Observed>* out) {
    const UniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!socket) return errno;
    const int fd = socket.get();
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = uint8_t(family);
    message.request.sdiag_protocol = uint8_t(protocol);
    message.request.idiag_states = ~0u;
    message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    sockaddr_nl kernelAddress{};
    kernelAddress.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernelAddress), sizeof kernelAddress) <
        0)
        return errno;
    std::vector<uint8_t> buffer(64 * 1024);
    int result = 0;
    for (bool done = false; !done;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            result = got < 0 ? errno : EIO;
            break;
        }
        int left = int(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); messageFits(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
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
            seen.family = diag->idiag_family;
            seen.protocol = protocol;
            seen.state = diag->idiag_state;
            seen.uid = diag->idiag_uid;
            seen.local = endpoint(family, diag->id.idiag_src, diag->id.idiag_sport);
            seen.remote = endpoint(family, diag->id.idiag_dst, diag->id.idiag_dport);
            int attributesLength = int(header->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(diag) + 1);
                 RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
                if (attribute->rta_type != INET_DIAG_INFO) continue;
                tcp_info info{};
                std::memcpy(&info, RTA_DATA(attribute), std::min<size_t>(RTA_PAYLOAD(attribute), sizeof info));
                seen.bytesIn = info.tcpi_bytes_received;
                // Data sent once (acked counts the SYN and FIN as well).
                seen.bytesOut = info.tcpi_bytes_sent - std::min(info.tcpi_bytes_sent, info.tcpi_bytes_retrans);
            }
            if (seen.inode != 0) out->push_back(seen);
        }
    }
    return result;
}

int SockDiagHost::scan() {
    std::vector<Observed> seen;
    int result = 0;
    for (const int family : {AF_INET, AF_INET6}) {
        const int error = query(family, IPPROTO_TCP, &seen);
        if (error != 0) result = error;
        query(family, IPPROTO_UDP, &seen);  // needs the host's udp_diag; absent is no failure
    }
    std::lock_guard guard(m_mutex);
    std::map<uint64_t, pid_t> owners;
    bool ownersRead = false;
    std::map<uint64_t, bool> present;
    for (const Observed& socket : seen) {
        present[socket.inode] = true;
        auto found = m_sockets.find(socket.inode);
        if (found == m_sockets.end()) {
            if (!ownersRead) {
                owners = socketOwners();
                ownersRead = true;
            }
            const auto owner = owners.find(socket.inode);
            auto created = std::make_unique<HostSocket>();
            HostSocket& made = *created;
            m_sockets.emplace(socket.inode, std::move(created));
            attachNew(made, socket, owner == owners.end() ? 0 : owner->second);
        } else {
            update(*found->second, socket);
        }
    }
    for (auto it = m_sockets.begin(); it != m_sockets.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        remove(*it->second);
        it = m_sockets.erase(it);
    }
    return result;
}

void SockDiagHost::attachNew(HostSocket& socket, const Observed& seen, pid_t pid) {
    socket.inode = seen.inode;
    socket.family = macFamily(seen.family);
    socket.sockType = seen.protocol == IPPROTO_TCP ? kSockStream : kSockDgram;
    socket.proto = seen.protocol == IPPROTO_TCP ? kProtoTcp : kProtoUdp;
    socket.local = seen.local;
    socket.state = seen.state;
    const SocketContext context{pid, seen.uid};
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

void SockDiagHost::start(std::chrono::milliseconds interval) {
    if (m_running.exchange(true)) return;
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
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace vb::kern
