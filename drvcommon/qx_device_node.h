/*
 * What the kernel monitors' character devices share: one opener at a time
 * (watched by its pid, or by the device server's connection, which closes the
 * device when it ends), the count of requests in progress, and the node's
 * creation and removal. Each device keeps its own state and hands it in by
 * reference, so that its own names for that state stay what they are.
 *
 *   const qx_device_state device{"exdev", g_nmajor, g_nopen_handles, g_nioctls,
 *                                 g_cancel_wait, g_user_pid, g_opener_by_connection};
 *   int exdev_open(const vb::kern::DevCaller& caller) { return qx_device_take(device, caller); }
 */
#ifndef QX_DEVICE_NODE_H
#define QX_DEVICE_NODE_H

#include "platform/kernel/chardev.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

struct qx_device_state {
    const char* name;                        /* the node's name */
    int& nmajor;                             /* 0 while the node exists, -1 while none */
    std::atomic<int>& nopen_handles;         /* 0 or 1 */
    std::atomic<int>& nioctls;               /* requests in progress */
    std::atomic<bool>& cancel_wait;          /* a waiting request gives up */
    std::atomic<pid_t>& user_pid;            /* the opener, 0 while closed */
    std::atomic<bool>& opener_by_connection; /* the opener is watched by its connection */
};

/* Takes the device for `caller`: 0, or EBUSY while it is open. The wait is
 * no longer cancelled. */
int qx_device_take(const qx_device_state& device, const vb::kern::DevCaller& caller);

/* Whether the opener, when watched by its pid, no longer exists. */
bool qx_device_opener_gone(const qx_device_state& device);

/* Frees the device after `let_go` (the device's own leaving: listeners off, a
 * waiting request cancelled): 0, or ENOENT when it is not open. */
int qx_device_release(const qx_device_state& device, void (*let_go)());

/* Makes the node for `entries`: 0, or -1 when it cannot be made. */
int qx_device_create(const qx_device_state& device, vb::kern::CharDevice* entries);

/* Removes the node: 0 (also when there is none), or -1 while the device is
 * open. Before that `cancel` ends a waiting request, and the requests in
 * progress are woken on `channel` until they have left. */
int qx_device_remove(const qx_device_state& device, void (*cancel)(), const void* channel);

/* Counts a request in `nioctls` for its whole run. */
class qx_request_count {
public:
    explicit qx_request_count(const qx_device_state& device) : m_count(device.nioctls) { m_count.fetch_add(1); }
    ~qx_request_count() { m_count.fetch_sub(1); }
    qx_request_count(const qx_request_count&) = delete;
    qx_request_count& operator=(const qx_request_count&) = delete;

private:
    std::atomic<int>& m_count;
};

/* The int a request's argument holds. */
int qx_int_argument(const void* argument);

/* A device whose entries are plain functions. */
struct qx_device_entries {
    int (*open)(const vb::kern::DevCaller& caller);
    int (*close)(const vb::kern::DevCaller& caller);
    int (*read)(const vb::kern::DevCaller& caller, void* buffer, size_t size, size_t* transferred);
    int (*write)(const vb::kern::DevCaller& caller, const void* buffer, size_t size);
    int (*ioctl)(const vb::kern::DevCaller& caller, uint32_t code, void* argument);
};

class qx_entry_device : public vb::kern::CharDevice {
public:
    explicit qx_entry_device(qx_device_entries entries) : m_entries(entries) {}
    int open(const vb::kern::DevCaller& caller) override { return m_entries.open(caller); }
    int close(const vb::kern::DevCaller& caller) override { return m_entries.close(caller); }
    int read(const vb::kern::DevCaller& caller, void* buffer, size_t size, size_t* transferred) override {
        return m_entries.read(caller, buffer, size, transferred);
    }
    int write(const vb::kern::DevCaller& caller, const void* buffer, size_t size) override {
        return m_entries.write(caller, buffer, size);
    }
    int ioctl(const vb::kern::DevCaller& caller, uint32_t code, void* argument) override {
        return m_entries.ioctl(caller, code, argument);
    }

private:
    qx_device_entries m_entries;
};

#endif /* QX_DEVICE_NODE_H */
