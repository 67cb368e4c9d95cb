#include "QxNetMonDrv/firewall/qx_dns_cache.h"

#include "platform/kernel/kern.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

struct dns_slot {
    struct dns_record record; /* name, index and the IPv4 addresses, as the device hands them out */
    uint8_t ip6[QX_DNS_RECORD_IPS][16];
};

struct dns_manager {
    bool initialised = false;
    uint64_t next_index = 0;
    int count = 0;     /* filled slots, up to QX_DNS_CACHE_SIZE */
    int write_pos = 0; /* slot of the next answer */
    vb::kern::RwLock lock{"com.velbrin.kext.firewall.dns_mgr"};
    dns_slot slots[QX_DNS_CACHE_SIZE];
};

dns_manager g_dns_mgr;

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void clear_slots() {
    for (dns_slot& slot : g_dns_mgr.slots) {
        std::memset(&slot, 0, sizeof slot);
        slot.record.index = QX_DNS_EMPTY_INDEX;
    }
}

bool name_matches(const char* name, const char* pattern) {
    if (!name || !pattern) return false;
    if (pattern[0] == '*') {
        const char* suffix = pattern + 1;
        const size_t n = std::strlen(name);
        const size_t s = std::strlen(suffix);
        return n > s && strcasecmp(name + (n - s), suffix) == 0;
    }
    return strcasecmp(name, pattern) == 0;
}

/* Walks the filled slots from the newest to the oldest until `found` says so. */
template <typename Found>
int walk_newest_first(const char* pattern, Found found) {
    if (!pattern) return 0;
    std::shared_lock<vb::kern::RwLock> hold(g_dns_mgr.lock);
    if (!g_dns_mgr.initialised) return 0;
    for (int i = 1; i <= g_dns_mgr.count; ++i) {
        const dns_slot& slot = g_dns_mgr.slots[(g_dns_mgr.write_pos - i + QX_DNS_CACHE_SIZE) % QX_DNS_CACHE_SIZE];
        if (name_matches(slot.record.name, pattern) && found(slot)) return 1;
    }
    return 0;
}

}  // namespace

int init_dns_manager() {
    std::unique_lock<vb::kern::RwLock> hold(g_dns_mgr.lock);
    if (g_dns_mgr.initialised) return 0;
    clear_slots();
    g_dns_mgr.next_index = 0;
    g_dns_mgr.count = 0;
    g_dns_mgr.write_pos = 0;
    g_dns_mgr.initialised = true;
    return 0;
}

void destroy_dns_manager() {
    std::unique_lock<vb::kern::RwLock> hold(g_dns_mgr.lock);
    g_dns_mgr.initialised = false;
}

namespace {

/* The name at `position`, as readDnsName; with `exact`, a label holding a NUL
 * or a '.' refuses the name, since its dotted text would be another name. An
 * owner name of an answer is read only to be passed over. */
int read_name(const uint8_t* position, const uint8_t* packet, size_t length, char name[QX_DNS_NAME_SIZE], bool exact) {
    if (!position || !packet || !name || position < packet || position >= packet + length) return -1;
    uint8_t scratch[QX_DNS_NAME_SIZE]; /* length bytes and label characters */
    size_t collected = 0;
    size_t at = size_t(position - packet);
    size_t here = 0; /* bytes read at the starting position */
    int occupied = -1;
    for (;;) {
        if (at >= length) return -1;
        const uint8_t b = packet[at];
        if (b == 0) {
            if (occupied < 0) occupied = int(here + 1);
            break;
        }
        if (b >= 0xc0) {
            if (at + 1 >= length) return -1;
            const size_t target = size_t(b & 0x3f) << 8 | packet[at + 1];
            if (target >= at) return -1; /* forward or at itself: no loops */
            if (occupied < 0) occupied = int(here + 2);
            at = target;
            continue;
        }
        if (b >= 0x40) return -1; /* extended and reserved label types */
        if (at + 1 + b > length || collected + 1 + b > QX_DNS_NAME_SIZE - 1) return -1;
        if (exact && (std::memchr(packet + at + 1, 0, b) || std::memchr(packet + at + 1, '.', b))) return -1;
        std::memcpy(scratch + collected, packet + at, 1 + size_t(b));
        collected += 1 + size_t(b);
        at += 1 + size_t(b);
        if (occupied < 0) here += 1 + size_t(b);
    }
    /* The collected labels as text. */
    size_t out = 0;
    for (size_t i = 0; i < collected;) {
        const size_t label = scratch[i++];
        if (out > 0) name[out++] = '.';
        std::memcpy(name + out, scratch + i, label);
        out += label;
        i += label;
    }
    name[out] = 0;
    return occupied;
}

}  // namespace

int readDnsName(const uint8_t* position, const uint8_t* packet, size_t length, char name[QX_DNS_NAME_SIZE]) {
    return read_name(position, packet, length, name, true);
}

void resloveUDPPacketIp4(const uint8_t* data, size_t length) {
    if (!data || length < 12 || length > QX_DNS_MAX_PACKET) return;
    const uint8_t flags = data[2];
    const uint8_t rcode = data[3] & 0x0f;
    if (!(flags & 0x80) || ((flags >> 3) & 0x0f) != 0 || (flags & 0x02) || rcode != 0) return;
    const unsigned questions = be16(data + 4);
    const unsigned answers = be16(data + 6);
    if (questions != 1 || answers == 0 || answers > QX_DNS_MAX_ANSWERS) return;

    char question[QX_DNS_NAME_SIZE];
    const int nameLength = readDnsName(data + 12, data, length, question);
    if (nameLength < 0) return;
    size_t at = 12 + size_t(nameLength) + 4;
    if (at > length) return;

    uint32_t ip4[QX_DNS_RECORD_IPS] = {};
    uint8_t ip6[QX_DNS_RECORD_IPS][16] = {};
    int n4 = 0;
    int n6 = 0;
    const unsigned readable = answers < QX_DNS_READ_ANSWERS ? answers : QX_DNS_READ_ANSWERS;
    for (unsigned i = 0; i < readable; ++i) {
        char owner[QX_DNS_NAME_SIZE];
        if (at >= length) return;
        const int ownerLength = read_name(data + at, data, length, owner, false);
        if (ownerLength < 0) return;
        at += size_t(ownerLength);
        if (at + 10 > length) return;
        const uint16_t type = be16(data + at);
        const uint16_t klass = be16(data + at + 2);
        const uint16_t size = be16(data + at + 8);
        at += 10;
        if (at + size > length) return;
        /* Every address record of class IN counts, whatever its owner, so the
         * addresses at the end of an alias chain are kept under the question. */
        /* A zero address (0.0.0.0, ::) names no host and is not kept: the
         * addresses held fill their entries from the first. */
        static const uint8_t zero[16] = {};
        if (klass == 1 && type == 1 && size == 4 && n4 < QX_DNS_RECORD_IPS) {
            if (std::memcmp(data + at, zero, 4) != 0) std::memcpy(&ip4[n4++], data + at, 4);
        } else if (klass == 1 && type == 28 && size == 16 && n6 < QX_DNS_RECORD_IPS) {
            if (std::memcmp(data + at, zero, 16) != 0) std::memcpy(ip6[n6++], data + at, 16);
        }
        at += size;
    }

    std::unique_lock<vb::kern::RwLock> hold(g_dns_mgr.lock);
    if (!g_dns_mgr.initialised) return;
    dns_slot& slot = g_dns_mgr.slots[g_dns_mgr.write_pos];
    std::memset(&slot, 0, sizeof slot);
    qx_field_text_copy(slot.record.name, QX_DNS_NAME_SIZE, question);
    std::memcpy(slot.record.ip, ip4, sizeof ip4);
    std::memcpy(slot.ip6, ip6, sizeof ip6);
    slot.record.index = g_dns_mgr.next_index++;
    g_dns_mgr.write_pos = (g_dns_mgr.write_pos + 1) % QX_DNS_CACHE_SIZE;
    if (g_dns_mgr.count < QX_DNS_CACHE_SIZE) ++g_dns_mgr.count;
}

int read_dns_records(uint64_t first, struct dns_record* out, int n) {
    std::shared_lock<vb::kern::RwLock> hold(g_dns_mgr.lock);
    if (!g_dns_mgr.initialised) return -1;
    if (g_dns_mgr.count == 0 || !out || n <= 0) return 0;
    /* The oldest filled slot: slot 0 until the ring is full, then the next
     * one to be written. */
    const int oldest = g_dns_mgr.count < QX_DNS_CACHE_SIZE ? 0 : g_dns_mgr.write_pos;
    const uint64_t smallest = g_dns_mgr.slots[oldest].record.index;
    const uint64_t largest = g_dns_mgr.next_index - 1;
    if (first > largest) return 0;
    uint64_t from = first;
    if (first < smallest) from = smallest; /* the wanted answers were overwritten */
    /* Indexes of the held slots are consecutive in ring order. */
    int slot = (oldest + int(from - smallest)) % QX_DNS_CACHE_SIZE;
    if (g_dns_mgr.slots[slot].record.index != from) return -1;
    int copied = 0;
    while (copied < n && copied < g_dns_mgr.count) {
        const struct dns_record& record = g_dns_mgr.slots[slot].record;
        if (record.index == QX_DNS_EMPTY_INDEX || record.index < from) break;
        out[copied++] = record;
        slot = (slot + 1) % QX_DNS_CACHE_SIZE;
    }
    return copied;
}

int check_ip4_match_domain(uint32_t address, const char* pattern) {
    if (address == 0) return 0;
    return walk_newest_first(pattern, [&](const dns_slot& slot) {
        for (uint32_t ip : slot.record.ip)
            if (ip != 0 && ip == address) return true;
        return false;
    });
}

int check_ip6_match_domain(const uint8_t address[16], const char* pattern) {
    static const uint8_t zero[16] = {};
    if (!address || std::memcmp(address, zero, 16) == 0) return 0;
    return walk_newest_first(pattern, [&](const dns_slot& slot) {
        for (const auto& ip : slot.ip6)
            if (std::memcmp(ip, address, 16) == 0) return true;
        return false;
    });
}

int dns_name_matches(const char* name, const char* pattern) { return name_matches(name, pattern) ? 1 : 0; }

int dns_names_for_address(int family, const uint8_t* address, char (*names)[QX_DNS_NAME_SIZE], int max) {
    static const uint8_t zero[16] = {};
    const size_t size = family == QX_AF_INET ? 4 : 16;
    if (!address || std::memcmp(address, zero, size) == 0) return 0;
    std::shared_lock<vb::kern::RwLock> hold(g_dns_mgr.lock);
    if (!g_dns_mgr.initialised) return 0;
    int found = 0;
    for (int i = 1; i <= g_dns_mgr.count; ++i) {
        const dns_slot& slot = g_dns_mgr.slots[(g_dns_mgr.write_pos - i + QX_DNS_CACHE_SIZE) % QX_DNS_CACHE_SIZE];
        /* Every entry counts: an empty one is passed over, never an end (the
         * wanted address is not zero, so it never equals one). */
        /* An answer's addresses fill its entries from the first (a zero
         * address is never kept), so the first zero entry ends them. */
        bool lists = false;
        if (family == QX_AF_INET) {
            uint32_t wanted;
            std::memcpy(&wanted, address, 4);
            for (int k = 0; k < QX_DNS_RECORD_IPS && !lists && slot.record.ip[k] != 0; ++k)
                lists = slot.record.ip[k] == wanted;
        } else {
            for (int k = 0; k < QX_DNS_RECORD_IPS && !lists && std::memcmp(slot.ip6[k], zero, 16) != 0; ++k)
                lists = std::memcmp(slot.ip6[k], address, 16) == 0;
        }
        if (!lists) continue;
        if (found == max) return -1;
        std::memcpy(names[found++], slot.record.name, QX_DNS_NAME_SIZE);
    }
    return found;
}
