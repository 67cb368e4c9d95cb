#include "QxNetMonDrv/firewall/qx_rule_db.h"

#include "QxNetMonDrv/firewall/qx_dns_cache.h"
#include "QxNetMonDrv/firewall/qx_netmon.h"
#include "drvcommon/hlpgeneral.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>

std::atomic<int> g_rule_active{0};
std::atomic<int> g_silent_mode{1};
std::atomic<int> g_silent_passdefault{1};
std::atomic<int> g_child_inherit{1};
std::atomic<int> g_request_timeout{20};

namespace {

constexpr uint32_t kPending = QX_TCPLOG_PENDING;
constexpr uint32_t kDecided = QX_TCPLOG_DECIDED;
constexpr uint32_t kAllowed = QX_TCPLOG_ALLOWED;
constexpr uint32_t kAllow = QXFW_ASK_ALLOW;
constexpr uint32_t kDeny = QXFW_ASK_DENY;

/* --- the rule lists ------------------------------------------------------------ */

struct rule_list {
    struct qx_rule* head = nullptr;
    struct qx_rule* tail = nullptr;
    uint32_t count = 0;
};

struct rules_db {
    bool initialised = false;
    vb::kern::RwLock lock{"com.velbrin.kext.firewall.rule_db"};
    rule_list allow;
    rule_list deny;
};

rules_db g_rules_db;

void list_append(rule_list& list, struct qx_rule* rule) {
    rule->link_next = nullptr;
    rule->link_prev = list.tail;
    if (list.tail)
        list.tail->link_next = rule;
    else
        list.head = rule;
    list.tail = rule;
    ++list.count;
}

void list_unlink(rule_list& list, struct qx_rule* rule) {
    if (rule->link_prev)
        rule->link_prev->link_next = rule->link_next;
    else
        list.head = rule->link_next;
    if (rule->link_next)
        rule->link_next->link_prev = rule->link_prev;
    else
        list.tail = rule->link_prev;
    rule->link_next = rule->link_prev = nullptr;
    --list.count;
}

struct qx_rule* list_find(const rule_list& list, uint32_t index) {
    for (struct qx_rule* r = list.head; r; r = r->link_next)
        if (r->index == index) return r;
    return nullptr;
}

void free_rule(struct qx_rule* rule) { qx_free(rule, rule->length); }

/* A stored copy of a checked rule, or null when out of memory. */
struct qx_rule* copy_rule(const struct qx_rule_user* rule) {
    const uint32_t length = rule->rule.length;
    auto* copy = static_cast<struct qx_rule*>(qx_malloc(length));
    if (!copy) return nullptr;
    std::memcpy(static_cast<void*>(copy), rule, length);
    copy->link_next = copy->link_prev = nullptr;
    return copy;
}

/* --- matching ------------------------------------------------------------------ */

constexpr int kLayers = QX_TCP_LOG_PPIDS + 1; /* the process and its ten ancestors */

/* The executable paths of the socket's process and ancestors, each looked up
 * at most once per decision, when a path rule first needs it. */
struct match_context {
    const struct qx_tcp_log* log;
    int8_t known[kLayers] = {}; /* 0 not looked up, 1 found, -1 not found */
    char paths[kLayers][QX_RULE_PATH_MAX];
};

pid_t layer_pid(const struct qx_tcp_log* log, int layer) {
    if (layer == 0) return log->pid;
    if (layer >= 1 && layer <= QX_TCP_LOG_PPIDS) return log->ppids[layer - 1];
    return 0;
}

/* Whether the process at `layer` runs the executable `path`. A process whose
 * path cannot be found matches no path (its short name would be the
 * program's own choice). */
bool layer_path_matches(match_context& context, int layer, const char* path) {
    const pid_t pid = layer_pid(context.log, layer);
    if (pid <= 0 || !path) return false;
    if (context.known[layer] == 0)
        context.known[layer] = get_pid_exepath(pid, context.paths[layer], QX_RULE_PATH_MAX) == 0 ? 1 : -1;
    return context.known[layer] == 1 && strcasecmp(context.paths[layer], path) == 0;
}

const char* rule_text(const struct qx_rule* rule, uint32_t offset) {
    return qx_rule_text(reinterpret_cast<const struct qx_rule_user*>(rule), offset);
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

bool ipv4_range_matches(const struct qx_tcp_log* log, const struct qx_rule* rule) {
    const uint32_t r = be32(log->remote.in4.addr);
    uint8_t bytes[4];
    std::memcpy(bytes, &rule->ip_start, 4);
    const uint32_t s = be32(bytes);
    std::memcpy(bytes, &rule->ip_end, 4);
    const uint32_t e = be32(bytes);
    if (r == 0 || s == 0) return false;
    if (r == s) return true;
    return r > s && e != 0 && e != s && r <= e;
}

bool ipv6_range_matches(const struct qx_tcp_log* log, const struct qx_rule* rule) {
    const uint8_t* r = log->remote.in6.addr;
    if (all_zero(r, 16) || all_zero(rule->ip6_start, 16)) return false;
    const int fromStart = std::memcmp(r, rule->ip6_start, 16);
    if (fromStart == 0) return true;
    if (fromStart < 0 || all_zero(rule->ip6_end, 16) || std::memcmp(rule->ip6_end, rule->ip6_start, 16) == 0)
        return false;
    return std::memcmp(r, rule->ip6_end, 16) <= 0;
}

bool local_network(const struct qx_tcp_log* log) {
    if (log->domain == QX_AF_INET) {
        const uint8_t* a = log->remote.in4.addr;
        if (all_zero(a, 4)) return false;
        return a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168);
    }
    const uint8_t* a = log->remote.in6.addr;
    return (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) || (a[0] == 0xff && (a[1] & 0x0f) == 5);
}

bool matches(match_context& context, const struct qx_rule* rule) {
    const struct qx_tcp_log* log = context.log;
    const bool inherit = g_child_inherit.load(std::memory_order_relaxed) != 0;
    const size_t ancestors = qx_tcp_log_ppid_count(log);

    if (rule->parent_type == QX_RULE_PARENT_PID) {
        if (layer_pid(log, rule->parent_layer) != rule->parent_pid) return false;
    } else if (rule->parent_type == QX_RULE_PARENT_PATH) {
        if (!layer_path_matches(context, rule->parent_layer, rule_text(rule, rule->parent_path))) return false;
    }

    if (rule->self_type == QX_RULE_SELF_PID) {
        bool ok = log->pid == rule->pid;
        for (size_t i = 0; !ok && inherit && i < ancestors; ++i) ok = log->ppids[i] == rule->pid;
        if (!ok) return false;
    } else if (rule->self_type == QX_RULE_SELF_PATH) {
        const char* path = rule_text(rule, rule->self_path);
        bool ok = layer_path_matches(context, 0, path);
        for (size_t i = 0; !ok && inherit && i < ancestors; ++i) ok = layer_path_matches(context, int(i) + 1, path);
        if (!ok) return false;
    }

    if (rule->domain != 0 && rule->domain != uint32_t(log->domain)) return false;
    if (rule->protocol != 0 && rule->protocol != uint32_t(log->protocol)) return false;

    if (rule->port != 0) {
        const uint16_t port = uint16_t(log->remote.bytes[2] << 8 | log->remote.bytes[3]);
        const bool inRange = rule->end_port != 0 && rule->port <= port && port <= rule->end_port;
        if (port != rule->port && !inRange) return false;
    }

    switch (rule->addr_type) {
    case QX_RULE_ADDR_HOST: {
        const char* host = rule_text(rule, rule->addr_domain);
        if (log->domain == QX_AF_INET) {
            uint32_t address;
            std::memcpy(&address, log->remote.in4.addr, 4);
            return check_ip4_match_domain(address, host) == 1;
        }
        return check_ip6_match_domain(log->remote.in6.addr, host) == 1;
    }
    case QX_RULE_ADDR_RANGE:
        return log->domain == QX_AF_INET ? ipv4_range_matches(log, rule) : ipv6_range_matches(log, rule);
    case QX_RULE_ADDR_LOCAL: return local_network(log);
    default: return true;
    }
}

/* The first rule of the list that matches, under a shared hold of the lists. */
bool list_matches(match_context& context, const rule_list& list) {
    std::shared_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    for (const struct qx_rule* r = list.head; r; r = r->link_next)
        if (matches(context, r)) return true;
    return false;
}

bool local_peer(const struct qx_tcp_log* log) {
    if (log->domain == QX_AF_INET) {
        static const uint8_t loopback[4] = {127, 0, 0, 1};
        return all_zero(log->remote.in4.addr, 4) || std::memcmp(log->remote.in4.addr, loopback, 4) == 0;
    }
    const uint8_t* a = log->remote.in6.addr;
    return all_zero(a, 15) && (a[15] == 0 || a[15] == 1);
}

/* --- the question pool ------------------------------------------------------------ */

struct request_mgr {
    bool initialised = false;
    int count = 0;
    int read_pos = 0;
    vb::kern::Mutex mutex{"com.velbrin.kext.firewall.req_mgr"};
    struct qx_tcp_log slots[QX_REQUEST_POOL_SIZE];
};

request_mgr g_request_mgr;

}  // namespace

/* --- settings -------------------------------------------------------------------- */

void rule_reset_settings() {
    g_rule_active = 0;
    g_silent_mode = 1;
    g_silent_passdefault = 1;
    g_child_inherit = 1;
    g_request_timeout = 20;
}

void rule_set_silentmode(int on) { g_silent_mode = on; }
void rule_set_passdefault(int allow) { g_silent_passdefault = allow; }
void rule_set_child_inherit(int on) { g_child_inherit = on; }

void rule_set_timeout(int seconds) {
    if (seconds > 0) g_request_timeout = seconds;
}

void rule_set_active(int on) {
    if (on) {
        g_rule_active = on;
        return;
    }
    g_rule_active = 0;
    /* Every question still waiting is let through. */
    std::lock_guard<vb::kern::Mutex> hold(g_request_mgr.mutex);
    for (int i = 0; i < g_request_mgr.count; ++i) {
        struct qx_tcp_log& q = g_request_mgr.slots[(g_request_mgr.read_pos + i) % QX_REQUEST_POOL_SIZE];
        if (q.flags & kDecided) continue;
        q.flags = kAllow;
        set_tcplog_rule_flag(q.index, q.socket, kAllow);
    }
    g_request_mgr.count = 0;
    g_request_mgr.read_pos = 0;
}

/* --- the decision ----------------------------------------------------------------- */

int rule_app_path_match(pid_t pid, const char* path) {
    if (pid <= 0 || !path) return 0;
    char exe[QX_RULE_PATH_MAX];
    return get_pid_exepath(pid, exe, sizeof exe) == 0 && strcasecmp(exe, path) == 0 ? 1 : 0;
}

int rule_socket_match_rule(const struct qx_tcp_log* log, const struct qx_rule* rule) {
    if (!log || !rule) return 0;
    match_context context;
    context.log = log;
    return matches(context, rule) ? 1 : 0;
}

int rule_test_socket_allow(qx_tcplog_entry* record) {
    qx_run_opener_check();
    if (!g_rule_active.load()) return 1;

    const uint32_t flags = record->flags.load();
    if (flags & kDecided) return (flags & kAllowed) ? 1 : 0;
    check_ip_add_for_mapped(record);
    /* Another operation of this socket waits for an answer: a stream waits
     * for it too, datagrams pass meanwhile. */
    if (flags & kPending) return record->log.protocol == QX_PROTO_TCP ? 0 : 1;
    record->flags = kPending;

    struct qx_tcp_log log;
    qx_tcplog_copy(record, &log);
    if (local_peer(&log)) {
        record->flags = kAllow;
        return 1;
    }
    match_context context;
    context.log = &log;
    if (list_matches(context, g_rules_db.deny)) {
        record->flags = kDeny;
        return 0;
    }
    if (list_matches(context, g_rules_db.allow)) {
        record->flags = kAllow;
        return 1;
    }

    if (!g_silent_mode.load()) {
        rule_pool_insert(&log);
        vb::kern::wakeup(&g_request_channel);
        vb::kern::Mutex& mutex = qx_tcplog_mutex();
        int slept = 0;
        mutex.lock();
        if (!(record->flags.load() & kDecided)) {
            const int seconds = g_request_timeout.load();
            slept = vb::kern::msleep(&record->wait_word, &mutex, "qxfwskwt",
                                     std::chrono::seconds(seconds > 0 ? seconds : 1));
        }
        const uint32_t answer = record->flags.load();
        mutex.unlock();
        /* An answer wins, also one that came after the time ran out. */
        if (answer & kDecided) return (answer & kAllowed) ? 1 : 0;
        if (slept == 0) return 0; /* woken with bits that decide nothing */
    }
    if (g_silent_passdefault.load()) {
        record->flags = kAllow;
        return 1;
    }
    record->flags = kDeny;
    return 0;
}

int rule_set_socket_allow(const struct qx_tcp_log* answer) {
    if (!answer) return -1;
    return set_tcplog_rule_flag(answer->index, answer->socket, answer->flags);
}

/* --- the rule database -------------------------------------------------------------- */

int rule_database_init() {
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    g_rules_db.initialised = true;
    return 0;
}

int rule_database_insert(const struct qx_rule_user* rule, size_t received) {
    if (!rule || qx_rule_check(rule, received) != 0) return -1;
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    if (!g_rules_db.initialised) return -1;
    const uint32_t index = rule->rule.index;
    if (list_find(g_rules_db.allow, index) || list_find(g_rules_db.deny, index)) return -1;
    struct qx_rule* copy = copy_rule(rule);
    if (!copy) return -1;
    list_append(copy->allow ? g_rules_db.allow : g_rules_db.deny, copy);
    return 0;
}

int rule_database_update(const struct qx_rule_user* rule, size_t received) {
    if (!rule || qx_rule_check(rule, received) != 0) return -1;
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    const uint32_t index = rule->rule.index;
    rule_list* list = &g_rules_db.allow;
    struct qx_rule* old = list_find(*list, index);
    if (!old) old = list_find(*(list = &g_rules_db.deny), index);
    if (!old) return -1;
    struct qx_rule* copy = copy_rule(rule);
    if (!copy) return -1;
    list_unlink(*list, old);
    free_rule(old);
    list_append(copy->allow ? g_rules_db.allow : g_rules_db.deny, copy);
    return 0;
}

int rule_database_remove(uint32_t index) {
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    rule_list* list = &g_rules_db.allow;
    struct qx_rule* old = list_find(*list, index);
    if (!old) old = list_find(*(list = &g_rules_db.deny), index);
    if (!old) return -1;
    list_unlink(*list, old);
    free_rule(old);
    return 0;
}

void rule_database_remove_all() {
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    for (rule_list* list : {&g_rules_db.allow, &g_rules_db.deny}) {
        while (struct qx_rule* r = list->head) {
            list_unlink(*list, r);
            free_rule(r);
        }
    }
}

int rule_database_destroy() {
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    if (g_rules_db.allow.count != 0 || g_rules_db.deny.count != 0) return -1;
    g_rules_db.initialised = false;
    return 0;
}

uint32_t rule_database_allow_count() {
    std::shared_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    return g_rules_db.allow.count;
}

uint32_t rule_database_deny_count() {
    std::shared_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    return g_rules_db.deny.count;
}

/* --- the question pool ------------------------------------------------------------- */

int rule_pool_init() {
    std::lock_guard<vb::kern::Mutex> hold(g_request_mgr.mutex);
    if (g_request_mgr.initialised) return 0;
    g_request_mgr.count = 0;
    g_request_mgr.read_pos = 0;
    g_request_mgr.initialised = true;
    return 0;
}

void rule_pool_destroy() {
    std::lock_guard<vb::kern::Mutex> hold(g_request_mgr.mutex);
    g_request_mgr.initialised = false;
    g_request_mgr.count = 0;
    g_request_mgr.read_pos = 0;
}

void rule_pool_insert(const struct qx_tcp_log* question) {
    std::lock_guard<vb::kern::Mutex> hold(g_request_mgr.mutex);
    if (!g_request_mgr.initialised || !question) return;
    if (g_request_mgr.count < QX_REQUEST_POOL_SIZE) {
        g_request_mgr.slots[(g_request_mgr.read_pos + g_request_mgr.count) % QX_REQUEST_POOL_SIZE] = *question;
        ++g_request_mgr.count;
        return;
    }
    /* Full: the oldest question is dropped; its socket ends by time-out. */
    g_request_mgr.slots[g_request_mgr.read_pos] = *question;
    g_request_mgr.read_pos = (g_request_mgr.read_pos + 1) % QX_REQUEST_POOL_SIZE;
}

int rule_pool_read_one(struct qx_tcp_log* out) {
    std::lock_guard<vb::kern::Mutex> hold(g_request_mgr.mutex);
    while (g_request_mgr.count > 0) {
        const struct qx_tcp_log& q = g_request_mgr.slots[g_request_mgr.read_pos];
        g_request_mgr.read_pos = (g_request_mgr.read_pos + 1) % QX_REQUEST_POOL_SIZE;
        --g_request_mgr.count;
        if (q.flags & kDecided) continue;
        if (out) *out = q;
        return 0;
    }
    return -1;
}

void rule_pool_test_all_request(const struct qx_rule* rule) {
    if (!rule) return;
    std::lock_guard<vb::kern::Mutex> hold(g_request_mgr.mutex);
    for (int i = 0; i < g_request_mgr.count; ++i) {
        struct qx_tcp_log& q = g_request_mgr.slots[(g_request_mgr.read_pos + i) % QX_REQUEST_POOL_SIZE];
        if ((q.flags & kDecided) || !rule_socket_match_rule(&q, rule)) continue;
        q.flags = rule->allow ? kAllow : kDeny;
        set_tcplog_rule_flag(q.index, q.socket, q.flags);
    }
}

int rule_pool_count() {
    std::lock_guard<vb::kern::Mutex> hold(g_request_mgr.mutex);
    return g_request_mgr.count;
}
