/*
 * Registers one socket filter for the IPv4 and IPv6 socket kinds the system accepts and keeps a
 * linked list of connection records for the sockets that attach. Attach creates a record and hands
 * it back as the cookie; later callbacks use that cookie to fill in addresses and times, ask for a
 * decision, and either refuse with ECANCELED or count the bytes. Detach only marks a listed record
 * inactive, and the record stays until a reader has copied it or room is needed. List, counters
 * and log fields share one mutex, while decision bits and byte counts are atomics. Registration
 * must come before attaching, and unregistering is repeated until it answers 0.
 */
#include "QxNetMonDrv/firewall/qx_socket_filter.h"

#include "QxNetMonDrv/firewall/qx_dns_cache.h"
#include "QxNetMonDrv/firewall/qx_netmon.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "platform/kernel/iokit.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

using vb::kern::Packet;
using vb::kern::SockAddr;
using vb::kern::Socket;
using vb::kern::SocketContext;
using vb::kern::SocketEvent;

// Zeroed at load, so `tail` is null and `accepting` false until qx_register_filter sets them.
// Attach refuses sockets before that, which keeps append_locked from writing through a null tail.
qx_filter_stat g_filter_stat{};

namespace {

// Functions whose names end in `_locked` expect the caller to hold this. Calls that log, wake a
// sleeper, or look up paths and ancestors are made outside it.
vb::kern::Mutex g_tcplog_mutex{"com.velbrin.iokit.netmon"};

/* --- executables of the processes seen ------------------------------------------- */

/* A process's log is read up to two seconds after its socket was made: a
 * program that ran for less is gone by then, and only what was learnt while
 * it ran names it. */
class exe_memory {
public:
    // Number of pids remembered; the 1025th new one pushes out the pid that was first seen longest
    // ago.
    static constexpr size_t kKept = 1024;

    // Looks the path up with the lock released, so two threads may read the same pid at once;
    // insert_or_assign then lets the later result win. An empty answer leaves whatever was known
    // before untouched.
    void remember(pid_t pid) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const auto known = m_paths.find(pid);
            /* The host's process facts are fresh for two seconds: a pid that
             * another program took since is read again. */
            if (known != m_paths.end() && vb::kern::nowSeconds() - known->second.second < 2) return;
        }
        std::string path = vb::kern::processes().executablePath(pid, QX_EXE_PATH_MAX);
        if (path.empty()) return;
        std::lock_guard<std::mutex> hold(m_lock);
        auto [at, fresh] = m_paths.insert_or_assign(pid, std::make_pair(std::move(path), vb::kern::nowSeconds()));
        // Only a pid new to the map is queued, so each key of m_paths stands in m_order exactly
        // once. Reading a known pid again refreshes its path but not its place in the queue.
        if (!fresh) return;
        m_order.push_back(pid);
        if (m_order.size() > kKept) {
            m_paths.erase(m_order.front());
            m_order.pop_front();
        }
    }

    int path_of(pid_t pid, char* buffer, size_t size) {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto known = m_paths.find(pid);
        if (known == m_paths.end()) return ESRCH;
        const std::string& path = known->second.first;
        // The terminating NUL needs a byte too: a 255-character path fits a 256-byte buffer, a
        // 256-character one does not.
        if (path.size() >= size) return ENAMETOOLONG;
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return 0;
    }

private:
    std::mutex m_lock;
    std::unordered_map<pid_t, std::pair<std::string, uint32_t>> m_paths; /* path, when read */
    std::deque<pid_t> m_order;                                           /* oldest first */
};

// Has its own lock and is not emptied by unregistering, so paths learnt earlier can still be
// answered afterwards.
exe_memory g_exe_memory;

/* --- records --------------------------------------------------------------------- */

qx_tcplog_entry* new_entry() {
    void* block = qx_malloc(sizeof(qx_tcplog_entry));
    return block ? new (block) qx_tcplog_entry{} : nullptr;
}

// The destructor is run by hand because the block came from qx_malloc, and the size passed back
// must match the one allocated.
void delete_entry(qx_tcplog_entry* entry) {
    entry->~qx_tcplog_entry();
    qx_free(entry, sizeof(qx_tcplog_entry));
}

// `tail` holds the address of the last `link_next`, or of `head` when the list is empty, so one
// store links the record in both cases. Appending keeps the list oldest first, which the readers
// rely on.
void append_locked(qx_tcplog_entry* entry) {
    entry->link_next = nullptr;
    entry->link_prev = g_filter_stat.tail;
    *g_filter_stat.tail = entry;
    g_filter_stat.tail = &entry->link_next;
}

// Unlinks and frees the record, so a caller walking the list must take `link_next` first. No
// counter changes here: `held` covers listed records only and is lowered by remove_tcplog_locked.
void unlink_locked(qx_tcplog_entry* entry) {
    if (entry->link_next)
        entry->link_next->link_prev = entry->link_prev;
    else
        g_filter_stat.tail = entry->link_prev;
    *entry->link_prev = entry->link_next;
    delete_entry(entry);
}

void remove_tcplog_locked(qx_tcplog_entry* entry) {
    --g_filter_stat.held;
    unlink_locked(entry);
}

// Forgets the records without freeing them; a caller with records left must delete them first, as
// qx_unregister_filter does.
void reset_list_locked() {
    g_filter_stat.head = nullptr;
    g_filter_stat.tail = &g_filter_stat.head;
    g_filter_stat.held = 0;
    g_filter_stat.attached = 0;
    g_filter_stat.unlisted = 0;
    g_filter_stat.full_said = false;
}

// The plain copy comes first, then the live atomics are laid over it, since the copies of these
// fields inside `log` are not kept up to date. They are loaded one by one, so the byte counts may
// be a packet apart.
void copy_locked(qx_tcplog_entry* entry, struct qx_tcp_log* out) {
    *out = entry->log;
    out->link_next = nullptr;
    out->link_prev = nullptr;
    out->flags = entry->flags.load();
    out->state = entry->state.load();
    out->bytes_in = entry->bytes_in.load();
    out->bytes_out = entry->bytes_out.load();
}

/* Keeps the first address only; one too long for the socket's family is not
 * kept. */
bool store_address_locked(union qx_sockaddr& field, const SockAddr& address, int domain) {
    // A zero length marks the field as still empty.
    if (field.sa.len != 0) return false;
    const uint8_t length = address.length();
    // At most 16 bytes are taken for an IPv4 socket and 28 for an IPv6 one, the sizes of their
    // socket addresses. A 28-byte address on an IPv4 socket is therefore dropped rather than cut
    // short.
    if (length == 0 || length >= (domain == QX_AF_INET ? 17 : 29)) return false;
    std::memcpy(field.bytes, address.bytes, length);
    return true;
}

// Runs for each addressed packet, so the acquire load lets later packets skip the mutex once an
// address is kept. The flag is set only after a successful store; a rejected address leaves the
// field open for the next one.
void qx_store_remote(qx_tcplog_entry* entry, const SockAddr& address) {
    if (entry->remote_known.load(std::memory_order_acquire)) return;
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    if (store_address_locked(entry->log.remote, address, entry->log.domain))
        entry->remote_known.store(true, std::memory_order_release);
}

void qx_store_local(qx_tcplog_entry* entry, const SockAddr& address) {
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    store_address_locked(entry->log.local, address, entry->log.domain);
}

// Gathers process facts before the mutex is taken and before the record is on the list, so the
// fields need no lock until append_locked. Null means either a domain other than IPv4 or IPv6, or
// no memory.
qx_tcplog_entry* create_new_tcplog(Socket& so, const SocketContext& context) {
    const int domain = so.domain();
    const int type = so.type();
    const int protocol = so.protocol();
    if (domain != QX_AF_INET && domain != QX_AF_INET6) return nullptr;
    qx_tcplog_entry* entry = new_entry();
    if (!entry) return nullptr;

    struct qx_tcp_log& log = entry->log;
    log.socket = so.id();
    log.active = 1;
    log.domain = domain;
    log.type = type;
    log.protocol = protocol;
    log.create_time = vb::kern::nowSeconds();
    log.pid = context.pid;
    log.uid = int32_t(context.uid);
    qx_tcplog_read_ancestors(&log);
    entry->flags = QX_TCPLOG_RETEST;
    // Done now because the process is certain to be known only while it is making the socket; the
    // log may be read after it has ended.
    g_exe_memory.remember(context.pid);

    bool say_full = false;
    {
        std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
        // Makes room by dropping logs that nobody has read. With 5000 held and 4990 attached, up
        // to 10 can go; when both are 5000 there is nothing to drop and the walk is skipped.
        if (g_filter_stat.held >= g_filter_stat.limit && g_filter_stat.attached < g_filter_stat.held) {
            for (qx_tcplog_entry* e = g_filter_stat.head; e;) {
                qx_tcplog_entry* next = e->link_next;
                // `released` is required as well as inactive: unregistering clears `active` on
                // records whose sockets still hold them as cookies, and those must not be freed.
                if (!e->log.active && e->released && !e->unlisted) remove_tcplog_locked(e);
                e = next;
            }
        }
        // Numbered under the same hold of the mutex as the append, so list order is also index
        // order. Records past the limit use up a number too.
        log.index = g_filter_stat.next_index++;
        /* Past the limit a socket is filtered like any other (its decisions,
         * answers and rule changes reach it through the list), but its log is
         * never handed out and goes at its detach. */
        append_locked(entry);
        if (g_filter_stat.held >= g_filter_stat.limit) {
            entry->unlisted = true;
            ++g_filter_stat.unlisted;
            // The message is given once per full spell: `full_said` silences the following sockets
            // until one fits again. It is printed after the mutex is released.
            say_full = !g_filter_stat.full_said;
            g_filter_stat.full_said = true;
        } else {
            ++g_filter_stat.attached;
            ++g_filter_stat.held;
            g_filter_stat.full_said = false;
        }
    }
    if (say_full)
        vb::kern::IOLog("[QxNetMon] the %u connection logs are full: new sockets are filtered but not logged\n",
                        unsigned(QX_TCPLOG_LIMIT));
    return entry;
}

}  // namespace

// Walks up one parent at a time. Once a lookup gives no positive pid, `current` stays at or below
// zero, no further lookups are made and the remaining slots become 0.
void qx_tcplog_read_ancestors(struct qx_tcp_log* log) {
    const vb::kern::Processes& processes = vb::kern::processes();
    pid_t current = log->pid;
    for (int i = 0; i < QX_TCP_LOG_PPIDS; ++i) {
        const pid_t parent = current > 0 ? processes.parent(current) : -1;
        log->ppids[i] = parent > 0 ? parent : 0;
        current = parent;
    }
}

namespace {

// Called when the socket lets go of its cookie. A listed record stays for one last read, whereas
// an unlisted one is freed here because no reader would ever take it.
void inactive_one_tcplog(qx_tcplog_entry* entry) {
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    entry->released = true;
    if (entry->unlisted) {
        // qx_unregister_filter may already have cleared `active` and lowered the counter; testing
        // it keeps the same socket from being subtracted twice. The `active` test for listed
        // records below does the same.
        if (entry->log.active) --g_filter_stat.unlisted;
        unlink_locked(entry);
        return;
    }
    if (!entry->log.active) return;
    entry->log.active = 0;
    entry->log.connected = 0;
    --g_filter_stat.attached;
}

// Null for a socket that got no record; the callbacks then let the operation pass.
qx_tcplog_entry* entry_of(void* cookie) { return static_cast<qx_tcplog_entry*>(cookie); }

bool is_ip_family(int family) { return family == QX_AF_INET || family == QX_AF_INET6; }

/* --- the filter as the socket layer sees it ------------------------------------------ */

class NetMonFilter : public vb::kern::SocketFilter {
public:
    void unregistered(uint32_t handle) override { qx_unregistered_fn_ip(handle); }
    int attach(void** cookie, Socket& so, const SocketContext& context) override {
        return qx_attach_fn_ip(cookie, so, context);
    }
    void detach(void* cookie, Socket& so) override { qx_detach_fn(cookie, so); }
    void notify(void* cookie, Socket& so, SocketEvent event) override { qx_notify_fn(cookie, so, event); }
    int dataIn(void* cookie, Socket& so, const SockAddr* from, const Packet& packet) override {
        return qx_data_in_fn(cookie, so, from, packet);
    }
    int dataOut(void* cookie, Socket& so, const SockAddr* to, const Packet& packet) override {
        return qx_data_out_fn(cookie, so, to, packet);
    }
    int connectIn(void* cookie, Socket& so, const SockAddr& from) override {
        return qx_connect_in_fn(cookie, so, from);
    }
    int connectOut(void* cookie, Socket& so, const SockAddr& to) override { return qx_connect_out_fn(cookie, so, to); }
    int bind(void* cookie, Socket& so, const SockAddr& address) override { return qx_bind_fn(cookie, so, address); }
    int setOption(void*, Socket&) override { return 0; }
    int getOption(void*, Socket&) override { return 0; }
    int listen(void* cookie, Socket& so) override { return qx_listen_fn(cookie, so); }
};

NetMonFilter g_filter_callbacks;

}  // namespace

vb::kern::Mutex& qx_tcplog_mutex() { return g_tcplog_mutex; }

/* --- callbacks ------------------------------------------------------------------- */

int qx_attach_fn_ip(void** cookie, Socket& so, const SocketContext& context) {
    *cookie = nullptr;
    /* Sockets of the kernel itself are left alone. */
    if (!g_filter_stat.accepting.load() || context.pid == 0) return ENXIO;
    qx_tcplog_entry* entry = create_new_tcplog(so, context);
    // Covers a socket of another domain as well as a failed allocation; the cookie stays null in
    // both cases.
    if (!entry) return ENOBUFS;
    *cookie = entry;
    return 0;
}

void qx_detach_fn(void* cookie, Socket&) {
    if (qx_tcplog_entry* entry = entry_of(cookie)) inactive_one_tcplog(entry);
}

void qx_notify_fn(void* cookie, Socket& so, SocketEvent event) {
    qx_tcplog_entry* entry = entry_of(cookie);
    if (!entry) return;
    SockAddr own;
    // The socket is asked for its address before the mutex is taken, and only when connecting, the
    // one event that uses it.
    const bool hasOwn = event == SocketEvent::Connecting && so.localAddress(&own);
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    struct qx_tcp_log& log = entry->log;
    switch (event) {
    case SocketEvent::Connecting:
        // An address already stored by bind is kept; this fills the gap for sockets that connect
        // without binding.
        if (log.local.sa.len == 0 && hasOwn)
            std::memcpy(log.local.bytes, own.bytes, so.domain() == QX_AF_INET ? 16 : 28);
        break;
    case SocketEvent::Connected:
        log.connect_time = vb::kern::nowSeconds();
        log.connected = 1;
        break;
    // Only this event stamps the close time; the ones below just clear `connected`.
    case SocketEvent::Disconnected:
        log.close_time = vb::kern::nowSeconds();
        log.connected = 0;
        break;
    case SocketEvent::Disconnecting:
    case SocketEvent::Shutdown:
    case SocketEvent::Closing: log.connected = 0; break;
    default: break;
    }
}

// Order matters: the sender is stored before the decision is asked for, because the rule test is
// given only the record. Data without an address leaves the decision bits as they are, so an
// earlier decision can stand.
int qx_data_in_fn(void* cookie, Socket& so, const SockAddr* from, const Packet& packet) {
    qx_tcplog_entry* entry = entry_of(cookie);
    if (!entry) return 0;
    if (from) {
        qx_store_remote(entry, *from);
        entry->flags = QX_TCPLOG_RETEST; /* each addressed datagram is decided again */
        if (!rule_test_socket_allow(entry)) return ECANCELED;
        /* DNS answers feed the cache whatever the socket's own decision was. */
        if (so.protocol() == QX_PROTO_UDP && is_ip_family(so.domain()) && is_ip_family(from->family()) &&
            from->port() == 53)
            resloveUDPPacketIp4(packet.first, packet.firstLength);
        if (entry->log.protocol == QX_PROTO_ICMP && from->family() == QX_AF_INET) {
            std::unique_lock<vb::kern::Mutex> hold(g_tcplog_mutex);
            const bool same = entry->log.remote.sa.family == QX_AF_INET &&
                              std::memcmp(entry->log.remote.in4.addr, from->bytes + 4, 4) == 0;
            if (!same) return 0; /* passed, not counted */
        }
    } else if (!rule_test_socket_allow(entry)) {
        return ECANCELED;
    }
    // Relaxed order is enough, as no other data is published through the counter. Refused packets
    // have returned before this and are not counted.
    entry->bytes_in.fetch_add(packet.totalLength, std::memory_order_relaxed);
    return 0;
}

int qx_data_out_fn(void* cookie, Socket&, const SockAddr* to, const Packet& packet) {
    qx_tcplog_entry* entry = entry_of(cookie);
    if (!entry) return 0;
    if (to) {
        // A datagram names its own destination, but only the first one is kept in the log.
        // Resetting the bits makes each addressed send be decided again.
        qx_store_remote(entry, *to);
        entry->flags = QX_TCPLOG_RETEST;
    }
    if (!rule_test_socket_allow(entry)) return ECANCELED;
    entry->bytes_out.fetch_add(packet.totalLength, std::memory_order_relaxed);
    return 0;
}

namespace {

// Shared by both directions. The peer is stored first so that the decision can use it, and the
// direction bit is set only once the connection is allowed, so a refused attempt leaves no
// direction. Peers of other families pass undecided.
int connect_fn(void* cookie, const SockAddr& peer, uint32_t direction) {
    qx_tcplog_entry* entry = entry_of(cookie);
    if (!entry || !is_ip_family(peer.family())) return 0;
    qx_store_remote(entry, peer);
    if (!rule_test_socket_allow(entry)) return ECANCELED;
    entry->state.fetch_or(direction);
    return 0;
}

}  // namespace

int qx_connect_in_fn(void* cookie, Socket&, const SockAddr& from) {
    return connect_fn(cookie, from, QX_TCPLOG_INCOMING);
}

int qx_connect_out_fn(void* cookie, Socket&, const SockAddr& to) { return connect_fn(cookie, to, QX_TCPLOG_OUTGOING); }

// Records the address and never refuses; a server is decided on when it listens.
int qx_bind_fn(void* cookie, Socket&, const SockAddr& address) {
    qx_tcplog_entry* entry = entry_of(cookie);
    if (entry && is_ip_family(address.family())) qx_store_local(entry, address);
    return 0;
}

int qx_listen_fn(void* cookie, Socket&) {
    qx_tcplog_entry* entry = entry_of(cookie);
    if (!entry) return 0;
    return rule_test_socket_allow(entry) ? 0 : ECANCELED;
}

// One notice arrives per registered handle; qx_unregister_filter compares this count with
// `registrations` before it frees anything.
void qx_unregistered_fn_ip(uint32_t) { g_filter_stat.unregistered_count.fetch_add(1); }

/* --- the record list ----------------------------------------------------------------- */

size_t read_tcplogs(struct qx_tcp_log* buffer, size_t count) {
    if (!buffer) return 0;
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    size_t copied = 0;
    // Records past the limit are skipped without using a slot of the buffer. Attached sockets are
    // copied again on each call, so a reader sees the same index repeatedly with newer counts.
    for (qx_tcplog_entry* e = g_filter_stat.head; e && copied < count;) {
        qx_tcplog_entry* next = e->link_next;
        if (e->unlisted) {
            e = next;
            continue;
        }
        copy_locked(e, &buffer[copied++]);
        /* A detached socket's log is handed out once more, then dropped. */
        if (!e->log.active && e->released) remove_tcplog_locked(e);
        e = next;
    }
    return copied;
}

// Covers records past the limit too, since their sockets are filtered like the rest. Nothing is
// decided here; the sockets ask again at their next operation.
void unset_tcplogs_rule_flag() {
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    for (qx_tcplog_entry* e = g_filter_stat.head; e; e = e->link_next)
        if (e->log.active) e->flags = QX_TCPLOG_RETEST;
}

// Both index and socket must match, so an answer meant for an earlier log of the same socket id
// does not land on a newer one.
int set_tcplog_rule_flag(uint64_t index, uint64_t socket, uint32_t value) {
    const void* channel = nullptr;
    {
        std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
        for (qx_tcplog_entry* e = g_filter_stat.head; e; e = e->link_next) {
            if (e->log.index == index && e->log.socket == socket) {
                e->flags = value;
                // Only the address is used, as a sleep channel, and it is not read through once
                // the mutex is released. The bits are stored before the wakeup so that the woken
                // thread finds them.
                channel = &e->wait_word;
                break;
            }
        }
    }
    if (!channel) return -1;
    vb::kern::wakeup(channel);
    return 0;
}

void check_ip_add_for_mapped(qx_tcplog_entry* record) {
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    struct qx_tcp_log& log = record->log;
    // 24 bytes reach to the end of the IPv6 address: 8 bytes of length, family, port and flow
    // information, then 16 of address. A shorter one is left alone.
    if (log.domain == QX_AF_INET || log.remote.sa.family != QX_AF_INET6 || log.remote.sa.len < 24) return;
    const uint8_t* a = log.remote.in6.addr;
    static const uint8_t zero[12] = {};
    if (std::memcmp(a, zero, 8) != 0) return;
    const bool mapped = a[8] == 0 && a[9] == 0 && a[10] == 0xff && a[11] == 0xff;
    const bool compatible = std::memcmp(a + 8, zero, 4) == 0 && !(std::memcmp(a + 12, zero, 3) == 0 && a[15] <= 1);
    if (!mapped && !compatible) return;
    union qx_sockaddr v4;
    std::memset(&v4, 0, sizeof v4);
    v4.in4.len = 16;
    v4.in4.family = QX_AF_INET;
    v4.in4.port = log.remote.in6.port;
    std::memcpy(v4.in4.addr, a + 12, 4);
    log.remote = v4;
    log.domain = QX_AF_INET;
}

void qx_tcplog_copy(qx_tcplog_entry* record, struct qx_tcp_log* out) {
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    copy_locked(record, out);
}

int qx_tcplog_find(uint64_t socket, struct qx_tcp_log* out) {
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    // The walk goes on after a match: newer records stand later in the list, so the last match is
    // the newest. Records past the limit are found as well.
    qx_tcplog_entry* found = nullptr;
    for (qx_tcplog_entry* e = g_filter_stat.head; e; e = e->link_next)
        if (e->log.socket == socket) found = e;
    if (!found || !out) return -1;
    copy_locked(found, out);
    return 0;
}

int qx_exe_path_of(pid_t pid, char* buffer, size_t size) { return g_exe_memory.path_of(pid, buffer, size); }

uint32_t qx_tcplog_held() {
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    return g_filter_stat.held;
}

uint32_t qx_tcplog_attached() {
    std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
    return g_filter_stat.attached;
}

/* --- registration ------------------------------------------------------------------ */

int qx_register_filter() {
    if (g_filter_stat.registered) return 0;
    if (init_dns_manager() != 0 || rule_pool_init() != 0 || rule_database_init() != 0) return -1;
    {
        std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
        reset_list_locked();
        g_filter_stat.limit = QX_TCPLOG_LIMIT;
        g_filter_stat.next_index = 0;
        g_filter_stat.registrations = 0;
        g_filter_stat.unregistered_count = 0;
        g_filter_stat.handles_released = false;
        g_filter_stat.accepting = true;
    }
    static const int domains[] = {QX_AF_INET, QX_AF_INET6};
    static const int types[] = {vb::kern::kSockStream, vb::kern::kSockDgram, vb::kern::kSockRaw, vb::kern::kSockRdm};
    static const int protocols[] = {QX_PROTO_ICMP, QX_PROTO_TCP, QX_PROTO_UDP};
    vb::kern::FilterDescriptor filter{QX_FILTER_HANDLE, QX_FILTER_NAME, true, &g_filter_callbacks};
    for (int domain : domains) {
        for (int type : types) {
            for (int protocol : protocols) {
                /* Kinds the system does not have simply fail. */
                if (vb::kern::socketHost().registerFilter(filter, domain, type, protocol) != 0) continue;
                // Up to 2 x 4 x 3 = 24 kinds are tried. The handle moves on only after a success,
                // so the handles in use run without gaps from QX_FILTER_HANDLE, and unregistering
                // can rebuild them from the count alone.
                ++g_filter_stat.registrations;
                ++filter.handle;
            }
        }
    }
    // Set before the check below, since qx_unregister_filter returns at once when it is false and
    // would undo nothing.
    g_filter_stat.registered = true;
    /* A filter that no kind of socket took filters nothing: that is a failed
     * registration, undone. */
    if (g_filter_stat.registrations == 0) {
        qx_unregister_filter();
        return -1;
    }
    return 0;
}

// Works in stages and may be called again after -1: `registered` stays true until the end, and
// stages already done are not repeated. It stops new attaches, marks the records inactive, gives
// back the handles, waits for the notices, then frees.
int qx_unregister_filter() {
    if (!g_filter_stat.registered) return 0;
    {
        std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
        g_filter_stat.accepting = false;
        for (qx_tcplog_entry* e = g_filter_stat.head; e; e = e->link_next) {
            if (!e->log.active) continue;
            e->log.active = 0;
            e->log.connected = 0;
            // Lowers whichever counter the socket was added to. The record itself stays, because
            // its socket may still call in with it as the cookie.
            --(e->unlisted ? g_filter_stat.unlisted : g_filter_stat.attached);
        }
        if (g_filter_stat.attached != 0 || g_filter_stat.unlisted != 0) return -1;
    }
    // A repeated call must not give the same handles back twice.
    if (!g_filter_stat.handles_released) {
        for (int i = 0; i < g_filter_stat.registrations; ++i)
            vb::kern::socketHost().unregisterFilter(QX_FILTER_HANDLE + uint32_t(i));
        g_filter_stat.handles_released = true;
    }
    /* Sockets still running a callback hold the filter until they return. */
    if (g_filter_stat.unregistered_count.load() < g_filter_stat.registrations) return -1;
    {
        std::lock_guard<vb::kern::Mutex> hold(g_tcplog_mutex);
        // Frees whatever is left, unread logs included. This is allowed only after all notices
        // have come, when no callback can still hold a cookie.
        for (qx_tcplog_entry* e = g_filter_stat.head; e;) {
            qx_tcplog_entry* next = e->link_next;
            delete_entry(e);
            e = next;
        }
        reset_list_locked();
    }
    g_filter_stat.registrations = 0;
    g_filter_stat.unregistered_count = 0;
    g_filter_stat.registered = false;
    // Torn down after the notices for the same reason: the callbacks use the DNS cache and the
    // rules until the last one has returned.
    destroy_dns_manager();
    rule_pool_destroy();
    /* The rules go with the filter, so nothing stays allocated under the
     * module's tag. */
    rule_database_remove_all();
    rule_database_destroy();
    return 0;
}
