#pragma once
// The host's socket layer as socket filters see it, fed by what the host
// reports of its sockets (netlink sock_diag, inet_diag): every TCP and UDP
// socket of IPv4 and IPv6 with its process, addresses, state and byte
// counts. Each scan turns the changes since the last one into the filters'
// callbacks: a new socket is attached (in its process's context), bound,
// connected or listening; grown byte counts are data in and out; a socket
// that is gone is disconnected and detached.
//
// The host's sockets are observed, not intercepted: a filter's refusal is
// recorded in its own logs but does not stop the operation, which has
// already happened.
//
//   vb::kern::SockDiagHost host;
//   vb::kern::ScopedSocketHost installed(&host);
//   ... register filters ...
//   host.start(std::chrono::milliseconds(500));   // or host.scan() by hand

#include "platform_kernel_export.h"

#include "platform/kernel/socket_filter.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
    void stop();

private:
    struct HostSocket;
    struct Observed;
    int query(int family, int protocol, std::vector<Observed>* out);
    void attachNew(HostSocket& socket, const Observed& seen, pid_t pid);
    void update(HostSocket& socket, const Observed& seen);
    void remove(HostSocket& socket);

    std::mutex m_mutex;  // held through a scan and a registration change
    std::vector<FilterDescriptor> m_filters;
    std::vector<std::tuple<uint32_t, int, int, int>> m_kinds;   // handle, domain, type, protocol
    std::map<uint64_t, std::unique_ptr<HostSocket>> m_sockets;  // by inode
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

}  // namespace vb::kern
