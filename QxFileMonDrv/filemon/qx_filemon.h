/*
 * The file monitor's two listeners and its request pool.
 *
 * The file-operation listener recognises finished downloads of a fixed set of
 * browsers and mail programs (by the short name of the process and the shape
 * of its close or rename) and holds the finishing operation until the monitor
 * process answers the record, or until the wait time runs out; a wait that
 * runs out lets that one operation go and leaves the listener on. The vnode
 * listener reports writes into the launch folders and holds nothing. Both
 * only observe: they answer DEFER and never deny.
 *
 * Every recognised event becomes a `qx_filerequest` in the request pool (at
 * most 1001 records), from which the device hands them out. A record can be
 * purged once no operation waits for it; a launch-folder record, which nothing
 * waits for, once it has been handed out.
 */
#ifndef QX_FILEMON_H
#define QX_FILEMON_H

#include "QxFileMonDrv/qx_filemon_records.h"
#include "platform/kernel/kauth.h"
#include "platform/kernel/kern.h"

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <string>

#define QX_FOLDERSCOPE_MAX 30
#define QX_FILE_REQUESTS_MAX 1001
#define QX_FILEMON_LOCK_GROUP "com.velbrin.iokit.netmon"

/* The launch folders (Mac paths) whose writes the vnode listener reports; the
 * kernel host's file feed watches the same folders. */
inline constexpr const char* kQxLaunchFolders[] = {"/Library/LaunchDaemons", "/Library/LaunchAgents",
                                                   "/System/Library/LaunchDaemons", "/System/Library/LaunchAgents"};

TAILQ_HEAD(qx_filerequest_list, qx_filerequest);

struct qx_listener_stat {
    int registered = 0;
    vb::kern::KauthListenerHandle* vnode_listener = nullptr;
    vb::kern::KauthListenerHandle* fileop_listener = nullptr;
    std::atomic<int> callbacks{0}; /* callbacks in flight */
    std::atomic<int> vnode_active{0};
    std::chrono::milliseconds vnode_wait{0}; /* vnode events are not held */
    std::atomic<int> fileop_active{0};
    std::chrono::milliseconds fileop_wait{0}; /* how long a download is held */
    char* folders[QX_FOLDERSCOPE_MAX] = {};
    int nfolders = 0;
    /* The pool, under pool_lock. */
    vb::kern::Mutex* pool_lock = nullptr;
    qx_filerequest_list pool = TAILQ_HEAD_INITIALIZER(pool);
    uint32_t count = 0;
    uint64_t next_id = 0;
    std::atomic<uint64_t> release_epoch{0}; /* grows when every held operation is let go */
};

extern qx_listener_stat g_stat;

namespace qxfm {
/* The channel readers of the device sleep on; an insertion wakes it. */
extern int g_request_channel;
}  // namespace qxfm

/* Memory of the module's records ("qxfilemon.memory"), made by the module
 * start; without it no record can be made. */
extern vb::kern::MemTag* g_filemon_tag;
qx_filerequest* qx_alloc_file_req();
void qx_free_file_req(qx_filerequest* request);

/* Registration: 0, or -1 when a lock or a scope could not be had (what was
 * done is undone). Unregistration waits until no callback runs. */
int qx_register_listener();
int qx_unregister_listener();

void qx_set_fileop_active(int active);
void qx_set_vnode_active(int active);
/* How long a download is held at most (30 s unless changed). */
void qx_set_fileop_waittime(std::chrono::milliseconds wait);

/* Holds the operation that made `request` until the record is answered (at
 * once when it already is), every held operation is let go (the release epoch
 * is no longer `epoch`, read when the operation came in), or the wait time
 * runs out; then marks it no longer pending. */
void qx_wait_for_answer(qx_filerequest* request, uint64_t epoch);

/* Lets every held file operation go at once (the device was closed or its
 * opener died: nobody is left to answer). */
void qx_release_held_requests();

/* Folder scope of the vnode listener. */
int qx_add_folderscope(const char* path);
int qx_isin_folderscope(const char* path);

/* The download patterns: each builds and inserts the record of a matching
 * operation and returns it, or returns null (no match, no memory, pool full). */
qx_filerequest* qx_is_fileop_rename_down(const char* proc_name, const char* expected, const char* suffix, int action,
                                         const char* old_path, const char* new_path);
qx_filerequest* qx_is_fileop_mail(const char* proc_name, int action, const char* path, int flags);
qx_filerequest* qx_is_fileop_opera(const char* proc_name, int action, const char* path, int flags);
qx_filerequest* qx_is_fileop_safari(const char* proc_name, int action, const char* old_path, const char* new_path);
int qx_is_userlibrary(const char* path);
int qx_is_path_contains(const char* path, const char* text);
int qx_is_same_folder(const char* a, const char* b, const char* name);

/* The listeners' callbacks. */
int qx_fileop_authorize_callback(const vb::kern::KauthCredential* credential, void* idata, int action, uintptr_t arg0,
                                 uintptr_t arg1, uintptr_t arg2, uintptr_t arg3);
int qx_vnode_authorize_callback(const vb::kern::KauthCredential* credential, void* idata, int action, uintptr_t arg0,
                                uintptr_t arg1, uintptr_t arg2, uintptr_t arg3);

/* The names of the bits of a vnode access: "{ WRITE_DATA APPEND_DATA }\n". */
std::string qx_action_print(uint32_t action, int vtype);

/* The pool. insert: 0, or -1 when it is full of records that cannot be
 * purged (the caller keeps its record). get_one: the first record not yet
 * answered that an operation waits for (or not yet purged, for records
 * nothing waits for), copied out with its links zeroed and marked delivered:
 * 0, or -1 when there is none. set_answer: stores the answer's state in the
 * record of its id and wakes the operation waiting for it: 0, or -1 for an
 * unknown id. The _locked forms expect the pool lock held. */
int insert_file_req(qx_filerequest* request);
int get_one_file_request(qx_filerequest* out);
int get_one_file_request_locked(qx_filerequest* out);
int set_file_req_answer(const qx_filerequest* answer);
void remove_file_req_locked(qx_filerequest* request);
void remove_inactive_file_reqs_locked();
void remove_all_file_reqs();
uint32_t file_req_count();

#endif /* QX_FILEMON_H */
