#include "QxFileMonDrv/qx_filemon_device.h"

#include "QxFileMonDrv/filemon/qx_filemon.h"
#include "QxFileMonDrv/qx_filemon_records.h"
#include "drvcommon/hlpgeneral.h"
#include "drvcommon/qx_device_node.h"
#include "platform/kernel/kern.h"

#include <cerrno>
#include <cstring>

namespace qxfm {
int g_nmajor = -1;
std::atomic<int> g_nopen_handles{0};
std::atomic<int> g_nioctls{0};
std::atomic<bool> g_cancel_wait{false};
std::atomic<pid_t> g_user_pid{0};
}  // namespace qxfm

using namespace qxfm;

namespace {

/* Whether the opener is watched by its connection (the server closes the
 * device when it ends) rather than by its pid. */
std::atomic<bool> g_opener_by_connection{false};
std::atomic<int64_t> g_request_wait_ms{2000};

const qx_device_state g_device{QXFM_DEVICE_NAME, g_nmajor,   g_nopen_handles,       g_nioctls,
                               g_cancel_wait,    g_user_pid, g_opener_by_connection};

qx_entry_device g_dev_table({qxfm_dev_open, qxfm_dev_close, qxfm_dev_read, qxfm_dev_write, qxfm_dev_ioctl});

/* Sets the cancel flag under the pool lock, so that a fetch between its
 * last look and its sleep cannot miss the wake-up. */
void cancel_wait() {
    if (vb::kern::Mutex* lock = g_stat.pool_lock) {
        lock->lock();
        g_cancel_wait.store(true);
        lock->unlock();
    } else {
        g_cancel_wait.store(true);
    }
    vb::kern::wakeup(&g_request_channel);
}

/* Nobody is left to answer: both listeners off, a waiting fetch ends and the
 * held operations go. */
void let_go() {
    qx_set_fileop_active(0);
    qx_set_vnode_active(0);
    cancel_wait();
    qx_release_held_requests();
}

/* One look, one wait of at most the request wait, one more look. */
int get_request(qx_filerequest* out) {
    const std::chrono::milliseconds wait(g_request_wait_ms.load());
    vb::kern::Mutex* lock = g_stat.pool_lock;
    if (!lock) {
        /* No listeners: nothing can arrive. */
        if (g_cancel_wait.load()) return ECANCELED;
        const int slept = vb::kern::msleep(&g_request_channel, nullptr, "qxfilemon_request", wait);
        if (slept != 0 && slept != EWOULDBLOCK) return EIO;
        return g_cancel_wait.load() ? ECANCELED : EAGAIN;
    }
    lock->lock();
    int result = EAGAIN;
    if (get_one_file_request_locked(out) == 0) {
        result = 0;
    } else if (g_cancel_wait.load()) {
        result = ECANCELED;
    } else {
        const int slept = vb::kern::msleep(&g_request_channel, lock, "qxfilemon_request", wait);
        if (slept != 0 && slept != EWOULDBLOCK)
            result = EIO;
        else if (g_cancel_wait.load())
            result = ECANCELED;
        else if (get_one_file_request_locked(out) == 0)
            result = 0;
    }
    lock->unlock();
    return result;
}

void check_userproc_exist() {
    if (qx_device_opener_gone(g_device)) let_go();
}

}  // namespace

int qxfm_dev_open(const vb::kern::DevCaller& caller) {
    check_userproc_exist();
    return qx_device_take(g_device, caller);
}

int qxfm_dev_close(const vb::kern::DevCaller&) { return qx_device_release(g_device, let_go); }

int qxfm_dev_read(const vb::kern::DevCaller&, void*, size_t, size_t* transferred) {
    if (transferred) *transferred = 0;
    return ENODEV;
}

int qxfm_dev_write(const vb::kern::DevCaller&, const void*, size_t) { return ENODEV; }

int qxfm_dev_ioctl(const vb::kern::DevCaller&, uint32_t code, void* argument) {
    const qx_request_count counted(g_device);
    if (!argument && vb::kern::iocSize(code) != 0) return EINVAL;
    switch (code) {
    case QXFM_DEV_IGNORED_1:
    case QXFM_DEV_IGNORED_23: return 0;
    case QXFM_DEV_GET_REQUEST: return get_request(static_cast<qx_filerequest*>(argument));
    case QXFM_DEV_SET_ANSWER: {
        /* Only the id and the state are read. */
        qx_filerequest answer;
        std::memcpy(&answer, argument, sizeof answer);
        set_file_req_answer(&answer);
        return 0;
    }
    case QXFM_DEV_STOP:
        qx_set_fileop_active(0);
        qx_set_vnode_active(0);
        cancel_wait();
        return 0;
    case QXFM_DEV_SET_FILEOP_ACTIVE: qx_set_fileop_active(qx_int_argument(argument)); return 0;
    case QXFM_DEV_SET_VNODE_ACTIVE: qx_set_vnode_active(qx_int_argument(argument)); return 0;
    default: return EINVAL;
    }
}

void qxfm_set_request_wait(std::chrono::milliseconds wait) { g_request_wait_ms.store(wait.count()); }

int qx_create_filemon_device() { return qx_device_create(g_device, &g_dev_table); }

int qx_remove_filemon_device() { return qx_device_remove(g_device, cancel_wait, &g_request_channel); }

int QxFileMonDrv_start() {
    if (!g_filemon_tag) g_filemon_tag = new vb::kern::MemTag("qxfilemon.memory");
    qx_register_listener(); /* without listeners the device still opens and waits */
    return qx_create_filemon_device();
}

int QxFileMonDrv_unload() {
    if (qx_remove_filemon_device() != 0) return 0;
    qx_unregister_listener();
    delete g_filemon_tag;
    g_filemon_tag = nullptr;
    return 1;
}

void QxFileMonDrv_stop() {
    while (QxFileMonDrv_unload() == 0) qx_sleep(500);
}
