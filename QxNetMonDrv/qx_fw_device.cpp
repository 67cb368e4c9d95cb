#include "QxNetMonDrv/qx_fw_device.h"

#include "QxNetMonDrv/firewall/qx_dns_cache.h"
#include "QxNetMonDrv/firewall/qx_netmon.h"
#include "QxNetMonDrv/firewall/qx_rule_db.h"
#include "QxNetMonDrv/firewall/qx_socket_filter.h"
#include "drvcommon/hlpgeneral.h"
#include "drvcommon/qx_device_node.h"
#include "drvcommon/qx_fw_records.h"
#include "platform/kernel/kern.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

int g_nmajor = -1;
std::atomic<int> g_nopen_handles{0};
std::atomic<int> g_nioctls{0};
std::atomic<bool> g_cancel_wait{false};
std::atomic<pid_t> g_user_pid{0};

namespace {

/* Whether the opener is watched by its connection (the server closes the
 * device when it ends) rather than by its pid. */
std::atomic<bool> g_opener_by_connection{false};

/* The staging buffer of reads, kept for later reads; reads are served one at
 * a time. */
std::mutex g_read_lock;
void* g_log_array = nullptr;
size_t g_log_array_size = 0;

const qx_device_state g_device{QXFW_DEVICE_NAME, g_nmajor,   g_nopen_handles,       g_nioctls,
                               g_cancel_wait,    g_user_pid, g_opener_by_connection};

qx_entry_device g_dev_table({qxfw_dev_open, qxfw_dev_close, qxfw_dev_read, qxfw_dev_write, qxfw_dev_ioctl});

void cancel_wait() {
    g_cancel_wait.store(true);
    vb::kern::wakeup(&g_request_channel);
}

/* Nobody is left to answer: filtering goes off, held questions are released
 * as allowed, and a waiting reader returns. */
void let_go() {
    rule_set_active(0);
    cancel_wait();
}

int get_request(qx_tcp_log* out) {
    for (;;) {
        if (rule_pool_read_one(out) == 0) return 0;
        if (g_cancel_wait.load()) return ECANCELED;
        const int slept = vb::kern::msleep(&g_request_channel, nullptr, "qxfwskrq", std::chrono::seconds(1));
        if (slept != 0 && slept != EWOULDBLOCK) return EIO;
        /* An opener that died while nothing else happens still ends the wait
         * within a second. */
        qx_check_userproc_exist();
    }
}

int get_dns(void* argument) {
    uint64_t first = 0;
    std::memcpy(&first, argument, sizeof first);
    dns_record records[QX_DNS_RECORDS_PER_REQUEST];
    const int copied = read_dns_records(first, records, QX_DNS_RECORDS_PER_REQUEST);
    if (copied <= 0) return EINVAL;
    std::memcpy(argument, records, size_t(copied) * sizeof(dns_record));
    return 0;
}

}  // namespace

void qx_check_userproc_exist() {
    if (qx_device_opener_gone(g_device)) let_go();
}

int qxfw_dev_open(const vb::kern::DevCaller& caller) {
    qx_check_userproc_exist();
    return qx_device_take(g_device, caller);
}

int qxfw_dev_close(const vb::kern::DevCaller&) { return qx_device_release(g_device, let_go); }

int qxfw_dev_read(const vb::kern::DevCaller&, void* buffer, size_t size, size_t* transferred) {
    if (transferred) *transferred = 0;
    if (!buffer || size == 0) return EINVAL;
    std::lock_guard lock(g_read_lock);
    if (g_log_array_size < size) {
        qx_free(g_log_array, g_log_array_size);
        g_log_array_size = 0;
        g_log_array = qx_malloc(size);
        if (!g_log_array) return ENOMEM; /* the next read tries again */
        g_log_array_size = size;
    }
    if (size >= QX_TCP_LOG_SIZE) {
        const size_t copied = read_tcplogs(static_cast<qx_tcp_log*>(g_log_array), size / QX_TCP_LOG_SIZE);
        std::memcpy(buffer, g_log_array, copied * QX_TCP_LOG_SIZE);
        if (transferred) *transferred = copied * QX_TCP_LOG_SIZE;
    }
    return 0;
}

int qxfw_dev_write(const vb::kern::DevCaller&, const void*, size_t) { return ENODEV; }

int qxfw_dev_ioctl(const vb::kern::DevCaller&, uint32_t code, void* argument) {
    const qx_request_count counted(g_device);
    if (!argument && vb::kern::iocSize(code) != 0) return EINVAL;
    switch (code) {
    case QXFW_DEV_IGNORED_10: return 0;
    case QXFW_DEV_GET_DNS: return get_dns(argument);
    case QXFW_DEV_GET_REQUEST: return get_request(static_cast<qx_tcp_log*>(argument));
    case QXFW_DEV_SET_ANSWER: {
        qx_tcp_log answer;
        std::memcpy(&answer, argument, sizeof answer);
        rule_set_socket_allow(&answer);
        return 0;
    }
    case QXFW_DEV_SET_ACTIVE: {
        const int on = qx_int_argument(argument);
        rule_set_active(on);
        if (on != 0)
            g_cancel_wait.store(false);
        else
            cancel_wait();
        return 0;
    }
    case QXFW_DEV_SET_SILENT: rule_set_silentmode(qx_int_argument(argument)); return 0;
    case QXFW_DEV_SET_PASSDEFAULT: rule_set_passdefault(qx_int_argument(argument)); return 0;
    case QXFW_DEV_SET_CHILD_INHERIT: rule_set_child_inherit(qx_int_argument(argument)); return 0;
    case QXFW_DEV_SET_TIMEOUT: rule_set_timeout(qx_int_argument(argument)); return 0;
    case QXFW_DEV_INSERT_RULE:
    case QXFW_DEV_UPDATE_RULE: {
        /* The argument is a copy of the caller's record: every text offset is
         * checked against it before anything is stored. */
        const auto* rule = static_cast<const qx_rule_user*>(argument);
        const int stored = code == QXFW_DEV_INSERT_RULE ? rule_database_insert(rule, QX_RULE_USER_SIZE)
                                                        : rule_database_update(rule, QX_RULE_USER_SIZE);
        if (stored != 0) return EINVAL;
        unset_tcplogs_rule_flag();
        if (code == QXFW_DEV_INSERT_RULE) rule_pool_test_all_request(&rule->rule);
        return 0;
    }
    case QXFW_DEV_REMOVE_RULE: {
        uint32_t index = 0;
        std::memcpy(&index, argument, sizeof index);
        if (rule_database_remove(index) != 0) return EINVAL;
        unset_tcplogs_rule_flag();
        return 0;
    }
    case QXFW_DEV_REMOVE_ALL_RULES:
        rule_database_remove_all();
        unset_tcplogs_rule_flag();
        return 0;
    case QXFW_DEV_SET_PROC_INFO: {
        /* Only accepted: executable paths come from the kernel's own process
         * facts, never from offsets learned from these values. */
        proc_info info;
        std::memcpy(&info, argument, sizeof info);
        return get_textvp_offset(info.user_stack) == 0 ? 0 : EINVAL;
    }
    case QXFW_DEV_GET_EXE_PATH: {
        auto* query = static_cast<exe_path*>(argument);
        int32_t pid = 0;
        std::memcpy(&pid, &query->pid, sizeof pid);
        return pid > 0 ? qx_exe_path_of(pid, query->path, sizeof query->path) : EINVAL;
    }
    default: return EINVAL;
    }
}

int qx_create_fw_device() { return qx_device_create(g_device, &g_dev_table); }

int qx_remove_fw_device() { return qx_device_remove(g_device, cancel_wait, &g_request_channel); }

int QxFireWallDrv_start() {
    if (!g_mem_tag) g_mem_tag = new vb::kern::MemTag("qxnetmon.memory");
    rule_reset_settings();
    rule_set_opener_check(qx_check_userproc_exist);
    /* Without its socket filter the extension would serve a device that
     * filters nothing: the start fails instead. */
    if (qx_register_filter() != 0) {
        rule_set_opener_check(nullptr);
        return -1;
    }
    if (qx_create_fw_device() != 0) {
        /* The filter goes once no socket runs its callbacks. */
        while (qx_unregister_filter() != 0) qx_sleep(10);
        rule_set_opener_check(nullptr);
        return -1;
    }
    return 0;
}

int QxFireWallDrv_unload() {
    if (qx_remove_fw_device() != 0) return 0;
    if (qx_unregister_filter() != 0) return 0;
    rule_set_opener_check(nullptr);
    {
        std::lock_guard lock(g_read_lock);
        qx_free(g_log_array, g_log_array_size);
        g_log_array = nullptr;
        g_log_array_size = 0;
    }
    delete g_mem_tag;
    g_mem_tag = nullptr;
    return 1;
}

void QxFireWallDrv_stop() {
    // Sockets still in a callback hold the filter for moments: looked at
    // again soon, so an end is not held a whole second for one of them.
    while (QxFireWallDrv_unload() == 0) qx_sleep(10);
}
