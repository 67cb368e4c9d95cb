/*
 * Runs registered filters' callbacks for scripted socket operations, over an in-memory process
 * table. Creating a socket attaches the matching global filters; each later operation goes through
 * `run`, which snapshots the live attachments, calls them in order and hands them to `finish`. One
 * kernel mutex guards the tables, the attachments and the local addresses, and it is released
 * before any callback, so a callback may call back into the kernel or the socket. Removal is
 * therefore deferred: an attachment is marked first, detached when no callback of it is running,
 * and its filter hears `unregistered` after the last detach.
 */
#include "platform/kernel/simulator.h"

#include <algorithm>
#include <cerrno>

namespace vb::kern {

// One filter on one socket. `detaching` stops new callbacks, `running` delays the detach until
// those in progress return, and `detached` lets just one thread make the detach call. Entries stay
// in the socket's list after detaching, and a std::list doesn't move its elements, so pointers to
// them remain valid while the socket exists.
struct SimSocket::Attachment {
    std::shared_ptr<SimulatedKernel::Registration> registration;
    void* cookie = nullptr;
    int running = 0;  // callbacks in progress
    bool detaching = false;
    bool detached = false;
};

// --- the kernel ----------------------------------------------------------------

SimulatedKernel::SimulatedKernel() : m_installHost(this), m_installProcesses(this) {}

// Sockets must be destroyed before the kernel: their destructor locks its mutex and erases them
// from its set.
SimulatedKernel::~SimulatedKernel() = default;

void SimulatedKernel::addProcess(pid_t pid, pid_t parentPid, std::string path) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // A pid already present gets the new parent and path.
    m_processes[pid] = {parentPid, std::move(path)};
}

void SimulatedKernel::removeProcess(pid_t pid) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_processes.erase(pid);
}

bool SimulatedKernel::exists(pid_t pid) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_processes.count(pid) != 0;
}

pid_t SimulatedKernel::parent(pid_t pid) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = m_processes.find(pid);
    return it == m_processes.end() ? -1 : it->second.first;
}

std::string SimulatedKernel::executablePath(pid_t pid, std::size_t limit) const {
    std::lock_guard<std::mutex> hold(m_mutex);
    const auto it = m_processes.find(pid);
    // The limit counts a terminator, so a path of 10 characters needs a limit of at least 11; one
    // that doesn't fit gives an empty string rather than a cut one.
    if (it == m_processes.end() || it->second.second.size() >= limit) return {};
    return it->second.second;
}

namespace {

bool knownKind(int domain, int type, int protocol) {
    if (domain != kAfInet && domain != kAfInet6) return false;
    switch (type) {
    case kSockStream: return protocol == kProtoTcp;
    case kSockDgram: return protocol == kProtoUdp || protocol == kProtoIcmp;
    case kSockRaw: return protocol == kProtoTcp || protocol == kProtoUdp || protocol == kProtoIcmp;
    default: return false;
    }
}

}  // namespace

int SimulatedKernel::registerFilter(const FilterDescriptor& filter, int domain, int type, int protocol) {
    if (!filter.callbacks) return EINVAL;
    std::lock_guard<std::mutex> hold(m_mutex);
    // A handle stays taken after unregisterFilter until the filter has been told, so registering
    // it again while a socket still holds the old filter answers EEXIST.
    for (const auto& r : m_registrations)
        if (r->filter.handle == filter.handle && !r->told) return EEXIST;
    if (!knownKind(domain, type, protocol)) return ENOENT;
    auto registration = std::make_shared<Registration>();
    registration->filter = filter;
    registration->domain = domain;
    registration->type = type;
    registration->protocol = protocol;
    m_registrations.push_back(std::move(registration));
    return 0;
}

int SimulatedKernel::unregisterFilter(uint32_t handle) {
    std::shared_ptr<Registration> registration;
    std::vector<std::pair<SimSocket*, SimSocket::Attachment*>> idle;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (const auto& r : m_registrations)
            if (r->filter.handle == handle && !r->removed) registration = r;
        if (!registration) return ENOENT;
        // From here on new sockets pass this filter by, and one whose attach callback is still
        // running sees the flag once it returns.
        registration->removed = true;
        for (SimSocket* socket : m_sockets) {
            for (auto& a : socket->m_attachments) {
                if (a.registration != registration || a.detaching) continue;
                a.detaching = true;
                // An attachment with callbacks in progress is left to `finish`, which detaches it
                // when the last of them returns.
                if (a.running == 0) idle.emplace_back(socket, &a);
            }
        }
    }
    for (const auto& [socket, attachment] : idle) socket->detach(attachment);
    // Needed for a filter that no socket holds, as no detach would then report it; if a detach
    // above already did, `told` makes this a no-op.
    released(registration);
    return 0;
}

// Tells a removed filter that it is unregistered once no socket holds it.
void SimulatedKernel::released(const std::shared_ptr<Registration>& registration) {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!registration->removed || registration->told || registration->attachments != 0) return;
        // Set under the mutex, so that of several threads dropping the last attachments only one
        // makes the call below.
        registration->told = true;
        m_registrations.erase(std::find(m_registrations.begin(), m_registrations.end(), registration));
    }
    registration->filter.callbacks->unregistered(registration->filter.handle);
}

int SimulatedKernel::filters() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return int(m_registrations.size());
}

std::unique_ptr<SimSocket> SimulatedKernel::socket(int domain, int type, int protocol, SocketContext context) {
    std::vector<std::shared_ptr<Registration>> matching;
    std::unique_ptr<SimSocket> socket;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // The constructor is private, which std::make_unique could not reach.
        socket.reset(new SimSocket(*this, m_nextSocket++, domain, type, protocol));
        m_sockets.insert(socket.get());
        for (const auto& r : m_registrations) {
            if (r->removed || !r->filter.global || r->domain != domain || r->type != type || r->protocol != protocol)
                continue;
            // Counted before the attach callback runs, so that an unregisterFilter arriving
            // meanwhile cannot tell the filter it is gone while it is still attaching.
            ++r->attachments;
            matching.push_back(r);
        }
    }
    for (const auto& registration : matching) {
        void* cookie = nullptr;
        const int error = registration->filter.callbacks->attach(&cookie, *socket, context);
        if (error != 0) {
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                --registration->attachments;
            }
            // The filter may have been removed during the refused attach, with this count the last
            // thing holding it.
            released(registration);
            continue;
        }
        SimSocket::Attachment* attachment = nullptr;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            socket->m_attachments.push_back({registration, cookie});
            attachment = &socket->m_attachments.back();
            // An unregisterFilter that ran during the attach callback did not find this attachment
            // in the list, so the detach falls to this thread.
            attachment->detaching = registration->removed;
        }
        if (attachment->detaching) socket->detach(attachment);
    }
    return socket;
}

// --- sockets -------------------------------------------------------------------

SimSocket::SimSocket(SimulatedKernel& kernel, uint64_t id, int domain, int type, int protocol)
    : m_kernel(kernel), m_id(id), m_domain(domain), m_type(type), m_protocol(protocol) {}

SimSocket::~SimSocket() {
    // Filters get their closing event and detach while the socket is still whole and in the
    // kernel's set; after an explicit close this does nothing.
    close();
    std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
    m_kernel.m_sockets.erase(this);
}

bool SimSocket::localAddress(SockAddr* out) const {
    std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
    if (m_local.length() == 0) return false;
    *out = m_local;
    return true;
}

bool SimSocket::attached() const {
    std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
    return std::any_of(m_attachments.begin(), m_attachments.end(), [](const Attachment& a) { return !a.detached; });
}

// Runs `call(filter, cookie)` for each attached filter until one refuses.
template <typename Call>
int SimSocket::run(Call call) {
    std::vector<Attachment*> calls;
    {
        std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
        for (auto& a : m_attachments) {
            if (a.detaching) continue;
            // Counting the call under the same lock as the check keeps a concurrent close or
            // unregister from detaching the filter before its callback has run.
            ++a.running;
            calls.push_back(&a);
        }
    }
    int result = 0;
    for (Attachment* a : calls) {
        // After a refusal the remaining filters are not asked, but they stay in `calls` because
        // their `running` was raised too and `finish` must lower it.
        if (result == 0) result = call(*a->registration->filter.callbacks, a->cookie);
    }
    finish(calls);
    return result;
}

// Ends the calls that `run` counted. With two threads inside a filter (`running` 2) when the
// socket closes, the first to return lowers it to 1 and leaves; the second reaches 0, sees
// `detaching` and detaches.
void SimSocket::finish(const std::vector<Attachment*>& calls) {
    std::vector<Attachment*> due;
    {
        std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
        for (Attachment* a : calls)
            if (--a->running == 0 && a->detaching && !a->detached) due.push_back(a);
    }
    for (Attachment* a : due) detach(a);
}

void SimSocket::detach(Attachment* attachment) {
    {
        std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
        // Two threads can both find the attachment due, for instance close and unregisterFilter;
        // the second stops here.
        if (attachment->detached) return;
        attachment->detached = true;
    }
    attachment->registration->filter.callbacks->detach(attachment->cookie, *this);
    {
        std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
        // Lowered only after the detach callback has returned, so `unregistered` cannot overtake
        // it.
        --attachment->registration->attachments;
    }
    m_kernel.released(attachment->registration);
}

// Gives an unbound socket a fixed address of its family and the kernel's next port: the first gets
// 49152, the second 49153. An address from bind or an earlier operation is kept.
void SimSocket::assignLocal(int family) {
    std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
    if (m_local.length() != 0) return;
    const uint16_t port = m_kernel.m_nextPort++;
    if (family == kAfInet) {
        const uint8_t address[4] = {192, 168, 1, 2};
        m_local = SockAddr::ipv4(address, port);
    } else {
        const uint8_t address[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        m_local = SockAddr::ipv6(address, port);
    }
}

// A refusal returns before either event is sent, though the local address assigned here stays.
int SimSocket::connect(const SockAddr& remote) {
    assignLocal(m_domain);
    const int error = run([&](SocketFilter& f, void* cookie) { return f.connectOut(cookie, *this, remote); });
    if (error != 0) return error;
    notify(SocketEvent::Connecting);
    notify(SocketEvent::Connected);
    return 0;
}

int SimSocket::acceptFrom(const SockAddr& peer) {
    assignLocal(m_domain);
    const int error = run([&](SocketFilter& f, void* cookie) { return f.connectIn(cookie, *this, peer); });
    if (error != 0) return error;
    notify(SocketEvent::Connected);
    return 0;
}

int SimSocket::bind(const SockAddr& local) {
    const int error = run([&](SocketFilter& f, void* cookie) { return f.bind(cookie, *this, local); });
    if (error != 0) return error;
    std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
    // Stored only once no filter has refused; during the callbacks localAddress still gives the
    // earlier address, or none.
    m_local = local;
    return 0;
}

int SimSocket::listen() {
    return run([&](SocketFilter& f, void* cookie) { return f.listen(cookie, *this); });
}

int SimSocket::send(std::span<const uint8_t> data, const SockAddr* to) {
    assignLocal(m_domain);
    const Packet packet{data.data(), data.size(), data.size()};
    return run([&](SocketFilter& f, void* cookie) { return f.dataOut(cookie, *this, to, packet); });
}

int SimSocket::receive(std::span<const uint8_t> data, const SockAddr* from) {
    // Unlike send, this assigns no local address, so a socket that has only received still has
    // none.
    const Packet packet{data.data(), data.size(), data.size()};
    return run([&](SocketFilter& f, void* cookie) { return f.dataIn(cookie, *this, from, packet); });
}

int SimSocket::setOption() {
    return run([&](SocketFilter& f, void* cookie) { return f.setOption(cookie, *this); });
}

void SimSocket::notify(SocketEvent event) {
    run([&](SocketFilter& f, void* cookie) {
        f.notify(cookie, *this, event);
        // Events cannot be refused: answering 0 lets `run` go on to every filter.
        return 0;
    });
}

void SimSocket::close() {
    std::vector<Attachment*> idle;
    {
        std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
        if (m_closed) return;
        m_closed = true;
    }
    // Sent before the attachments are marked, because `run` skips those that are detaching.
    // Operations after the close reach no filter and answer 0.
    notify(SocketEvent::Closing);
    {
        std::lock_guard<std::mutex> hold(m_kernel.m_mutex);
        for (auto& a : m_attachments) {
            if (a.detaching) continue;
            a.detaching = true;
            // When close is called from within a callback, that callback's own count keeps its
            // attachment out of `idle`, and the detach follows after it returns.
            if (a.running == 0) idle.push_back(&a);
        }
    }
    for (Attachment* a : idle) detach(a);
}

}  // namespace vb::kern
