// Readers and writers of the firewall device's records.
#include "drvcommon/qx_fw_records.h"

#include <cstring>

extern "C" {

size_t qx_field_text_length(const char* field, size_t capacity) {
    if (!field) return 0;
    const void* end = std::memchr(field, 0, capacity);
    return end ? size_t(static_cast<const char*>(end) - field) : capacity;
}

size_t qx_field_text_copy(char* field, size_t capacity, const char* text) {
    if (!field || capacity == 0) return 0;
    std::memset(field, 0, capacity);
    if (!text) return 0;
    // The scan stops at the capacity, so n == capacity means that no NUL was found and the text
    // needs at least one byte more than the field has.
    size_t n = qx_field_text_length(text, capacity);
    if (n == capacity) {
        // Too long: cut to capacity - 1 bytes, stepping back over the
        // continuation bytes of a UTF-8 sequence that the cut would split.
        n = capacity - 1;
        // With capacity 4 and the bytes 'a' 'b' C3 A9, n is 3 and text[3] is a continuation byte,
        // so start steps back to 2 and only "ab" is copied. Without this the field would end in a
        // lone C3.
        size_t start = n;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0u) == 0x80u) --start;
        n = start;
    }
    std::memcpy(field, text, n);
    return n;
}

int qx_sockaddr_read(const union qx_sockaddr* sa, struct qx_endpoint* out) {
    if (!sa) return -1;
    struct qx_endpoint e;
    std::memset(&e, 0, sizeof e);
    // The length byte decides before the family is looked at, so a zeroed field reads as unknown
    // and not as malformed.
    const uint8_t len = sa->sa.len;
    if (len == 0) {
        if (out) *out = e;
        return 0;
    }
    if (len > QX_SOCKADDR_SIZE) return -1;
    switch (sa->sa.family) {
    case QX_AF_INET:
        // Only the bytes up to the end of the address are required: 4 + 4 = 8 here and 8 + 16 = 24
        // for IPv6, less than the full 16 and 28.
        if (len < offsetof(struct qx_sockaddr_in, addr) + sizeof sa->in4.addr) return -1;
        e.family = QX_AF_INET;
        // The high byte comes first: 0x01 0xBB gives (1 << 8) | 0xBB = 443.
        e.port = uint16_t((sa->bytes[2] << 8) | sa->bytes[3]);
        std::memcpy(e.address, sa->in4.addr, sizeof sa->in4.addr);
        break;
    case QX_AF_INET6:
        if (len < offsetof(struct qx_sockaddr_in6, addr) + sizeof sa->in6.addr) return -1;
        e.family = QX_AF_INET6;
        e.port = uint16_t((sa->bytes[2] << 8) | sa->bytes[3]);
        std::memcpy(e.address, sa->in6.addr, sizeof sa->in6.addr);
        break;
    default: return -1;
    }
    // Written only on success, so a malformed field leaves the caller's endpoint untouched. A null
    // out makes the call a pure check, as qx_tcp_log_check uses it.
    if (out) *out = e;
    return 1;
}

int qx_sockaddr_write(union qx_sockaddr* sa, const struct qx_endpoint* endpoint) {
    if (!sa) return -1;
    // Zeroed before any check, so a refused endpoint leaves length 0, which qx_sockaddr_read takes
    // as unknown.
    std::memset(sa, 0, sizeof *sa);
    if (!endpoint) return -1;
    switch (endpoint->family) {
    case QX_AF_INET:
        sa->in4.len = sizeof(struct qx_sockaddr_in);
        sa->in4.family = QX_AF_INET;
        std::memcpy(sa->in4.addr, endpoint->address, sizeof sa->in4.addr);
        break;
    case QX_AF_INET6:
        sa->in6.len = sizeof(struct qx_sockaddr_in6);
        sa->in6.family = QX_AF_INET6;
        std::memcpy(sa->in6.addr, endpoint->address, sizeof sa->in6.addr);
        break;
    default: return -1;
    }
    // Both address forms keep the port at bytes 2 and 3, so one write after the switch serves
    // either.
    sa->bytes[2] = uint8_t(endpoint->port >> 8);
    sa->bytes[3] = uint8_t(endpoint->port & 0xffu);
    return 0;
}

size_t qx_tcp_log_count(size_t n) { return n / QX_TCP_LOG_SIZE; }

int qx_tcp_log_check(const struct qx_tcp_log* log) {
    if (!log) return -1;
    if (log->domain != QX_AF_INET && log->domain != QX_AF_INET6) return -1;
    // Only negative answers fail: an address that is still unknown reads as 0 and passes.
    if (qx_sockaddr_read(&log->local, nullptr) < 0) return -1;
    if (qx_sockaddr_read(&log->remote, nullptr) < 0) return -1;
    return 0;
}

size_t qx_tcp_log_ppid_count(const struct qx_tcp_log* log) {
    if (!log) return 0;
    size_t n = 0;
    while (n < QX_TCP_LOG_PPIDS && log->ppids[n] != 0) ++n;
    return n;
}

void qx_rule_init(struct qx_rule_user* rule) {
    if (!rule) return;
    std::memset(rule, 0, sizeof *rule);
    rule->rule.length = QX_RULE_FIXED_SIZE;
}

uint32_t qx_rule_add_text(struct qx_rule_user* rule, const char* text, size_t limit) {
    if (!rule || !text) return 0;
    const uint32_t used = rule->rule.length;
    // Also keeps the subtraction below from wrapping around, as used can't exceed the record's
    // size.
    if (used < QX_RULE_FIXED_SIZE || used > QX_RULE_USER_SIZE) return 0;
    const size_t n = qx_field_text_length(text, limit);
    if (n >= limit) return 0;  // no terminator within the limit
    if (n + 1 > QX_RULE_USER_SIZE - used) return 0;
    char* bytes = reinterpret_cast<char*>(rule);
    std::memcpy(bytes + used, text, n);
    bytes[used + n] = 0;
    // In a fresh rule "/bin/sh" (7 bytes) lands at offset 120 and the length becomes 120 + 7 + 1 =
    // 128, where the next text starts. Offsets are thus at least 120, which leaves 0 free to mean
    // failure.
    rule->rule.length = uint32_t(used + n + 1);
    return used;
}

namespace {

// The used length of a rule that can be trusted, or 0.
uint32_t usedLength(const struct qx_rule_user* rule, size_t received) {
    const uint32_t length = rule->rule.length;
    if (length < QX_RULE_FIXED_SIZE || length > QX_RULE_USER_SIZE || length > received) return 0;
    return length;
}

const char* textAt(const struct qx_rule_user* rule, uint32_t length, uint32_t offset) {
    // Offsets into the fixed part are refused, and offset < length keeps the length passed to
    // memchr from wrapping.
    if (offset < QX_RULE_FIXED_SIZE || offset >= length) return nullptr;
    const char* bytes = reinterpret_cast<const char*>(rule);
    if (!std::memchr(bytes + offset, 0, length - offset)) return nullptr;
    return bytes + offset;
}

}  // namespace

int qx_rule_check(const struct qx_rule_user* rule, size_t received) {
    if (!rule) return -1;
    const uint32_t length = usedLength(rule, received);
    if (length == 0) return -1;
    const struct qx_rule& r = rule->rule;
    // An offset is checked only when its type uses it. Under other types it may hold anything and
    // still pass, so read texts through qx_rule_text, which checks the offset again.
    if (r.parent_type == QX_RULE_PARENT_PATH && !textAt(rule, length, r.parent_path)) return -1;
    if (r.self_type == QX_RULE_SELF_PATH && !textAt(rule, length, r.self_path)) return -1;
    if (r.addr_type == QX_RULE_ADDR_HOST && !textAt(rule, length, r.addr_domain)) return -1;
    return 0;
}

const char* qx_rule_text(const struct qx_rule_user* rule, uint32_t offset) {
    if (!rule) return nullptr;
    // The received size isn't known here, so a length up to the full 2424 bytes is accepted. The
    // caller must hold a whole record, or have passed a shorter one through qx_rule_check first.
    const uint32_t length = usedLength(rule, QX_RULE_USER_SIZE);
    if (length == 0) return nullptr;
    return textAt(rule, length, offset);
}

size_t qx_dns_name_length(const struct dns_record* record) {
    return record ? qx_field_text_length(record->name, QX_DNS_NAME_SIZE) : 0;
}

}  // extern "C"
