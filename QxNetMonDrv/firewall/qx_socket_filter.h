/*
 * The socket filter: attached to every new IPv4 and IPv6 socket, it keeps one
 * connection log per socket (who made it, its addresses, direction, times,
 * byte counts and firewall decision), asks the rule database before connects,
 * listens and data, refuses what is denied, and hands DNS answers to the DNS
 * cache. The device reads the logs.
 */
#ifndef QX_SOCKET_FILTER_H
#define QX_SOCKET_FILTER_H

#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/kern.h"
#include "platform/kernel/socket_filter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#define QX_TCPLOG_LIMIT 5000
#define QX_FILTER_HANDLE 0x20111220u
#define QX_FILTER_NAME "com.velbrin.iokit.netmon"

/* The live connection log of one socket. `log` holds the fields that the
 * device hands out (its links stay zero); they are written under the filter's
 * mutex or before the record is listed. The decision bits, direction bits and
 * byte counters change without the mutex and live beside it; a copy of the
 * log (qx_tcplog_copy) carries their values. */
struct qx_tcplog_entry {
    qx_tcplog_entry* link_next;
    qx_tcplog_entry** link_prev; /* the previous element's link_next */
    struct qx_tcp_log log;
    std::atomic<uint32_t> flags;
    std::atomic<uint32_t> state;
    std::atomic<uint64_t> bytes_in;
    std::atomic<uint64_t> bytes_out;
    std::atomic<bool> remote_known; /* log.remote is filled in */
    std::atomic<int> asking;        /* decisions of the socket waiting for an answer */
    bool released;                  /* the socket has let go of the filter (under the mutex) */
    bool unlisted;                  /* made past the limit: decided, never handed out */
    int wait_word;                  /* its address is the socket's sleep channel */
};

/* Filter state, one per loaded module. */
struct qx_filter_stat {
    bool registered;
    std::atomic<bool> accepting;
    int registrations;                   /* triples registered */
    std::atomic<int> unregistered_count; /* notices received */
    bool handles_released;
    uint64_t next_index;
    uint32_t limit;
    uint32_t held;
    uint32_t attached;
    uint32_t unlisted; /* attached sockets past the limit, whose logs are not handed out */
    bool full_said;    /* the log has said that the logs are full */
    qx_tcplog_entry* head;
    qx_tcplog_entry** tail;
};

extern qx_filter_stat g_filter_stat;

/* The mutex of the record list, the counters and the fields of `log`. */
vb::kern::Mutex& qx_tcplog_mutex();

/* 0, or -1 when the DNS cache, the question pool or the rule database cannot
 * be made. Kinds of sockets the system does not have are left out. */
int qx_register_filter();
/* 0 done; -1 while sockets still hold the filter (call again later). */
int qx_unregister_filter();

/* Copies up to `count` logs, oldest first; a copied log whose socket has
 * detached is dropped. Answers the number copied. */
size_t read_tcplogs(struct qx_tcp_log* buffer, size_t count);
/* Every attached socket's decision is to be made again. */
void unset_tcplogs_rule_flag();
/* Stores `value` as the decision bits of the live log with that index and
 * socket and wakes the socket: 0, or -1 when there is none. */
int set_tcplog_rule_flag(uint64_t index, uint64_t socket, uint32_t value);
/* An IPv4-mapped (::ffff:a.b.c.d) or IPv4-compatible (::a.b.c.d) remote
 * address of an IPv6 socket becomes the IPv4 address, and the log's domain 2. */
void check_ip_add_for_mapped(qx_tcplog_entry* record);
/* A consistent copy of a live log, links zero. */
void qx_tcplog_copy(qx_tcplog_entry* record, struct qx_tcp_log* out);

/* The log's ppids: the ancestors of its pid, nearest first, as the process
 * facts answer them (0 past the first that has none). */
void qx_tcplog_read_ancestors(struct qx_tcp_log* log);

/* A copy of the newest log of `socket`, leaving it listed: 0, or -1 when
 * there is none. */
int qx_tcplog_find(uint64_t socket, struct qx_tcp_log* out);

/* The executable path a process had when a socket of it was first filtered,
 * kept (for the last 1024 processes) after the process ended: 0 with the
 * NUL-terminated path in `buffer`, ESRCH when none is known, ENAMETOOLONG
 * when it does not fit. */
int qx_exe_path_of(pid_t pid, char* buffer, size_t size);

/* Logs held and attached now (for tests and the device); sockets made while
 * the logs were full are in neither count. */
uint32_t qx_tcplog_held();
uint32_t qx_tcplog_attached();

/* The callbacks, as the socket layer calls them. */
int qx_attach_fn_ip(void** cookie, vb::kern::Socket& so, const vb::kern::SocketContext& context);
void qx_detach_fn(void* cookie, vb::kern::Socket& so);
void qx_notify_fn(void* cookie, vb::kern::Socket& so, vb::kern::SocketEvent event);
int qx_data_in_fn(void* cookie, vb::kern::Socket& so, const vb::kern::SockAddr* from, const vb::kern::Packet& packet);
int qx_data_out_fn(void* cookie, vb::kern::Socket& so, const vb::kern::SockAddr* to, const vb::kern::Packet& packet);
int qx_connect_in_fn(void* cookie, vb::kern::Socket& so, const vb::kern::SockAddr& from);
int qx_connect_out_fn(void* cookie, vb::kern::Socket& so, const vb::kern::SockAddr& to);
int qx_bind_fn(void* cookie, vb::kern::Socket& so, const vb::kern::SockAddr& address);
int qx_listen_fn(void* cookie, vb::kern::Socket& so);
void qx_unregistered_fn_ip(uint32_t handle);

#endif /* QX_SOCKET_FILTER_H */
