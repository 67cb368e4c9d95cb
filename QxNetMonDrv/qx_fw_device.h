/*
 * The firewall device "/dev/qxfwdev": one opener at a time reads the
 * connection logs, takes the questions of undecided sockets, answers them,
 * switches filtering on and off and keeps the rule lists, through the 'N'
 * requests of qx_fw_records.h. The module's start and stop bring up and take
 * down the socket filter and the device together.
 */
#ifndef QX_FW_DEVICE_H
#define QX_FW_DEVICE_H

#include "platform/kernel/chardev.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

/* Device state. */
extern int g_nmajor;                     /* 0 while the node exists, -1 while none */
extern std::atomic<int> g_nopen_handles; /* 0 or 1 */
extern std::atomic<int> g_nioctls;       /* requests in progress */
extern std::atomic<bool> g_cancel_wait;  /* a waiting question reader gives up */
extern std::atomic<pid_t> g_user_pid;    /* the opener, 0 while closed */

/* The entries. Each answers 0 or an errno value. */
int qxfw_dev_open(const vb::kern::DevCaller& caller);
int qxfw_dev_close(const vb::kern::DevCaller& caller);
int qxfw_dev_read(const vb::kern::DevCaller& caller, void* buffer, size_t size, size_t* transferred);
int qxfw_dev_write(const vb::kern::DevCaller& caller, const void* buffer, size_t size);
int qxfw_dev_ioctl(const vb::kern::DevCaller& caller, uint32_t code, void* argument);

/* Run at every open and socket decision: an opener that no longer exists
 * switches filtering off and cancels the question wait. */
void qx_check_userproc_exist();

/* The node "qxfwdev": 0 or -1. Removal refuses (-1) while the device is
 * open, after cancelling the question wait and letting requests leave. */
int qx_create_fw_device();
int qx_remove_fw_device();

/* Module entry points. Start answers 0, or -1 when the socket filter could
 * not be registered for any kind of socket or the device could not be made
 * (nothing is left behind then); unload answers 1 when done, 0 when something still holds on (the
 * device is open, or a socket still runs a filter callback); stop repeats
 * unload every second until it is done. */
int QxFireWallDrv_start();
int QxFireWallDrv_unload();
void QxFireWallDrv_stop();

#endif /* QX_FW_DEVICE_H */
