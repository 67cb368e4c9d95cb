#include "platform/kernel/nfqueue.h"

#include "platform/kernel/sockdiag.h"

// The C library's network headers before the kernel's, which they guard.
#include <netinet/in.h>
#include <sys/socket.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vb::kern {

namespace {

// Runs a tool without a shell: its exit status (-1 when it could not run);
// `errors` gets the first line of what it wrote to standard error.
int runTool(const std::vector<std::string>& arguments, std::string* errors = nullptr, const std::string& input = {}) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    int inputFds[2] = {-1, -1};
    if (!input.empty() && ::pipe2(inputFds, O_CLOEXEC) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return -1;
    }
    // The argument vector is made before the fork: the child of a threaded
    // process must not allocate (another thread may have held the
    // allocator's lock at the fork, and the child would wait for ever).
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        for (const int fd : {pipeFds[0], pipeFds[1], inputFds[0], inputFds[1]})
            if (fd >= 0) ::close(fd);
        return -1;
    }
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(inputFds[0] >= 0 ? inputFds[0] : null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (inputFds[0] >= 0) {
        // The rules are a few hundred bytes: they fit the pipe.
        ::close(inputFds[0]);
        (void)!::write(inputFds[1], input.data(), input.size());
        ::close(inputFds[1]);
    }
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (text.size() < 4096) text.append(buffer, std::size_t(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (errors) *errors = text.substr(0, text.find('\n'));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The IPv6 tool of a flavour: "iptables-nft" -> "ip6tables-nft".
std::string six(const std::string& tool) { return "ip6" + tool.substr(2); }

int run(const std::string& tool, std::vector<std::string> arguments, std::string* errors = nullptr) {
    arguments.insert(arguments.begin(), {tool, "-w"});
    return runTool(arguments, errors);
}

// Removes the chains with `tool`; `installed` when this host put them in with
// it, so they are there and need no look first (each run of a tool costs
// tens of milliseconds, hundreds on a busy machine).
void removeWith(const std::string& tool, bool installed = false) {
    if (!installed && run(tool, {"-S", PacketChains::kOutChain}) != 0 && run(tool, {"-S", PacketChains::kInChain}) != 0)
        return;
    // The usual case, one jump to each chain, goes in one batch taken whole
    // (each run of a tool costs tens of milliseconds, which an unload on a
    // busy machine adds up); once the chains are deleted no jump to them is
    // left. Anything else (a host started twice, chains half made) goes step
    // by step.
    const std::string out = PacketChains::kOutChain, in = PacketChains::kInChain;
    const std::string batch = "*filter\n-D OUTPUT -j " + out + "\n-D INPUT -j " + in + "\n-F " + out + "\n-F " + in +
                              "\n-X " + out + "\n-X " + in + "\nCOMMIT\n";
    if (runTool({tool + "-restore", "-w", "--noflush"}, nullptr, batch) == 0) return;
    for (const char* chain : {PacketChains::kOutChain, PacketChains::kInChain}) {
        const char* from = chain == PacketChains::kOutChain ? "OUTPUT" : "INPUT";
        // Every jump, also those of hosts started twice.
        for (int i = 0; i < 16 && run(tool, {"-D", from, "-j", chain}) == 0; ++i) {}
        run(tool, {"-F", chain});
        run(tool, {"-X", chain});
    }
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

bool installWith(const std::string& tool, bool ipv6, uint16_t queue, std::string* why) {
    const std::string mark = hex(PacketChains::kRejectMark) + "/" + hex(PacketChains::kRejectMask);
    const std::string number = std::to_string(queue);
    // One batch, taken whole or not at all. Both chains hold the same
    // packets, outbound and inbound: first a refused packet, sent through
    // again with the mark, answered at once; then every SYN, whatever the
    // connection tracker makes of it (one whose addresses and ports an
    // earlier connection's entry still holds may be taken as part of that
    // connection, not as new), and every datagram of a new flow. Inbound,
    // each DNS answer comes first, and what the loopback address sends is
    // not held: the filters let a peer of that address pass (its sender's
    // own decision was made as it left).
    std::vector<std::vector<std::string>> steps;
    for (const char* chain : {PacketChains::kOutChain, PacketChains::kInChain}) {
        steps.push_back(
            {"-A", chain, "-p", "tcp", "-m", "mark", "--mark", mark, "-j", "REJECT", "--reject-with", "tcp-reset"});
        steps.push_back({"-A", chain, "-p", "udp", "-m", "mark", "--mark", mark, "-j", "REJECT", "--reject-with",
                         ipv6 ? "icmp6-port-unreachable" : "icmp-port-unreachable"});
        // Whatever the REJECTs did not take never passes.
        steps.push_back({"-A", chain, "-m", "mark", "--mark", mark, "-j", "DROP"});
        if (chain == PacketChains::kInChain) {
            steps.push_back(
                {"-A", chain, "-p", "udp", "--sport", "53", "-j", "NFQUEUE", "--queue-num", number, "--queue-bypass"});
            steps.push_back({"-A", chain, "-s", ipv6 ? "::1" : "127.0.0.1", "-j", "RETURN"});
        }
        steps.push_back({"-A", chain, "-p", "tcp", "--syn", "-j", "NFQUEUE", "--queue-num", number, "--queue-bypass"});
        steps.push_back({"-A", chain, "-p", "udp", "-m", "conntrack", "--ctstate", "NEW", "-j", "NFQUEUE",
                         "--queue-num", number, "--queue-bypass"});
    }
    steps.push_back({"-I", "OUTPUT", "1", "-j", PacketChains::kOutChain});
    steps.push_back({"-I", "INPUT", "1", "-j", PacketChains::kInChain});
    std::string batch =
        std::string("*filter\n:") + PacketChains::kOutChain + " - [0:0]\n:" + PacketChains::kInChain + " - [0:0]\n";
    for (const auto& step : steps) {
        for (const std::string& word : step) batch += word + " ";
        batch += "\n";
    }
    batch += "COMMIT\n";
    // "iptables-nft" -> "iptables-nft-restore", "ip6tables" -> "ip6tables-restore".
    const std::string restore = tool + "-restore";
    std::string errors;
    const int status = runTool({restore, "-w", "--noflush"}, &errors, batch);
    if (status == 0) return true;
    *why = restore + (status == 127 || status < 0 ? ": not found" : ": " + errors);
    return false;
}

const char* const kFlavours[] = {"iptables", "iptables-nft", "iptables-legacy"};

}  // namespace

bool PacketChains::install(uint16_t queue, std::string* why) {
    remove();
    std::string reasons;
    for (const char* flavour : kFlavours) {
        std::string reason;
        if (installWith(flavour, false, queue, &reason) && installWith(six(flavour), true, queue, &reason)) {
            m_flavour = flavour;
            return true;
        }
        removeWith(flavour);
        removeWith(six(flavour));
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    if (why) *why = reasons;
    return false;
}

void PacketChains::remove() {
    // The chains this object put in go with the tool that put them in; others
    // (a host that ended without removing its own) are looked for with both
    // backends. The two families' tools run side by side.
    auto both = [](const std::string& flavour, bool installed) {
        std::thread ipv6([&] { removeWith(six(flavour), installed); });
        removeWith(flavour, installed);
        ipv6.join();
    };
    if (!m_flavour.empty()) {
        // The tool that put them in takes them out, whichever backend it
        // stands for, in one batch a family.
        both(m_flavour, true);
    } else {
        for (const char* flavour : {"iptables-nft", "iptables-legacy"}) both(flavour, false);
    }
    m_flavour.clear();
}

bool PacketChains::present() {
    for (const char* flavour : {"iptables-nft", "iptables-legacy"})
        for (const std::string& tool : {std::string(flavour), six(flavour)})
            for (const char* chain : {kOutChain, kInChain})
                if (run(tool, {"-S", chain}) == 0) return true;
    return false;
}

// --- the queue -------------------------------------------------------------------------

struct NfQueueSource::State {
    nfq_handle* handle = nullptr;
    nfq_q_handle* queue = nullptr;
    std::thread receiver;
    std::vector<std::thread> deciders;

    std::mutex verdictLock;  // the library's handle sends one verdict at a time

    struct Task {
        bool inbound = false;
        bool userSocket = false;  // the queue named the owner of its socket's file
        int protocol = 0;
        SockAddr local;   // inbound: the receiver
        SockAddr remote;  // inbound: the sender
        std::size_t length = 0;
        std::vector<uint8_t> data;  // inbound: the datagram's payload
        std::string flow;
        std::string kind;  // of a packet that cannot be read
        uint32_t id = 0;
        uint64_t heldSince = 0;  // the kernel held it after this moment (CLOCK_MONOTONIC ns)
    };
    // A held packet that readPacket refuses, as a task to decide and log:
    // its addresses from the fixed header (none without one), its flow
    // those and its protocol.
    static Task unreadable(Task task, const uint8_t* packet, int length);
    SockDiagHost* sockets = nullptr;
    std::function<bool()> mayWait;
    std::function<bool()> unknownPasses;
    std::atomic<bool> stopping{false};
    // The flows whose unknown program was logged, oldest first.
    std::mutex loggedLock;
    std::set<std::string> logged;
    std::deque<std::string> loggedOrder;

    // The decision of the first packet of a flow, inbound or outbound.
    int decide(const Task& task) const {
        return task.inbound
                   ? sockets->decideInbound(task.protocol, task.local, task.remote, task.data.data(), task.data.size())
                   : sockets->decideOutbound(task.protocol, task.local, task.remote, task.length, task.heldSince);
    }
    // Whether a packet passes, from its decision's answer.
    bool passes(const Task& task, int answer);
    std::mutex lock;
    std::condition_variable work;
    std::deque<Task> tasks;
    std::map<std::string, std::vector<uint32_t>> waiting;  // flow -> packets held for its decision
    bool ending = false;
    // The last moment the queue's socket was found empty: every packet read
    // after it was held after it (receiving thread only).
    uint64_t emptyAt = 0;
    // Reads in a row that found a packet already waiting (receiving thread
    // only): a queue with a backlog (kBacklogReads of them) is decided by the
    // pool, not one packet at a time on the receiving thread. A
    // connection's own second packet (its SYN reaching a local listener) may
    // wait behind the first: only a run of such reads counts.
    int waitingReads = 0;
};

NfQueueSource::NfQueueSource(SockDiagHost& sockets, uint16_t queue) : m_sockets(sockets), m_queue(queue) {}

NfQueueSource::~NfQueueSource() { stop(); }

namespace {

void verdict(nfq_q_handle* queue, std::mutex& lock, uint32_t id, bool pass) {
    std::lock_guard guard(lock);
    if (pass)
        nfq_set_verdict(queue, id, NF_ACCEPT, 0, nullptr);
    else
        nfq_set_verdict2(queue, id, NF_REPEAT, PacketChains::kRejectMark, 0, nullptr);
}

std::string text(const SockAddr& address, bool withPort = true) {
    char buffer[INET6_ADDRSTRLEN] = {};
    const bool four = address.family() == kAfInet;
    ::inet_ntop(four ? AF_INET : AF_INET6, address.address(), buffer, sizeof buffer);
    if (!withPort) return buffer;
    return (four ? std::string(buffer) : "[" + std::string(buffer) + "]") + ":" + std::to_string(address.port());
}

// The answer for a packet that cannot be read.
constexpr int kUnreadable = EPROTO;

}  // namespace

NfQueueSource::State::Task NfQueueSource::State::unreadable(Task task, const uint8_t* packet, int length) {
    const int version = length > 0 ? packet[0] >> 4 : 0;
    if (version == 4 && length >= 20) {
        task.local = SockAddr::ipv4(packet + 12, 0);
        task.remote = SockAddr::ipv4(packet + 16, 0);
        task.kind = "IPv4, protocol " + std::to_string(packet[9]);
    } else if (version == 6 && length >= 40) {
        task.local = SockAddr::ipv6(packet + 8, 0);
        task.remote = SockAddr::ipv6(packet + 24, 0);
        task.kind = "IPv6, next header " + std::to_string(packet[6]);
    } else {
        task.kind = "no IP header";
    }
    task.flow = "u" + task.kind +
                std::string(reinterpret_cast<const char*>(task.local.bytes), sizeof task.local.bytes) +
                std::string(reinterpret_cast<const char*>(task.remote.bytes), sizeof task.remote.bytes);
    return task;
}

namespace {

// IPv6 extension headers (RFC 8200, and the authentication header of RFC
// 4302) that stand between the fixed header and TCP or UDP.
constexpr int kHopByHop = 0, kRouting = 43, kFragment = 44, kAuthentication = 51, kDestinationOptions = 60;

// The destination that a routing header with segments still to visit ends
// at (the socket's peer; the fixed header names the next hop): nullptr when
// its type is not one whose addresses can be read.
const uint8_t* routeEnd(const uint8_t* header, std::size_t size) {
    const std::size_t addresses = (size - 8) / 16;
    if (addresses == 0) return nullptr;
    switch (header[2]) {
    case 0:  // the old source route: the last address of its list
    case 2:  // the mobile node's home address, one address
        return header + 8 + 16 * (addresses - 1);
    case 4:  // a segment route: its list runs backwards, the first entry last
        return header + 8;
    default: return nullptr;
    }
}

}  // namespace

bool readPacket(const uint8_t* packet, std::size_t length, PacketHeaders* out) {
    if (length < 1) return false;
    const int version = packet[0] >> 4;
    std::size_t offset = 0;
    const uint8_t* destination = nullptr;
    if (version == 4) {
        if (length < 20) return false;
        offset = std::size_t(packet[0] & 0x0f) * 4;
        if (offset < 20 || length < offset) return false;
        // A fragment other than the first holds no transport header.
        if (((packet[6] & 0x1f) << 8 | packet[7]) != 0) return false;
        out->protocol = packet[9];
        destination = packet + 16;
    } else if (version == 6) {
        offset = 40;
        if (length < offset) return false;
        destination = packet + 24;
        int next = packet[6];
        for (int walked = 0; next != IPPROTO_TCP && next != IPPROTO_UDP; ++walked) {
            // Every extension header is 8 bytes at least; their number is
            // bounded (the packet's length bounds their sizes).
            if (walked == kMaxExtensionHeaders || length - offset < 8) return false;
            const uint8_t* header = packet + offset;
            std::size_t size = 0;
            switch (next) {
            case kHopByHop:
            case kRouting:
            case kDestinationOptions: size = (std::size_t(header[1]) + 1) * 8; break;
            case kAuthentication: size = (std::size_t(header[1]) + 2) * 4; break;
            case kFragment:
                // Only the first fragment holds the transport header.
                if (((header[2] << 8 | header[3]) & 0xfff8) != 0) return false;
                size = 8;
                break;
            default: return false;  // no next header, an encrypted payload, another protocol
            }
            if (length - offset < size) return false;
            if (next == kRouting && header[3] != 0) {
                destination = routeEnd(header, size);
                if (!destination) return false;
            }
            next = header[0];
            offset += size;
        }
        out->protocol = next;
    } else {
        return false;
    }
    if (out->protocol != IPPROTO_TCP && out->protocol != IPPROTO_UDP) return false;
    // The ports, and for TCP its data offset at 12.
    const std::size_t fixed = out->protocol == IPPROTO_UDP ? 8 : 20;
    if (length - offset < fixed) return false;
    const std::size_t header = out->protocol == IPPROTO_UDP ? 8 : std::size_t(packet[offset + 12] >> 4) * 4;
    if (header < fixed || length - offset < header) return false;
    const uint16_t sport = uint16_t(packet[offset] << 8 | packet[offset + 1]);
    const uint16_t dport = uint16_t(packet[offset + 2] << 8 | packet[offset + 3]);
    if (version == 4) {
        out->source = SockAddr::ipv4(packet + 12, sport);
        out->destination = SockAddr::ipv4(destination, dport);
    } else {
        out->source = SockAddr::ipv6(packet + 8, sport);
        out->destination = SockAddr::ipv6(destination, dport);
    }
    out->payloadOffset = offset + header;
    out->payloadLength = length - offset - header;
    return true;
}

bool NfQueueSource::State::passes(const Task& task, int answer) {
    if (answer == 0) return true;
    if (answer != ENOENT && answer != ESRCH && answer != ENOBUFS && answer != kUnreadable) return false;
    // No owner of its socket's file named: one of the kernel's own. An
    // inbound packet that no socket receives is the kernel's to answer.
    if (task.inbound ? answer == ENOENT : answer != ENOBUFS && !task.userSocket) return true;
    const bool pass = unknownPasses ? unknownPasses() : false;
    std::lock_guard guard(loggedLock);
    if (!logged.insert(task.flow).second) return pass;
    loggedOrder.push_back(task.flow);
    if (loggedOrder.size() > 4096) {
        logged.erase(loggedOrder.front());
        loggedOrder.pop_front();
    }
    if (answer == kUnreadable) {
        std::fprintf(stderr, "velbrin-kernelhost: a packet %s -> %s that cannot be read (%s): %s\n",
                     text(task.local, false).c_str(), text(task.remote, false).c_str(), task.kind.c_str(),
                     pass ? "passed" : "refused");
        return pass;
    }
    std::fprintf(stderr, "velbrin-kernelhost: %s %s -> %s of a program not known (%s): %s\n",
                 task.protocol == kProtoTcp ? "TCP" : "UDP", text(task.local).c_str(), text(task.remote).c_str(),
                 answer == ENOENT  ? "its socket closed first"
                 : answer == ESRCH ? "no process holds its socket"
                                   : "no filter took its socket",
                 pass ? "passed" : "refused");
    return pass;
}

bool NfQueueSource::start(std::string* why) {
    if (m_running.load()) return true;
    if (::geteuid() != 0) {
        if (why) *why = "holding packets needs root";
        return false;
    }
    auto* state = new State;
    state->sockets = &m_sockets;
    state->mayWait = m_mayWait;
    state->unknownPasses = m_unknownPasses;
    state->handle = nfq_open();
    if (!state->handle) {
        if (why) *why = std::string("the netfilter queue cannot be opened: ") + std::strerror(errno);
        delete state;
        return false;
    }
    static auto onPacket = [](nfq_q_handle*, nfgenmsg*, nfq_data* data, void* context) -> int {
        auto* s = static_cast<State*>(context);
        const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(data);
        // Stopping: dropped with the queue.
        if (!header || s->stopping.load()) return 0;
        const uint32_t id = ntohl(header->packet_id);
        unsigned char* packet = nullptr;
        const int length = nfq_get_payload(data, &packet);
        State::Task task;
        task.id = id;
        task.heldSince = s->emptyAt;
        task.inbound = header->hook == NF_INET_LOCAL_IN;
        uint32_t uid = 0;
        task.userSocket = nfq_get_uid(data, &uid) != 0;
        PacketHeaders read;
        if (length <= 0 || !readPacket(packet, std::size_t(length), &read)) {
            // An arriving one is only read for the DNS cache; one going out
            // is decided without its program (it may be a denied one's).
            const bool pass = task.inbound || s->passes(State::unreadable(task, packet, length), kUnreadable);
            verdict(s->queue, s->verdictLock, id, pass);
            return 0;
        }
        task.protocol = read.protocol == IPPROTO_TCP ? kProtoTcp : kProtoUdp;
        task.local = task.inbound ? read.destination : read.source;
        task.remote = task.inbound ? read.source : read.destination;
        task.length = read.payloadLength;
        if (task.inbound)
            task.data.assign(packet + read.payloadOffset, packet + read.payloadOffset + read.payloadLength);
        task.flow = std::string(task.inbound ? "i" : "o") + char(task.protocol) +
                    std::string(reinterpret_cast<const char*>(task.local.bytes), sizeof task.local.bytes) +
                    std::string(reinterpret_cast<const char*>(task.remote.bytes), sizeof task.remote.bytes);
        // DNS answers are handed on; every other packet is the first of a
        // flow, decided before it goes on.
        const bool answer = task.inbound && task.protocol == kProtoUdp && task.remote.port() == 53;
        if (!answer && s->waitingReads < kBacklogReads && s->mayWait && !s->mayWait()) {
            // No decision waits now and none is behind it: decided here, at
            // once (a retransmitted SYN meanwhile is held by the kernel and
            // comes after).
            const int decision = s->decide(task);
            // Stopping: dropped with the queue.
            if (!s->stopping.load()) verdict(s->queue, s->verdictLock, id, s->passes(task, decision));
            return 0;
        }
        std::lock_guard guard(s->lock);
        if (!answer) {
            // A packet of a flow being decided (a retransmitted SYN) waits
            // for that decision.
            auto [held, fresh] = s->waiting.try_emplace(task.flow);
            held->second.push_back(id);
            if (!fresh) return 0;
        }
        s->tasks.push_back(std::move(task));
        s->work.notify_one();
        return 0;
    };
    state->queue = nfq_create_queue(state->handle, m_queue, onPacket, state);
    if (!state->queue || nfq_set_mode(state->queue, NFQNL_COPY_PACKET, 0xffff) < 0) {
        if (why) *why = std::string("the netfilter queue cannot be bound: ") + std::strerror(errno);
        if (state->queue) nfq_destroy_queue(state->queue);
        nfq_close(state->handle);
        delete state;
        return false;
    }
    // A full queue drops what comes (no fail open while the host runs); each
    // packet names the owner of its socket's file, which the kernel's own
    // sockets have none of.
    nfq_set_queue_flags(state->queue, NFQA_CFG_F_FAIL_OPEN | NFQA_CFG_F_UID_GID, NFQA_CFG_F_UID_GID);
    nfq_set_queue_maxlen(state->queue, 4096);
    const int fd = nfq_fd(state->handle);
    const int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    timeval wake{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    m_state = state;
    m_running.store(true);
    m_sockets.setDecidedByPackets(true);
    for (int i = 0; i < kDeciders; ++i)
        state->deciders.emplace_back([this, state] {
            for (;;) {
                std::unique_lock guard(state->lock);
                state->work.wait(guard, [&] { return state->ending || !state->tasks.empty(); });
                if (state->tasks.empty()) return;
                State::Task task = std::move(state->tasks.front());
                state->tasks.pop_front();
                // Stopping: what is left is dropped with the queue.
                if (state->stopping.load()) continue;
                guard.unlock();
                if (task.inbound && task.protocol == kProtoUdp && task.remote.port() == 53) {
                    m_sockets.deliverInbound(task.remote, task.local, task.data.data(), task.data.size());
                    verdict(state->queue, state->verdictLock, task.id, true);
                    continue;
                }
                const int answer = state->decide(task);
                if (state->stopping.load()) continue;  // dropped with the queue
                const bool pass = state->passes(task, answer);
                guard.lock();
                std::vector<uint32_t> ids = std::move(state->waiting[task.flow]);
                state->waiting.erase(task.flow);
                guard.unlock();
                for (const uint32_t id : ids) verdict(state->queue, state->verdictLock, id, pass);
            }
        });
    state->receiver = std::thread(&NfQueueSource::receiveLoop, this);
    if (!m_chains.install(m_queue, why)) {
        stop();
        return false;
    }
    return true;
}

void NfQueueSource::receiveLoop() {
    State* state = m_state;
    const int fd = nfq_fd(state->handle);
    std::vector<char> buffer(256 * 1024);
    auto monotonic = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
    };
    while (m_running.load()) {
        // Whatever the kernel held before a moment at which the socket is
        // empty has been read by then (or dropped): the moment is taken
        // before the look.
        const uint64_t before = monotonic();
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        state->waitingReads = got > 0 ? state->waitingReads + 1 : 0;
        if (got < 0 && errno == EAGAIN) {  // EWOULDBLOCK is the same here
            state->emptyAt = before;
            got = ::recv(fd, buffer.data(), buffer.size(), 0);
        }
        if (got < 0) {
            // ENOBUFS: notices were lost; the kernel dropped their packets.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) continue;
            return;
        }
        nfq_handle_packet(state->handle, buffer.data(), int(got));
    }
}

void NfQueueSource::stop() {
    if (!m_running.exchange(false)) return;
    State* state = m_state;
    // No new packet is held from now on: the chains go first. The decisions
    // under way end; packets not decided yet are dropped with the queue,
    // not decided (a TCP connect sends its SYN again, then without the
    // chains).
    state->stopping.store(true);
    std::thread chains([this] { m_chains.remove(); });
    {
        std::lock_guard guard(state->lock);
        state->ending = true;
        state->work.notify_all();
    }
    if (state->receiver.joinable()) state->receiver.join();
    for (auto& decider : state->deciders) decider.join();
    chains.join();
    nfq_destroy_queue(state->queue);
    nfq_close(state->handle);
    delete state;
    m_state = nullptr;
    m_sockets.setDecidedByPackets(false);
}

}  // namespace vb::kern
