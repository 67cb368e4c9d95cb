/*
 * Module-wide state of the network monitor's firewall: its tagged memory, the
 * sleep channel of the device's question reader, and the check of the
 * device's opener that every socket decision runs first. The device sets
 * these; the socket filter, the rule database and the question pool use them.
 */
#ifndef QX_NETMON_H
#define QX_NETMON_H

#include "platform/kernel/kern.h"

#include <atomic>
#include <cstddef>

/* The module's tagged memory ("qxnetmon.memory"); set before the filter is
 * registered and kept until it is unregistered. */
extern vb::kern::MemTag* g_mem_tag;

/* A zero-filled block from g_mem_tag, or null (no tag, or out of memory). */
void* qx_malloc(size_t size);
void qx_free(void* block, size_t size);

/* Its address is the sleep channel of the device's question reader: a socket
 * that posts a question wakes it. */
extern int g_request_channel;

/* Run at the start of every socket decision: the device's check that its
 * opener still exists (which switches filtering off when it does not). Null
 * while no device is there. */
using qx_opener_check_fn = void (*)();
void rule_set_opener_check(qx_opener_check_fn check);
void qx_run_opener_check();

#endif /* QX_NETMON_H */
