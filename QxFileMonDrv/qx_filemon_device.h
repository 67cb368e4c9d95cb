/*
 * The file-monitor device "/dev/qxfilemondev": one opener at a time fetches
 * the file requests of the listeners, answers them and switches the
 * listeners, through the 'F' requests of qx_filemon_records.h. Closing the
 * device (also when its opener's connection ends) switches both listeners off,
 * ends a waiting fetch and lets every held file operation go. The module's
 * start and stop bring up and take down the listeners and the device together.
 */
#ifndef QX_FILEMON_DEVICE_H
#define QX_FILEMON_DEVICE_H

#include "platform/kernel/chardev.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qxfm {
extern int g_nmajor;                     /* 0 while the node exists, -1 while none */
extern std::atomic<int> g_nopen_handles; /* 0 or 1 */
extern std::atomic<int> g_nioctls;       /* requests in progress */
extern std::atomic<bool> g_cancel_wait;  /* a waiting fetch gives up */
extern std::atomic<pid_t> g_user_pid;    /* the opener, 0 while closed */
}  // namespace qxfm

/* The entries. Each answers 0 or an errno value. */
int qxfm_dev_open(const vb::kern::DevCaller& caller);
int qxfm_dev_close(const vb::kern::DevCaller& caller);
int qxfm_dev_read(const vb::kern::DevCaller& caller, void* buffer, size_t size, size_t* transferred);
int qxfm_dev_write(const vb::kern::DevCaller& caller, const void* buffer, size_t size);
int qxfm_dev_ioctl(const vb::kern::DevCaller& caller, uint32_t code, void* argument);

/* How long a fetch waits once for a record (2 s unless changed). */
void qxfm_set_request_wait(std::chrono::milliseconds wait);

/* The node "qxfilemondev": 0 or -1. Removal refuses (-1) while the device is
 * open, after cancelling a waiting fetch and letting requests leave. */
int qx_create_filemon_device();
int qx_remove_filemon_device();

/* Module entry points. Start answers 0, or -1 when the device could not be
 * made (the listeners may have failed alone: the device then works without
 * them); unload answers 1 when done, 0 while the device is open; stop repeats
 * unload every 500 ms until it is done. */
int QxFileMonDrv_start();
int QxFileMonDrv_unload();
void QxFileMonDrv_stop();

#endif /* QX_FILEMON_DEVICE_H */
