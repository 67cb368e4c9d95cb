/*
 * The decision core: whether a socket may proceed, from its cached decision,
 * the deny rules, the allow rules, or an answer from the firewall service to a
 * question posted in the question pool (a ring of 50) while the socket
 * sleeps. The operating modes choose whether questions are asked at all and
 * what a socket gets when nobody answers.
 */
#ifndef QX_RULE_DB_H
#define QX_RULE_DB_H

#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "drvcommon/qx_fw_records.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#define QX_REQUEST_POOL_SIZE 50

/* Settings, as the device sets them. */
extern std::atomic<int> g_rule_active;        /* 0: every socket passes */
extern std::atomic<int> g_silent_mode;        /* non-zero: never ask */
extern std::atomic<int> g_silent_passdefault; /* verdict without rule or answer: non-zero allow */
extern std::atomic<int> g_child_inherit;      /* own-process conditions match descendants */
extern std::atomic<int> g_request_timeout;    /* seconds a socket waits for an answer */

/* The settings as the module starts: off, silent, pass, inherit, 20 s. */
void rule_reset_settings();

/* 1 allow, 0 refuse. May sleep (for an answer). */
int rule_test_socket_allow(qx_tcplog_entry* record);
/* The lists' verdict on a socket's log: 0 when a deny rule matches, else 1
 * when an allow rule matches, else -1. */
int rule_database_verdict(const struct qx_tcp_log* log);
/* 1 when `rule` (a stored or checked rule) matches the socket's log. */
int rule_socket_match_rule(const struct qx_tcp_log* log, const struct qx_rule* rule);
/* 1 when the executable of `pid` is `path` (ignoring case); 0 also when the
 * process's path cannot be found. */
int rule_app_path_match(pid_t pid, const char* path);
/* Applies an answer (its index, socket and flags) to the live log: 0, or -1
 * when that socket is gone. */
int rule_set_socket_allow(const struct qx_tcp_log* answer);

void rule_set_active(int on);
void rule_set_silentmode(int on);
void rule_set_passdefault(int allow);
void rule_set_child_inherit(int on);
void rule_set_timeout(int seconds); /* 0 or less leaves it */

/* The rule lists. A rule arrives as `received` bytes of a qx_rule_user and is
 * refused (-1) when malformed (qx_rule_check). */
int rule_database_init();
int rule_database_insert(const struct qx_rule_user* rule, size_t received);
int rule_database_update(const struct qx_rule_user* rule, size_t received);
int rule_database_remove(uint32_t index);
void rule_database_remove_all();
int rule_database_destroy(); /* -1 while rules remain */
/* Rules held: allow list, deny list. */
uint32_t rule_database_allow_count();
uint32_t rule_database_deny_count();
/* The one rule for a packet whose program cannot be known (its socket closed
 * before its program was seen, or no process holds it): 1 lets it pass, only
 * while the firewall could refuse no program (off, or no deny rule and the
 * default allowing); otherwise it is refused, as it may be a denied
 * program's. */
int rule_unknown_program_passes();

/* The question pool. */
int rule_pool_init();
void rule_pool_insert(const struct qx_tcp_log* question);
/* The oldest undecided question: 0, or -1 when there is none. */
int rule_pool_read_one(struct qx_tcp_log* out);
/* Settles the held questions that a newly inserted rule matches. */
void rule_pool_test_all_request(const struct qx_rule* rule);
void rule_pool_destroy();
/* Questions held (decided or not). */
int rule_pool_count();

#endif /* QX_RULE_DB_H */
