/*
 * Records of the firewall device "/dev/qxfwdev": the layouts that cross
 * between the network monitor and the firewall service, its request codes, and
 * the readers that check a record received from the other side.
 *
 * Every record is packed to 4 bytes (an 8-byte field may start at any 4-byte
 * offset), in the machine's byte order (little-endian x86-64) unless a field
 * says network order, and identical on both sides. Each offset and size is
 * pinned by a static assertion below, so a change of layout fails to build.
 *
 * Socket addresses keep the Mac's form: a length byte, a family byte (2 IPv4,
 * 30 IPv6), the port and the address in network order.
 *
 * Plain C and C++, no Qt: the kernel side builds this header too.
 */
#ifndef QX_FW_RECORDS_H
#define QX_FW_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include "drvcommon_export.h"

#ifdef __cplusplus
#define QX_STATIC_ASSERT(cond, what) static_assert(cond, what)
extern "C" {
#else
#define QX_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif

QX_STATIC_ASSERT(sizeof(void*) == 8, "the records carry 8-byte pointers (x86-64)");

/* Address families as the records carry them. */
#define QX_AF_UNSPEC 0
#define QX_AF_INET 2
#define QX_AF_INET6 30

/* IP protocol numbers. */
#define QX_PROTO_ANY 0
#define QX_PROTO_ICMP 1
#define QX_PROTO_TCP 6
#define QX_PROTO_UDP 17

#pragma pack(push, 4)

/* --- socket addresses ---------------------------------------------------- */

struct qx_sockaddr_in {
    uint8_t len;    /* 16 */
    uint8_t family; /* QX_AF_INET */
    uint16_t port;  /* network order */
    uint8_t addr[4];
    uint8_t zero[8];
};

struct qx_sockaddr_in6 {
    uint8_t len;    /* 28 */
    uint8_t family; /* QX_AF_INET6 */
    uint16_t port;  /* network order */
    uint32_t flowinfo;
    uint8_t addr[16];
    uint32_t scope_id;
};

/* The 28-byte field that holds either form; len 0 while unknown. */
union qx_sockaddr {
    struct {
        uint8_t len;
        uint8_t family;
    } sa;
    struct qx_sockaddr_in in4;
    struct qx_sockaddr_in6 in6;
    uint8_t bytes[28];
};

#define QX_SOCKADDR_SIZE 28

/* --- qx_tcp_log: the connection log of one socket (212 bytes) ------------- */

#define QX_TCP_LOG_PPIDS 10

/* Decision bits of `flags`. */
#define QX_TCPLOG_RETEST 1u
#define QX_TCPLOG_PENDING 2u
#define QX_TCPLOG_DECIDED 4u
#define QX_TCPLOG_ALLOWED 8u

/* Answers (the `flags` of a QXFW_DEV_SET_ANSWER argument). */
#define QXFW_ASK_ALLOW 12u
#define QXFW_ASK_DENY 4u

/* Direction bits of `state`. */
#define QX_TCPLOG_OUTGOING 1u
#define QX_TCPLOG_INCOMING 2u

struct qx_tcp_log {
    struct qx_tcp_log* link_next;  /* kernel only */
    struct qx_tcp_log** link_prev; /* kernel only: the previous element's link_next */
    uint64_t socket;               /* opaque; echoed in an answer */
    uint32_t active;               /* 1 while the filter is attached */
    uint32_t connected;            /* 1 between connected and disconnecting */
    uint32_t state;                /* QX_TCPLOG_OUTGOING | QX_TCPLOG_INCOMING */
    uint64_t index;                /* sequence number; with socket the key of an answer */
    union qx_sockaddr local;
    union qx_sockaddr remote;
    uint64_t bytes_in;
    uint64_t reserved_in;
    uint64_t bytes_out;
    uint64_t reserved_out;
    uint32_t create_time; /* seconds since 1970 */
    uint32_t connect_time;
    uint32_t close_time;
    int32_t pid;
    int32_t ppids[QX_TCP_LOG_PPIDS]; /* [0] the parent; the first 0 ends the list */
    int32_t uid;
    int32_t domain; /* QX_AF_INET or QX_AF_INET6 */
    int32_t protocol;
    int32_t type; /* socket type: 1 stream, 2 datagram, 3 raw, 4 reliably-delivered */
    uint32_t flags;
    int32_t wait_word; /* its address is the sleep channel of a waiting socket */
};

#define QX_TCP_LOG_SIZE 212

/* --- qx_rule / qx_rule_user: one firewall rule (120 + 2304 bytes) ---------- */

/* parent_type */
#define QX_RULE_PARENT_NONE 0u
#define QX_RULE_PARENT_PATH 1u
#define QX_RULE_PARENT_PID 2u
/* self_type */
#define QX_RULE_SELF_ANY 0u
#define QX_RULE_SELF_PATH 1u
#define QX_RULE_SELF_PID 2u
/* addr_type */
#define QX_RULE_ADDR_ANY 0u
#define QX_RULE_ADDR_HOST 1u
#define QX_RULE_ADDR_RANGE 2u
#define QX_RULE_ADDR_LOCAL 3u

struct qx_rule {
    struct qx_rule* link_next; /* kernel only; zero when sent */
    struct qx_rule* link_prev;
    uint32_t length;      /* bytes in use: the fixed part plus the texts with their NULs */
    uint32_t index;       /* rule number; the key of update and remove */
    uint32_t parent_type; /* QX_RULE_PARENT_* */
    int32_t parent_layer; /* 0 the process itself, 1 its parent, ... 10 */
    int32_t parent_pid;
    uint32_t parent_path; /* offset of a text, from the record's start */
    uint32_t self_type;   /* QX_RULE_SELF_* */
    int32_t pid;
    uint32_t self_path; /* offset of a text */
    uint32_t domain;    /* QX_AF_UNSPEC, QX_AF_INET, QX_AF_INET6 */
    uint32_t protocol;  /* QX_PROTO_*, 0 any */
    uint32_t reserved;
    uint16_t port;     /* host order, 0 any */
    uint16_t end_port; /* last port of a range, 0 for one port */
    uint32_t addr_type;
    uint32_t addr_domain; /* offset of a host name: a name, or "*" and a suffix */
    uint32_t ip_start;    /* network order */
    uint32_t ip_end;      /* network order; 0 = ip_start alone */
    uint8_t ip6_start[16];
    uint8_t ip6_end[16]; /* all zero = ip6_start alone */
    uint32_t allow;      /* 1 allow, 0 deny */
};

#define QX_RULE_FIXED_SIZE 120
#define QX_RULE_PATH_MAX 1024 /* a path with its NUL */
#define QX_RULE_HOST_MAX 256  /* a host name with its NUL */
#define QX_RULE_TEXT_SIZE (2 * QX_RULE_PATH_MAX + QX_RULE_HOST_MAX)

struct qx_rule_user {
    struct qx_rule rule;
    char strings[QX_RULE_TEXT_SIZE];
};

#define QX_RULE_USER_SIZE 2424

/* --- dns_record: one cached DNS answer (304 bytes) ------------------------ */

#define QX_DNS_NAME_SIZE 256
#define QX_DNS_RECORD_IPS 10
#define QX_DNS_EMPTY_INDEX UINT64_MAX /* marks an empty slot */
#define QX_DNS_RECORDS_PER_REQUEST 10

struct dns_record {
    uint64_t index;
    char name[QX_DNS_NAME_SIZE];    /* dotted, NUL-terminated */
    uint32_t ip[QX_DNS_RECORD_IPS]; /* network order; unused entries 0 */
};

#define QX_DNS_RECORD_SIZE 304

/* --- proc_info: the argument of QXFW_DEV_SET_PROC_INFO (16 bytes) --------- */

struct proc_info {
    uint64_t user_stack;
    uint64_t textvp;
};

#define QX_PROC_INFO_SIZE 16

/* --- exe_path: the argument of QXFW_DEV_GET_EXE_PATH (1028 bytes) --------- */
/* In: `pid`. Out: the executable path the process had when a socket of it was
 * first filtered, NUL-terminated; kept after the process ended, so that the
 * connections of a program that ran shortly still get their application. */

#define QX_EXE_PATH_MAX 1024

struct exe_path {
    int32_t pid;
    char path[QX_EXE_PATH_MAX];
};

#define QX_EXE_PATH_SIZE 1028

#pragma pack(pop)

/* --- request codes (group 'N') -------------------------------------------- */
/* The Mac's encoding: direction in the top three bits (0x20000000 none,
 * 0x40000000 out, 0x80000000 in, both for in and out), the argument's size in
 * the 13 bits from bit 16, the group letter in bits 8-15, the number in 0-7. */

#define QX_IOC_VOID 0x20000000u
#define QX_IOC_OUT 0x40000000u
#define QX_IOC_IN 0x80000000u
#define QX_IOC_INOUT (QX_IOC_IN | QX_IOC_OUT)
#define QX_IOC_SIZE_MASK 0x1fffu
#define QX_IOC(dir, group, num, size) \
    (((dir) + 0u) | ((((size) + 0u) & QX_IOC_SIZE_MASK) << 16) | (((group) + 0u) << 8) | ((num) + 0u))
#define QX_IOC_GROUP(code) (((code) >> 8) & 0xffu)
#define QX_IOC_NUMBER(code) ((code)&0xffu)
#define QX_IOC_SIZE(code) (((code) >> 16) & QX_IOC_SIZE_MASK)

#define QXFW_DEV_IGNORED_10 QX_IOC(QX_IOC_IN, 'N', 10, 8)
#define QXFW_DEV_GET_DNS QX_IOC(QX_IOC_INOUT, 'N', 20, QX_DNS_RECORDS_PER_REQUEST* QX_DNS_RECORD_SIZE)
#define QXFW_DEV_GET_REQUEST QX_IOC(QX_IOC_OUT, 'N', 30, QX_TCP_LOG_SIZE)
#define QXFW_DEV_SET_ANSWER QX_IOC(QX_IOC_IN, 'N', 31, QX_TCP_LOG_SIZE)
#define QXFW_DEV_SET_ACTIVE QX_IOC(QX_IOC_IN, 'N', 40, 4)
#define QXFW_DEV_SET_SILENT QX_IOC(QX_IOC_IN, 'N', 41, 4)
#define QXFW_DEV_SET_PASSDEFAULT QX_IOC(QX_IOC_IN, 'N', 42, 4)
#define QXFW_DEV_SET_CHILD_INHERIT QX_IOC(QX_IOC_IN, 'N', 43, 4)
#define QXFW_DEV_SET_TIMEOUT QX_IOC(QX_IOC_IN, 'N', 44, 4)
#define QXFW_DEV_INSERT_RULE QX_IOC(QX_IOC_IN, 'N', 50, QX_RULE_USER_SIZE)
#define QXFW_DEV_UPDATE_RULE QX_IOC(QX_IOC_IN, 'N', 51, QX_RULE_USER_SIZE)
#define QXFW_DEV_REMOVE_RULE QX_IOC(QX_IOC_IN, 'N', 52, 4)
#define QXFW_DEV_REMOVE_ALL_RULES QX_IOC(QX_IOC_VOID, 'N', 53, 0)
#define QXFW_DEV_SET_PROC_INFO QX_IOC(QX_IOC_IN, 'N', 60, QX_PROC_INFO_SIZE)
#define QXFW_DEV_GET_EXE_PATH QX_IOC(QX_IOC_INOUT, 'N', 70, QX_EXE_PATH_SIZE)

/* The device's path (a Mac path, under the system root) and node name. */
#define QXFW_DEVICE_PATH "/dev/qxfwdev"
#define QXFW_DEVICE_NAME "qxfwdev"

/* --- readers -------------------------------------------------------------- */
/* A record that arrives from the other side is outside input: its texts are
 * read only up to their terminator within their field, and a length that
 * reaches beyond the record makes the record malformed. */

/* Length of the text in a field of `capacity` bytes: up to its first NUL, or
 * the whole field when it holds none. 0 for a null field. */
DRVCOMMON_EXPORT size_t qx_field_text_length(const char* field, size_t capacity);

/* Copies a text into a field of `capacity` bytes, cut to capacity - 1 bytes
 * (never inside a UTF-8 sequence), NUL-terminated, the rest of the field zeroed.
 * Answers the bytes copied. A null text copies nothing. */
DRVCOMMON_EXPORT size_t qx_field_text_copy(char* field, size_t capacity, const char* text);

/* One end of a connection: family, port in host order, address bytes in
 * network order (4 used for IPv4, 16 for IPv6). */
struct qx_endpoint {
    uint32_t family;
    uint16_t port;
    uint8_t address[16];
};

/* Reads a socket-address field. 1: filled in; 0: unknown (length byte 0);
 * -1: malformed (a length beyond the field or too short for its family, or a
 * family other than QX_AF_INET and QX_AF_INET6). */
DRVCOMMON_EXPORT int qx_sockaddr_read(const union qx_sockaddr* sa, struct qx_endpoint* out);

/* Writes a socket-address field in the Mac form (len 16 or 28). Answers 0, or
 * -1 for a family other than QX_AF_INET and QX_AF_INET6 (the field is zeroed). */
DRVCOMMON_EXPORT int qx_sockaddr_write(union qx_sockaddr* sa, const struct qx_endpoint* endpoint);

/* Whole connection logs in a read of n bytes (a trailing part of a record is
 * no record). */
DRVCOMMON_EXPORT size_t qx_tcp_log_count(size_t n);

/* Checks one connection log received from the device: 0 when well formed;
 * -1 when a socket-address field is malformed or the family is not IPv4 or
 * IPv6. */
DRVCOMMON_EXPORT int qx_tcp_log_check(const struct qx_tcp_log* log);

/* Ancestors before the first 0, at most QX_TCP_LOG_PPIDS. */
DRVCOMMON_EXPORT size_t qx_tcp_log_ppid_count(const struct qx_tcp_log* log);

/* Starts a rule: zeroed, length = the fixed part. */
DRVCOMMON_EXPORT void qx_rule_init(struct qx_rule_user* rule);

/* Appends a text (with its NUL) to the rule's text area and answers its offset
 * from the record's start, or 0 when the text is null, longer than `limit` - 1
 * bytes, or does not fit; the record then stays as it was. */
DRVCOMMON_EXPORT uint32_t qx_rule_add_text(struct qx_rule_user* rule, const char* text, size_t limit);

/* Checks a rule received in `received` bytes: 0 when `length` lies between the
 * fixed part and both the record's size and `received`, and every text offset
 * that its kinds use (parent_path for parent_type 1, self_path for self_type 1,
 * addr_domain for addr_type 1) points inside the used length at a text that
 * ends inside it; else -1. */
DRVCOMMON_EXPORT int qx_rule_check(const struct qx_rule_user* rule, size_t received);

/* The text at `offset` of a rule, or a null pointer when the offset does not
 * lie in the used text area, the length is malformed, or the text does not
 * end inside the used length. */
DRVCOMMON_EXPORT const char* qx_rule_text(const struct qx_rule_user* rule, uint32_t offset);

/* Length of a DNS record's name (bounded by its field). */
DRVCOMMON_EXPORT size_t qx_dns_name_length(const struct dns_record* record);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* --- layout checks --------------------------------------------------------- */

#define QX_CHECK_FIELD(type, field, offset, size)                                 \
    QX_STATIC_ASSERT(offsetof(struct type, field) == (offset), #type "." #field); \
    QX_STATIC_ASSERT(sizeof(((struct type*)0)->field) == (size), #type "." #field " size")

QX_STATIC_ASSERT(sizeof(struct qx_sockaddr_in) == 16, "qx_sockaddr_in");
QX_STATIC_ASSERT(sizeof(struct qx_sockaddr_in6) == 28, "qx_sockaddr_in6");
QX_STATIC_ASSERT(sizeof(union qx_sockaddr) == QX_SOCKADDR_SIZE, "qx_sockaddr");
QX_CHECK_FIELD(qx_sockaddr_in, port, 2, 2);
QX_CHECK_FIELD(qx_sockaddr_in, addr, 4, 4);
QX_CHECK_FIELD(qx_sockaddr_in6, port, 2, 2);
QX_CHECK_FIELD(qx_sockaddr_in6, addr, 8, 16);

QX_STATIC_ASSERT(sizeof(struct qx_tcp_log) == QX_TCP_LOG_SIZE, "qx_tcp_log size");
QX_CHECK_FIELD(qx_tcp_log, link_next, 0, 8);
QX_CHECK_FIELD(qx_tcp_log, link_prev, 8, 8);
QX_CHECK_FIELD(qx_tcp_log, socket, 16, 8);
QX_CHECK_FIELD(qx_tcp_log, active, 24, 4);
QX_CHECK_FIELD(qx_tcp_log, connected, 28, 4);
QX_CHECK_FIELD(qx_tcp_log, state, 32, 4);
QX_CHECK_FIELD(qx_tcp_log, index, 36, 8);
QX_CHECK_FIELD(qx_tcp_log, local, 44, 28);
QX_CHECK_FIELD(qx_tcp_log, remote, 72, 28);
QX_CHECK_FIELD(qx_tcp_log, bytes_in, 100, 8);
QX_CHECK_FIELD(qx_tcp_log, reserved_in, 108, 8);
QX_CHECK_FIELD(qx_tcp_log, bytes_out, 116, 8);
QX_CHECK_FIELD(qx_tcp_log, reserved_out, 124, 8);
QX_CHECK_FIELD(qx_tcp_log, create_time, 132, 4);
QX_CHECK_FIELD(qx_tcp_log, connect_time, 136, 4);
QX_CHECK_FIELD(qx_tcp_log, close_time, 140, 4);
QX_CHECK_FIELD(qx_tcp_log, pid, 144, 4);
QX_CHECK_FIELD(qx_tcp_log, ppids, 148, 40);
QX_CHECK_FIELD(qx_tcp_log, uid, 188, 4);
QX_CHECK_FIELD(qx_tcp_log, domain, 192, 4);
QX_CHECK_FIELD(qx_tcp_log, protocol, 196, 4);
QX_CHECK_FIELD(qx_tcp_log, type, 200, 4);
QX_CHECK_FIELD(qx_tcp_log, flags, 204, 4);
QX_CHECK_FIELD(qx_tcp_log, wait_word, 208, 4);

QX_STATIC_ASSERT(sizeof(struct qx_rule) == QX_RULE_FIXED_SIZE, "qx_rule size");
QX_STATIC_ASSERT(sizeof(struct qx_rule_user) == QX_RULE_USER_SIZE, "qx_rule_user size");
QX_STATIC_ASSERT(sizeof(struct exe_path) == QX_EXE_PATH_SIZE, "exe_path size");
QX_STATIC_ASSERT(QX_RULE_TEXT_SIZE == 2304, "text area");
QX_CHECK_FIELD(qx_rule, link_next, 0, 8);
QX_CHECK_FIELD(qx_rule, link_prev, 8, 8);
QX_CHECK_FIELD(qx_rule, length, 16, 4);
QX_CHECK_FIELD(qx_rule, index, 20, 4);
QX_CHECK_FIELD(qx_rule, parent_type, 24, 4);
QX_CHECK_FIELD(qx_rule, parent_layer, 28, 4);
QX_CHECK_FIELD(qx_rule, parent_pid, 32, 4);
QX_CHECK_FIELD(qx_rule, parent_path, 36, 4);
QX_CHECK_FIELD(qx_rule, self_type, 40, 4);
QX_CHECK_FIELD(qx_rule, pid, 44, 4);
QX_CHECK_FIELD(qx_rule, self_path, 48, 4);
QX_CHECK_FIELD(qx_rule, domain, 52, 4);
QX_CHECK_FIELD(qx_rule, protocol, 56, 4);
QX_CHECK_FIELD(qx_rule, reserved, 60, 4);
QX_CHECK_FIELD(qx_rule, port, 64, 2);
QX_CHECK_FIELD(qx_rule, end_port, 66, 2);
QX_CHECK_FIELD(qx_rule, addr_type, 68, 4);
QX_CHECK_FIELD(qx_rule, addr_domain, 72, 4);
QX_CHECK_FIELD(qx_rule, ip_start, 76, 4);
QX_CHECK_FIELD(qx_rule, ip_end, 80, 4);
QX_CHECK_FIELD(qx_rule, ip6_start, 84, 16);
QX_CHECK_FIELD(qx_rule, ip6_end, 100, 16);
QX_CHECK_FIELD(qx_rule, allow, 116, 4);
QX_CHECK_FIELD(qx_rule_user, rule, 0, 120);
QX_CHECK_FIELD(qx_rule_user, strings, 120, 2304);

QX_STATIC_ASSERT(sizeof(struct dns_record) == QX_DNS_RECORD_SIZE, "dns_record size");
QX_CHECK_FIELD(dns_record, index, 0, 8);
QX_CHECK_FIELD(dns_record, name, 8, 256);
QX_CHECK_FIELD(dns_record, ip, 264, 40);

QX_STATIC_ASSERT(sizeof(struct proc_info) == QX_PROC_INFO_SIZE, "proc_info size");
QX_CHECK_FIELD(proc_info, user_stack, 0, 8);
QX_CHECK_FIELD(proc_info, textvp, 8, 8);

QX_STATIC_ASSERT(QXFW_DEV_IGNORED_10 == 0x80084e0au, "QXFW_DEV_IGNORED_10");
QX_STATIC_ASSERT(QXFW_DEV_GET_DNS == 0xcbe04e14u, "QXFW_DEV_GET_DNS");
QX_STATIC_ASSERT(QXFW_DEV_GET_REQUEST == 0x40d44e1eu, "QXFW_DEV_GET_REQUEST");
QX_STATIC_ASSERT(QXFW_DEV_SET_ANSWER == 0x80d44e1fu, "QXFW_DEV_SET_ANSWER");
QX_STATIC_ASSERT(QXFW_DEV_SET_ACTIVE == 0x80044e28u, "QXFW_DEV_SET_ACTIVE");
QX_STATIC_ASSERT(QXFW_DEV_SET_SILENT == 0x80044e29u, "QXFW_DEV_SET_SILENT");
QX_STATIC_ASSERT(QXFW_DEV_SET_PASSDEFAULT == 0x80044e2au, "QXFW_DEV_SET_PASSDEFAULT");
QX_STATIC_ASSERT(QXFW_DEV_SET_CHILD_INHERIT == 0x80044e2bu, "QXFW_DEV_SET_CHILD_INHERIT");
QX_STATIC_ASSERT(QXFW_DEV_SET_TIMEOUT == 0x80044e2cu, "QXFW_DEV_SET_TIMEOUT");
QX_STATIC_ASSERT(QXFW_DEV_INSERT_RULE == 0x89784e32u, "QXFW_DEV_INSERT_RULE");
QX_STATIC_ASSERT(QXFW_DEV_UPDATE_RULE == 0x89784e33u, "QXFW_DEV_UPDATE_RULE");
QX_STATIC_ASSERT(QXFW_DEV_REMOVE_RULE == 0x80044e34u, "QXFW_DEV_REMOVE_RULE");
QX_STATIC_ASSERT(QXFW_DEV_REMOVE_ALL_RULES == 0x20004e35u, "QXFW_DEV_REMOVE_ALL_RULES");
QX_STATIC_ASSERT(QXFW_DEV_SET_PROC_INFO == 0x80104e3cu, "QXFW_DEV_SET_PROC_INFO");

#endif /* QX_FW_RECORDS_H */
