/*
 * Guards a device node that one opener holds at a time. Taking claims the handle with an atomic
 * exchange, and release undoes the claim. Removal ends waiting requests, drains those in progress
 * and takes the node away only while no handle is open. The state lives in the caller's variables,
 * reached through references.
 */
#include "drvcommon/qx_device_node.h"

#include "drvcommon/hlpgeneral.h"
#include "platform/kernel/kern.h"

#include <cerrno>
#include <cstring>

int qx_device_take(const qx_device_state& device, const vb::kern::DevCaller& caller) {
    int expected = 0;
    if (!device.nopen_handles.compare_exchange_strong(expected, 1)) return EBUSY;
    device.cancel_wait.store(false);
    // Stored before the pid, because qx_device_opener_gone reads the pid first: a new pid it sees
    // already has its own flag.
    device.opener_by_connection.store(caller.byConnection);
    device.user_pid.store(caller.pid);
    return 0;
}

bool qx_device_opener_gone(const qx_device_state& device) {
    const pid_t opener = device.user_pid.load();
    if (opener == 0 || device.opener_by_connection.load()) return false;
    return !vb::kern::processes().exists(opener);
}

int qx_device_release(const qx_device_state& device, void (*let_go)()) {
    if (device.nopen_handles.load() == 0) return ENOENT;
    let_go();
    device.user_pid.store(0);
    device.opener_by_connection.store(false);
    // Cleared last: once this is 0 another caller can take the device, and later clearing would
    // wipe that opener's pid.
    device.nopen_handles.store(0);
    return 0;
}

int qx_device_create(const qx_device_state& device, vb::kern::CharDevice* entries) {
    device.nioctls.store(0);
    if (vb::kern::devfsAdd(device.name, entries) != 0) {
        device.nmajor = -1;
        return -1;
    }
    device.nmajor = 0;
    return 0;
}

int qx_device_remove(const qx_device_state& device, void (*cancel)(), const void* channel) {
    if (device.nmajor < 0) return 0;
    cancel();
    // Woken again every 50 ms, since a request may fall asleep just after one wakeup.
    while (device.nioctls.load() != 0) {
        vb::kern::wakeup(channel);
        qx_sleep(50);
    }
    if (vb::kern::devfsRemove(device.name, [&device] { return device.nopen_handles.load() == 0; }) != 0) return -1;
    device.nmajor = -1;
    return 0;
}

int qx_int_argument(const void* argument) {
    int value = 0;
    std::memcpy(&value, argument, sizeof value);
    return value;
}
