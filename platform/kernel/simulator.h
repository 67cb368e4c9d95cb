#pragma once
// A simulated kernel for tests of kernel-side code: a table of processes and a
// socket layer whose sockets are driven by the test, one scripted operation at
// a time, from any number of threads. Each operation runs the callbacks of the
// filters attached to the socket, as the real socket layer would, and answers
// the error that refused it (0 when it went through).
//
//   vb::kern::SimulatedKernel kernel;             // installed while it lives
//   kernel.addProcess(400, 1, "/Applications/Mail.app/Contents/MacOS/Mail");
//   ... register a filter (through vb::kern::socketHost()) ...
//   auto s = kernel.socket(vb::kern::kAfInet, vb::kern::kSockStream, vb::kern::kProtoTcp, {400, 501});
//   EXPECT_EQ(s->connect(vb::kern::SockAddr::parse("10.0.0.1:443")), 0);
//   s->send(bytes);
//   s->close();

#include "platform_kernel_export.h"

#include "platform/kernel/kern.h"
#include "platform/kernel/socket_filter.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vb::kern {

class SimulatedKernel;

class PLATFORM_KERNEL_EXPORT SimSocket : public Socket {
public:
    ~SimSocket() override;

    uint64_t id() const override { return m_id; }
    int domain() const override { return m_domain; }
    int type() const override { return m_type; }
    int protocol() const override { return m_protocol; }
    bool localAddress(SockAddr* out) const override;

    // Whether a filter is attached now.
    bool attached() const;

    // An outbound connection: connect out, then the connecting and connected
    // events. Gives the socket a local address first when it has none.
    int connect(const SockAddr& remote);
    // An inbound connection from `peer` (a listening socket's new one): connect
    // in, then the connected event.
    int acceptFrom(const SockAddr& peer);
    int bind(const SockAddr& local);
    int listen();
    // Data sent or received; a datagram names its destination or sender.
    int send(std::span<const uint8_t> data, const SockAddr* to = nullptr);
    int receive(std::span<const uint8_t> data, const SockAddr* from = nullptr);
    int setOption();
    void notify(SocketEvent event);
    // The closing event, then detach (at once, or when the socket's callbacks
    // still running have returned).
    void close();

private:
    friend class SimulatedKernel;
    struct Attachment;
    SimSocket(SimulatedKernel& kernel, uint64_t id, int domain, int type, int protocol);

    template <typename Call>
    int run(Call call);
    void finish(const std::vector<Attachment*>& calls);
    void detach(Attachment* attachment);
    void assignLocal(int family);

    SimulatedKernel& m_kernel;
    const uint64_t m_id;
    const int m_domain;
    const int m_type;
    const int m_protocol;
    SockAddr m_local;  // guarded by the kernel's mutex
    bool m_closed = false;
    std::list<Attachment> m_attachments;  // guarded by the kernel's mutex
};

class PLATFORM_KERNEL_EXPORT SimulatedKernel : public SocketHost, public Processes {
public:
    // Installs itself as the socket layer and the source of process facts.
    SimulatedKernel();
    ~SimulatedKernel() override;
    SimulatedKernel(const SimulatedKernel&) = delete;
    SimulatedKernel& operator=(const SimulatedKernel&) = delete;

    // --- processes
    void addProcess(pid_t pid, pid_t parent, std::string executablePath);
    void removeProcess(pid_t pid);
    bool exists(pid_t pid) const override;
    pid_t parent(pid_t pid) const override;
    std::string executablePath(pid_t pid, std::size_t limit) const override;

    // --- the socket layer
    // Known kinds: stream/TCP, datagram/UDP, datagram/ICMP and raw sockets of
    // the three protocols, for families 2 and 30.
    int registerFilter(const FilterDescriptor& filter, int domain, int type, int protocol) override;
    int unregisterFilter(uint32_t handle) override;
    // Filters registered and not yet told that they are unregistered.
    int filters() const;

    // A new socket made in `context`; the registered filters of its kind
    // attach to it.
    std::unique_ptr<SimSocket> socket(int domain, int type, int protocol, SocketContext context);

private:
    friend class SimSocket;
    struct Registration {
        FilterDescriptor filter;
        int domain, type, protocol;
        bool removed = false;
        bool told = false;
        int attachments = 0;
    };
    void released(const std::shared_ptr<Registration>& registration);

    mutable std::mutex m_mutex;
    std::map<pid_t, std::pair<pid_t, std::string>> m_processes;
    std::vector<std::shared_ptr<Registration>> m_registrations;
    std::set<SimSocket*> m_sockets;
    uint64_t m_nextSocket = 0x5000;
    uint16_t m_nextPort = 49152;
    ScopedSocketHost m_installHost;
    ScopedProcesses m_installProcesses;
};

}  // namespace vb::kern
