#include "QxNetMonDrv/firewall/qx_rule_db.h"

#include "QxNetMonDrv/firewall/qx_dns_cache.h"
#include "QxNetMonDrv/firewall/qx_netmon.h"
#include "drvcommon/hlpgeneral.h"

#include <arpa/inet.h>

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

/* Paths compare ignoring the case of ASCII letters. */
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

/* A hash of a path that ignores case, so that most paths that differ are told
 * apart by one comparison. */
uint32_t folded_hash(const char* text, size_t length) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i) h = (h ^ uint8_t(fold(text[i]))) * 16777619u;
    return h;
}

/* The same hash taken from the end of a text backwards: the hash of every
 * suffix of a name comes out of one pass, so a "*suffix" host pattern is told
 * apart from the names it cannot match by one comparison. */
uint32_t backward_hash(const char* text, size_t length) {
    uint32_t h = 2166136261u;
    for (size_t i = length; i > 0; --i) h = (h ^ uint8_t(fold(text[i - 1]))) * 16777619u;
    return h;
}

/* The texts a rule's conditions use, with their lengths and hashes. Equal
 * paths (ignoring case) of the stored rules share one number, so a decision
 * compares a process's path with each distinct rule path once. */
struct rule_texts {
    const char* self_path = nullptr;
    size_t self_length = 0;
    uint32_t self_hash = 0;
    uint32_t self_id = 0;
    const char* parent_path = nullptr;
    size_t parent_length = 0;
    uint32_t parent_hash = 0;
    uint32_t parent_id = 0;
    const char* host = nullptr;
    size_t host_length = 0;
    uint32_t host_hash = 0; /* backward hash of the name, or of the suffix after "*" */
};

const char* rule_text(const struct qx_rule* rule, uint32_t offset) {
    return qx_rule_text(reinterpret_cast<const struct qx_rule_user*>(rule), offset);
}

rule_texts texts_of(const struct qx_rule* rule) {
    rule_texts t;
    if (rule->self_type == QX_RULE_SELF_PATH && (t.self_path = rule_text(rule, rule->self_path))) {
        t.self_length = std::strlen(t.self_path);
        t.self_hash = folded_hash(t.self_path, t.self_length);
    }
    if (rule->parent_type == QX_RULE_PARENT_PATH && (t.parent_path = rule_text(rule, rule->parent_path))) {
        t.parent_length = std::strlen(t.parent_path);
        t.parent_hash = folded_hash(t.parent_path, t.parent_length);
    }
    if (rule->addr_type == QX_RULE_ADDR_HOST && (t.host = rule_text(rule, rule->addr_domain))) {
        t.host_length = std::strlen(t.host);
        const bool suffix = t.host[0] == '*';
        t.host_hash = backward_hash(t.host + (suffix ? 1 : 0), t.host_length - (suffix ? 1 : 0));
    }
    return t;
}

/* A stored rule: the list links and its texts found once, followed by the
 * copy of the rule's `length` bytes. */
struct stored_rule {
    stored_rule* next;
    stored_rule* prev;
    rule_texts texts;
    size_t size; /* bytes allocated */

    const struct qx_rule* rule() const { return reinterpret_cast<const struct qx_rule*>(this + 1); }
};

/* What a decision reads of each rule first: the process conditions, the
 * port and the host name's hash, enough to pass over the rules of other
 * programs and other hosts without touching the rules themselves. */
struct rule_key {
    const stored_rule* rule;
    uint32_t self_hash;
    uint32_t parent_hash;
    uint32_t self_id;
    uint32_t parent_id;
    uint32_t host_hash;
    uint16_t host_length; /* of the name, or of the suffix */
    uint8_t host_type;    /* 0 none, 1 a name, 2 "*suffix" */
    uint8_t range4;       /* an IPv4 address range, in host order: */
    uint32_t ip_start;
    uint32_t ip_end;
    int32_t self_pid;
    int32_t parent_pid;
    int32_t parent_layer;
    uint16_t port;
    uint16_t end_port;
    uint8_t self_type;
    uint8_t parent_type;
};

/* The keys of one kind of rule, in an array with room for `capacity`. */
struct key_array {
    rule_key* keys = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

/* A list of rules. Its verdict is whether any rule matches, so its keys are
 * kept in two parts: the rules without a host name, walked whole in list
 * order, and the host-name rules, found through a table by the name (for a
 * whole name) or by the suffix (for "*suffix"), so that a decision compares
 * only the host rules whose name or suffix a cached name of the remote
 * address has. */
struct rule_list {
    stored_rule* head = nullptr;
    stored_rule* tail = nullptr;
    uint32_t count = 0;
    key_array plain;
    key_array hosts;
    /* The host table: `bucket_count` (a power of two, twice the host keys'
     * room) heads of chains through `chain`; both hold a host key's index
     * plus one, 0 ending a chain. */
    uint32_t* buckets = nullptr;
    uint32_t bucket_count = 0;
    uint32_t* chain = nullptr;
    /* The distinct lengths of the "*suffix" rules' suffixes. */
    uint16_t suffix_lengths[QX_RULE_HOST_MAX] = {};
    uint32_t suffix_length_count = 0;
};

struct rules_db {
    bool initialised = false;
    vb::kern::RwLock lock{"com.velbrin.kext.firewall.rule_db"};
    rule_list allow;
    rule_list deny;
};

rules_db g_rules_db;

void list_append(rule_list& list, stored_rule* rule) {
    rule->next = nullptr;
    rule->prev = list.tail;
    if (list.tail)
        list.tail->next = rule;
    else
        list.head = rule;
    list.tail = rule;
    ++list.count;
}

void list_unlink(rule_list& list, stored_rule* rule) {
    if (rule->prev)
        rule->prev->next = rule->next;
    else
        list.head = rule->next;
    if (rule->next)
        rule->next->prev = rule->prev;
    else
        list.tail = rule->prev;
    rule->next = rule->prev = nullptr;
    --list.count;
}

stored_rule* list_find(const rule_list& list, uint32_t index) {
    for (stored_rule* r = list.head; r; r = r->next)
        if (r->rule()->index == index) return r;
    return nullptr;
}

void free_rule(stored_rule* rule) { qx_free(rule, rule->size); }

/* A host rule's place in the host table. */
uint32_t host_bucket(uint8_t type, uint32_t length, uint32_t hash, uint32_t bucket_count) {
    uint32_t h = hash ^ (length * 0x9e3779b1u) ^ (type == 2 ? 0x85ebca6bu : 0u);
    h ^= h >> 15;
    return h & (bucket_count - 1);
}

void chain_host_key(rule_list& list, uint32_t at) {
    const rule_key& k = list.hosts.keys[at];
    const uint32_t b = host_bucket(k.host_type, k.host_length, k.host_hash, list.bucket_count);
    list.chain[at] = list.buckets[b];
    list.buckets[b] = at + 1;
}

/* Room for `count` keys in `keys`: false when out of memory (the keys stay as
 * they were). */
bool reserve_array(key_array& keys, uint32_t count) {
    if (count <= keys.capacity) return true;
    uint32_t capacity = keys.capacity ? keys.capacity : 16;
    while (capacity < count) capacity *= 2;
    auto* grown = static_cast<rule_key*>(qx_malloc(sizeof(rule_key) * capacity));
    if (!grown) return false;
    if (keys.keys) {
        std::memcpy(static_cast<void*>(grown), keys.keys, sizeof(rule_key) * keys.count);
        qx_free(keys.keys, sizeof(rule_key) * keys.capacity);
    }
    keys.keys = grown;
    keys.capacity = capacity;
    return true;
}

/* Room for one more key in the list, a host rule's (`host`) or another's:
 * false when out of memory (the list stays as it was). */
bool reserve_keys(rule_list& list, bool host) {
    if (!host) return reserve_array(list.plain, list.plain.count + 1);
    if (list.hosts.count + 1 <= list.hosts.capacity) return true;
    const uint32_t old_capacity = list.hosts.capacity;
    uint32_t capacity = old_capacity ? old_capacity : 16;
    while (capacity < list.hosts.count + 1) capacity *= 2;
    const uint32_t bucket_count = capacity * 2;
    auto* buckets = static_cast<uint32_t*>(qx_malloc(sizeof(uint32_t) * bucket_count));
    auto* chain = static_cast<uint32_t*>(qx_malloc(sizeof(uint32_t) * capacity));
    if (!buckets || !chain || !reserve_array(list.hosts, capacity)) {
        if (buckets) qx_free(buckets, sizeof(uint32_t) * bucket_count);
        if (chain) qx_free(chain, sizeof(uint32_t) * capacity);
        return false;
    }
    if (list.buckets) qx_free(list.buckets, sizeof(uint32_t) * list.bucket_count);
    if (list.chain) qx_free(list.chain, sizeof(uint32_t) * old_capacity);
    list.buckets = buckets;
    list.bucket_count = bucket_count;
    list.chain = chain;
    std::memset(list.buckets, 0, sizeof(uint32_t) * bucket_count);
    for (uint32_t i = 0; i < list.hosts.count; ++i) chain_host_key(list, i);
    return true;
}

void release_keys(rule_list& list) {
    for (key_array* keys : {&list.plain, &list.hosts}) {
        qx_free(keys->keys, sizeof(rule_key) * keys->capacity);
        *keys = key_array{};
    }
    qx_free(list.buckets, sizeof(uint32_t) * list.bucket_count);
    qx_free(list.chain, sizeof(uint32_t) * (list.bucket_count / 2));
    list.buckets = list.chain = nullptr;
    list.bucket_count = 0;
    list.suffix_length_count = 0;
}

rule_key key_of(const stored_rule* stored) {
    const struct qx_rule* r = stored->rule();
    rule_key k;
    k.rule = stored;
    k.self_hash = stored->texts.self_hash;
    k.parent_hash = stored->texts.parent_hash;
    k.self_id = stored->texts.self_id;
    k.parent_id = stored->texts.parent_id;
    k.range4 = r->addr_type == QX_RULE_ADDR_RANGE;
    k.ip_start = ntohl(r->ip_start);
    k.ip_end = ntohl(r->ip_end);
    k.host_type = 0;
    k.host_hash = stored->texts.host_hash;
    k.host_length = 0;
    if (r->addr_type == QX_RULE_ADDR_HOST && stored->texts.host) {
        const bool suffix = stored->texts.host[0] == '*';
        k.host_type = suffix ? 2 : 1;
        k.host_length = uint16_t(stored->texts.host_length - (suffix ? 1 : 0));
    }
    k.self_pid = r->pid;
    k.parent_pid = r->parent_pid;
    k.parent_layer = r->parent_layer;
    k.port = r->port;
    k.end_port = r->end_port;
    k.self_type = uint8_t(r->self_type == QX_RULE_SELF_PID || r->self_type == QX_RULE_SELF_PATH ? r->self_type : 0);
    k.parent_type =
        uint8_t(r->parent_type == QX_RULE_PARENT_PID || r->parent_type == QX_RULE_PARENT_PATH ? r->parent_type : 0);
    return k;
}

bool is_host_key(const rule_key& k) { return k.host_type != 0; }

/* Adds the key of a rule appended to the list; its room suffices. */
void add_key(rule_list& list, const rule_key& k) {
    if (!is_host_key(k)) {
        list.plain.keys[list.plain.count++] = k;
        return;
    }
    const uint32_t at = list.hosts.count++;
    list.hosts.keys[at] = k;
    chain_host_key(list, at);
    if (k.host_type != 2) return;
    for (uint32_t i = 0; i < list.suffix_length_count; ++i)
        if (list.suffix_lengths[i] == k.host_length) return;
    list.suffix_lengths[list.suffix_length_count++] = k.host_length;
}

/* Writes the keys of the list again; its room suffices. */
void rebuild_keys(rule_list& list) {
    list.plain.count = 0;
    list.hosts.count = 0;
    list.suffix_length_count = 0;
    if (list.buckets) std::memset(list.buckets, 0, sizeof(uint32_t) * list.bucket_count);
    for (const stored_rule* r = list.head; r; r = r->next) add_key(list, key_of(r));
}

/* The number of a path among the stored rules' paths: that of an equal path
 * (ignoring case) already stored, else a new one. Under the write hold. */
uint32_t g_next_path_id = 1;

uint32_t path_id(const rule_list* lists[2], const char* path, size_t length, uint32_t hash) {
    for (int l = 0; l < 2; ++l) {
        for (const stored_rule* r = lists[l]->head; r; r = r->next) {
            const rule_texts& t = r->texts;
            if (t.self_path && t.self_hash == hash && t.self_length == length &&
                equal_ignoring_case(t.self_path, path, length))
                return t.self_id;
            if (t.parent_path && t.parent_hash == hash && t.parent_length == length &&
                equal_ignoring_case(t.parent_path, path, length))
                return t.parent_id;
        }
    }
    return g_next_path_id++;
}

/* A stored copy of a checked rule with its paths numbered, or null when out
 * of memory. Under the write hold. */
stored_rule* copy_rule(const struct qx_rule_user* rule) {
    const uint32_t length = rule->rule.length;
    const size_t size = sizeof(stored_rule) + length;
    auto* stored = static_cast<stored_rule*>(qx_malloc(size));
    if (!stored) return nullptr;
    auto* copy = reinterpret_cast<struct qx_rule*>(stored + 1);
    std::memcpy(static_cast<void*>(copy), rule, length);
    copy->link_next = copy->link_prev = nullptr;
    stored->size = size;
    stored->texts = texts_of(copy);
    const rule_list* lists[2] = {&g_rules_db.allow, &g_rules_db.deny};
    rule_texts& t = stored->texts;
    if (t.self_path) t.self_id = path_id(lists, t.self_path, t.self_length, t.self_hash);
    if (t.parent_path) {
        const bool same = t.self_path && t.self_hash == t.parent_hash && t.self_length == t.parent_length &&
                          equal_ignoring_case(t.self_path, t.parent_path, t.parent_length);
        t.parent_id = same ? t.self_id : path_id(lists, t.parent_path, t.parent_length, t.parent_hash);
    }
    return stored;
}

/* --- matching ------------------------------------------------------------------ */

constexpr int kLayers = QX_TCP_LOG_PPIDS + 1; /* the process and its ten ancestors */

constexpr int kHostNames = 8;

/* What one decision learns once about its socket: the executable paths of the
 * process and its ancestors (each looked up when a rule first needs it) and
 * the cached host names of the remote address. */
struct match_context {
    explicit match_context(const struct qx_tcp_log* socket_log)
        : log(socket_log),
          ancestors(qx_tcp_log_ppid_count(socket_log)),
          inherit(g_child_inherit.load(std::memory_order_relaxed) != 0) {
        const vb::kern::CallerProcess* caller = vb::kern::callerProcess();
        if (caller && caller->pid == socket_log->pid && !caller->path.empty()) recorded = caller;
    }
    const struct qx_tcp_log* log;
    /* The socket layer's record of the process the decision is for: its
     * executable as it was when the process acted. */
    const vb::kern::CallerProcess* recorded = nullptr;
    size_t ancestors;
    bool inherit;
    struct layer {
        int8_t known = 0; /* 0 not looked up, 1 found, -1 not found */
        uint32_t hash;
        size_t length;
        char* path;
        uint32_t same_id = 0; /* the rule paths' number found equal to this path */
    } layers[kLayers];
    char paths[kLayers][QX_RULE_PATH_MAX];
    /* The cached names that list the remote address, looked up when a host
     * rule first needs them: -2 not yet, -1 too many to keep (each host rule
     * then asks the cache itself). */
    int host_count = -2;
    size_t host_lengths[kHostNames];
    char hosts[kHostNames][QX_DNS_NAME_SIZE];
    /* backward_hash of every suffix of each name: [name][start] */
    uint32_t host_suffix_hashes[kHostNames][QX_DNS_NAME_SIZE];
};

/* Looks up the cached names of the remote address, once. */
void look_up_hosts(match_context& context) {
    const struct qx_tcp_log* log = context.log;
    const uint8_t* remote = log->domain == QX_AF_INET ? log->remote.in4.addr : log->remote.in6.addr;
    context.host_count =
        dns_names_for_address(log->domain == QX_AF_INET ? QX_AF_INET : QX_AF_INET6, remote, context.hosts, kHostNames);
    for (int i = 0; i < context.host_count; ++i) {
        const size_t n = qx_field_text_length(context.hosts[i], QX_DNS_NAME_SIZE);
        context.host_lengths[i] = n;
        uint32_t h = 2166136261u;
        if (n < QX_DNS_NAME_SIZE) context.host_suffix_hashes[i][n] = h; /* the empty suffix */
        for (size_t at = n; at > 0; --at) {
            h = (h ^ uint8_t(fold(context.hosts[i][at - 1]))) * 16777619u;
            context.host_suffix_hashes[i][at - 1] = h;
        }
    }
}

pid_t layer_pid(const struct qx_tcp_log* log, int layer) {
    if (layer == 0) return log->pid;
    if (layer >= 1 && layer <= QX_TCP_LOG_PPIDS) return log->ppids[layer - 1];
    return 0;
}

/* Looks up the executable path of the process at `layer`, once. */
[[gnu::noinline]] void look_up(match_context::layer& layer, char* path, pid_t pid) {
    layer.path = path;
    const bool found = pid > 0 && get_pid_exepath(pid, path, QX_RULE_PATH_MAX) == 0;
    layer.known = found ? 1 : -1;
    layer.length = found ? std::strlen(layer.path) : 0;
    layer.hash = found ? folded_hash(layer.path, layer.length) : 0;
}

/* The process at `layer` with its executable path looked up, or null for a
 * layer beyond the ancestors a log can hold. */
[[gnu::always_inline]] inline const match_context::layer* layer_of(match_context& context, int layer) {
    if (layer < 0 || layer >= kLayers) return nullptr;
    match_context::layer& l = context.layers[layer];
    if (l.known == 0) {
        if (layer == 0 && context.recorded && context.recorded->path.size() < QX_RULE_PATH_MAX) {
            l.path = context.paths[0];
            std::memcpy(l.path, context.recorded->path.c_str(), context.recorded->path.size() + 1);
            l.known = 1;
            l.length = context.recorded->path.size();
            l.hash = folded_hash(l.path, l.length);
        } else {
            look_up(l, context.paths[layer], layer_pid(context.log, layer));
        }
    }
    return &l;
}

/* Whether the process at `layer` runs the executable `path` (numbered `id`
 * among the rule paths). A process whose path cannot be found matches no
 * path (its short name would be the program's own choice). Each distinct
 * rule path is compared in full once per decision. */
inline bool layer_path_matches(match_context& context, int layer, const char* path, size_t length, uint32_t hash,
                               uint32_t id) {
    match_context::layer* l = path ? const_cast<match_context::layer*>(layer_of(context, layer)) : nullptr;
    if (!l || l->known != 1 || l->hash != hash || l->length != length) return false;
    if (id != 0 && l->same_id == id) return true;
    if (!equal_ignoring_case(l->path, path, length)) return false;
    l->same_id = id;
    return true;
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

bool matches(match_context& context, const struct qx_rule* rule, const rule_texts& texts) {
    const struct qx_tcp_log* log = context.log;
    const bool inherit = context.inherit;
    const size_t ancestors = context.ancestors;

    if (rule->parent_type == QX_RULE_PARENT_PID) {
        if (layer_pid(log, rule->parent_layer) != rule->parent_pid) return false;
    } else if (rule->parent_type == QX_RULE_PARENT_PATH) {
        if (!layer_path_matches(context, rule->parent_layer, texts.parent_path, texts.parent_length, texts.parent_hash,
                                texts.parent_id))
            return false;
    }

    if (rule->self_type == QX_RULE_SELF_PID) {
        bool ok = log->pid == rule->pid;
        for (size_t i = 0; !ok && inherit && i < ancestors; ++i) ok = log->ppids[i] == rule->pid;
        if (!ok) return false;
    } else if (rule->self_type == QX_RULE_SELF_PATH) {
        const char* path = texts.self_path;
        const size_t length = texts.self_length;
        const uint32_t hash = texts.self_hash;
        const uint32_t id = texts.self_id;
        bool ok = layer_path_matches(context, 0, path, length, hash, id);
        for (size_t i = 0; !ok && inherit && i < ancestors; ++i)
            ok = layer_path_matches(context, int(i) + 1, path, length, hash, id);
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
        const char* host = texts.host;
        if (!host) return false;
        if (context.host_count == -2) look_up_hosts(context);
        if (context.host_count >= 0) {
            /* A name equal to the pattern, or for "*suffix" a longer name
             * ending with the suffix; ignoring case. */
            const bool suffix = host[0] == '*';
            const char* wanted = suffix ? host + 1 : host;
            const size_t length = suffix ? texts.host_length - 1 : texts.host_length;
            for (int i = 0; i < context.host_count; ++i) {
                const size_t n = context.host_lengths[i];
                if (suffix ? n > length && equal_ignoring_case(context.hosts[i] + (n - length), wanted, length)
                           : n == length && equal_ignoring_case(context.hosts[i], wanted, length))
                    return true;
            }
            return false;
        }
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

[[gnu::always_inline]] inline bool layer_hash_is(match_context& context, int layer, uint32_t hash) {
    const match_context::layer* l = layer_of(context, layer);
    return l && l->known == 1 && l->hash == hash;
}

/* False when the key alone shows that the rule cannot match; true when the
 * rule is to be tested whole. */
[[gnu::always_inline]] inline bool key_may_match(match_context& context, const rule_key& k, uint16_t port,
                                                 uint32_t remote4) {
    if (k.port != 0 && port != k.port && !(k.end_port != 0 && k.port <= port && port <= k.end_port)) return false;
    const struct qx_tcp_log* log = context.log;
    /* An IPv4 range (as ipv4_range_matches; `remote4` is 0 for another family). */
    if (k.range4 && remote4 != 0 &&
        (k.ip_start == 0 || (remote4 != k.ip_start && !(remote4 > k.ip_start && k.ip_end != 0 &&
                                                        k.ip_end != k.ip_start && remote4 <= k.ip_end))))
        return false;
    const size_t inherited = context.inherit ? context.ancestors : 0;
    if (k.self_type == QX_RULE_SELF_PID) {
        bool ok = log->pid == k.self_pid;
        for (size_t i = 0; !ok && i < inherited; ++i) ok = log->ppids[i] == k.self_pid;
        if (!ok) return false;
    } else if (k.self_type == QX_RULE_SELF_PATH) {
        bool ok = layer_hash_is(context, 0, k.self_hash);
        for (size_t i = 0; !ok && i < inherited; ++i) ok = layer_hash_is(context, int(i) + 1, k.self_hash);
        if (!ok) return false;
    }
    if (k.parent_type == QX_RULE_PARENT_PID && layer_pid(log, k.parent_layer) != k.parent_pid) return false;
    if (k.parent_type == QX_RULE_PARENT_PATH && !layer_hash_is(context, k.parent_layer, k.parent_hash)) return false;
    if (k.host_type != 0) {
        /* A name rule needs a cached name of the remote address with its
         * hash; a suffix rule a longer name ending in a suffix with its hash. */
        if (context.host_count == -2) look_up_hosts(context);
        if (context.host_count < 0) return true; /* too many names: the rule asks the cache */
        for (int i = 0; i < context.host_count; ++i) {
            const size_t n = context.host_lengths[i];
            if (k.host_type == 1
                    ? n == k.host_length && n < QX_DNS_NAME_SIZE && context.host_suffix_hashes[i][0] == k.host_hash
                    : n > k.host_length && context.host_suffix_hashes[i][n - k.host_length] == k.host_hash)
                return true;
        }
        return false;
    }
    return true;
}

/* Whether a rule of the host table with this name or suffix matches. */
bool host_chain_matches(match_context& context, const rule_list& list, uint8_t type, uint32_t length, uint32_t hash,
                        uint16_t port, uint32_t remote4) {
    for (uint32_t at = list.buckets[host_bucket(type, length, hash, list.bucket_count)]; at != 0;
         at = list.chain[at - 1]) {
        const rule_key& k = list.hosts.keys[at - 1];
        if (k.host_hash == hash && k.host_length == length && k.host_type == type &&
            key_may_match(context, k, port, remote4) && matches(context, k.rule->rule(), k.rule->texts))
            return true;
    }
    return false;
}

/* Whether a rule of the array matches, walking it whole. */
bool any_key_matches(match_context& context, const key_array& keys, uint16_t port, uint32_t remote4) {
    for (uint32_t i = 0; i < keys.count; ++i) {
        const rule_key& k = keys.keys[i];
        if (key_may_match(context, k, port, remote4) && matches(context, k.rule->rule(), k.rule->texts)) return true;
    }
    return false;
}

/* Whether a rule of the list matches, under a shared hold of the lists. */
bool list_matches(match_context& context, const rule_list& list) {
    const uint16_t port = uint16_t(context.log->remote.bytes[2] << 8 | context.log->remote.bytes[3]);
    const uint32_t remote4 = context.log->domain == QX_AF_INET ? be32(context.log->remote.in4.addr) : 0;
    std::shared_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    if (any_key_matches(context, list.plain, port, remote4)) return true;
    if (list.hosts.count == 0) return false;
    if (context.host_count == -2) look_up_hosts(context);
    /* Too many names to keep: each host rule asks the cache. */
    if (context.host_count < 0) return any_key_matches(context, list.hosts, port, remote4);
    /* The rules naming a cached name of the address whole, then those whose
     * suffix ends one (a suffix shorter than the name). */
    for (int i = 0; i < context.host_count; ++i) {
        const size_t n = context.host_lengths[i];
        if (n < QX_DNS_NAME_SIZE &&
            host_chain_matches(context, list, 1, uint32_t(n), context.host_suffix_hashes[i][0], port, remote4))
            return true;
        for (uint32_t s = 0; s < list.suffix_length_count; ++s) {
            const uint32_t length = list.suffix_lengths[s];
            if (n > length && n - length < QX_DNS_NAME_SIZE &&
                host_chain_matches(context, list, 2, length, context.host_suffix_hashes[i][n - length], port, remote4))
                return true;
        }
    }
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
    if (get_pid_exepath(pid, exe, sizeof exe) != 0) return 0;
    const size_t length = std::strlen(path);
    return std::strlen(exe) == length && equal_ignoring_case(exe, path, length) ? 1 : 0;
}

int rule_socket_match_rule(const struct qx_tcp_log* log, const struct qx_rule* rule) {
    if (!log || !rule) return 0;
    match_context context(log);
    return matches(context, rule, texts_of(rule)) ? 1 : 0;
}

int rule_test_socket_allow(qx_tcplog_entry* record) {
    qx_run_opener_check();
    if (!g_rule_active.load()) return 1;

    const uint32_t flags = record->flags.load();
    if (flags & kDecided) return (flags & kAllowed) ? 1 : 0;
    check_ip_add_for_mapped(record);
    /* Another operation of this socket waits for an answer: a stream waits
     * for it too, datagrams pass meanwhile. One that is only being decided
     * (the socket's callbacks run on more than one thread here) is no
     * answer awaited: this operation is decided by the rules as well. */
    if ((flags & kPending) && record->asking.load() > 0) return record->log.protocol == QX_PROTO_TCP ? 0 : 1;
    record->flags = kPending;

    struct qx_tcp_log log;
    qx_tcplog_copy(record, &log);
    /* Decided for the process that acts on the socket (connects, sends,
     * receives) when the socket layer knows it, else for the one that made
     * it: a socket passed to another program is that program's now. */
    const vb::kern::CallerProcess* caller = vb::kern::callerProcess();
    if (caller && caller->pid > 0 && caller->pid != log.pid) {
        log.pid = caller->pid;
        qx_tcplog_read_ancestors(&log);
    }
    if (local_peer(&log)) {
        record->flags = kAllow;
        return 1;
    }
    const int verdict = rule_database_verdict(&log);
    if (verdict >= 0) {
        record->flags = verdict ? kAllow : kDeny;
        return verdict;
    }

    if (!g_silent_mode.load()) {
        record->asking.fetch_add(1);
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
        record->asking.fetch_sub(1);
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

int rule_database_verdict(const struct qx_tcp_log* log) {
    if (!log) return -1;
    match_context context(log);
    if (list_matches(context, g_rules_db.deny)) return 0;
    if (list_matches(context, g_rules_db.allow)) return 1;
    return -1;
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
    rule_list& list = rule->rule.allow ? g_rules_db.allow : g_rules_db.deny;
    stored_rule* copy = copy_rule(rule);
    if (!copy) return -1;
    const rule_key key = key_of(copy);
    if (!reserve_keys(list, is_host_key(key))) {
        free_rule(copy);
        return -1;
    }
    list_append(list, copy);
    add_key(list, key);
    return 0;
}

int rule_database_update(const struct qx_rule_user* rule, size_t received) {
    if (!rule || qx_rule_check(rule, received) != 0) return -1;
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    const uint32_t index = rule->rule.index;
    rule_list* list = &g_rules_db.allow;
    stored_rule* old = list_find(*list, index);
    if (!old) old = list_find(*(list = &g_rules_db.deny), index);
    if (!old) return -1;
    rule_list& target = rule->rule.allow ? g_rules_db.allow : g_rules_db.deny;
    stored_rule* copy = copy_rule(rule);
    if (!copy) return -1;
    if (!reserve_keys(target, is_host_key(key_of(copy)))) {
        free_rule(copy);
        return -1;
    }
    list_unlink(*list, old);
    free_rule(old);
    list_append(target, copy);
    rebuild_keys(*list);
    rebuild_keys(target);
    return 0;
}

int rule_database_remove(uint32_t index) {
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    rule_list* list = &g_rules_db.allow;
    stored_rule* old = list_find(*list, index);
    if (!old) old = list_find(*(list = &g_rules_db.deny), index);
    if (!old) return -1;
    list_unlink(*list, old);
    free_rule(old);
    rebuild_keys(*list);
    return 0;
}

void rule_database_remove_all() {
    std::unique_lock<vb::kern::RwLock> hold(g_rules_db.lock);
    for (rule_list* list : {&g_rules_db.allow, &g_rules_db.deny}) {
        while (stored_rule* r = list->head) {
            list_unlink(*list, r);
            free_rule(r);
        }
        release_keys(*list);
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

int rule_unknown_program_passes() {
    if (g_rule_active.load() == 0) return 1;
    return rule_database_deny_count() == 0 && g_silent_passdefault.load() != 0 ? 1 : 0;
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
