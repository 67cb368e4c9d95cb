/*
 * Listens to macOS kauth events and queues records of finished downloads and of writes into launch
 * folders. A callback fills a record and puts it in a shared pool; a reader takes a copy with
 * get_one_file_request and replies through set_file_req_answer. Download callbacks block until the
 * reply, a release or a deadline, while launch-folder callbacks return at once. Both defer the
 * decision whatever the reply says. Registration must come first, since it creates the lock that
 * guards the pool, and the two active switches start off.
 */
#include "QxFileMonDrv/filemon/qx_filemon.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

// State shared by callbacks and control functions. pool_lock guards the list, its count, the next
// id, fileop_wait and the state and pending fields of pooled records. The active switches,
// callbacks and release_epoch are atomic, so callbacks can read them without the lock.
qx_listener_stat g_stat;
// Allocator for records and folder texts. While it is null no record can be made, so it has to be
// set before events are to be recorded.
vb::kern::MemTag* g_filemon_tag = nullptr;

namespace qxfm {
// Its address is the channel insert_file_req wakes for each new record; the value is not used
// here.
int g_request_channel = 0;
}  // namespace qxfm

namespace {

using namespace std::chrono_literals;

bool begins_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool ends_with(const char* text, const char* suffix) {
    const size_t length = std::strlen(text);
    const size_t suffix_length = std::strlen(suffix);
    return length >= suffix_length && std::memcmp(text + length - suffix_length, suffix, suffix_length) == 0;
}

// Copies at most size - 1 bytes and always terminates, so size must be at least 1. With size 4,
// "abcdef" becomes "abc". A null source leaves the target untouched.
void copy_text(char* to, size_t size, const char* from) {
    if (!from) return;
    const size_t length = strnlen(from, size - 1);
    std::memcpy(to, from, length);
    to[length] = 0;
}

/* The record of a download by the current process. */
qx_filerequest* make_download(const char* proc_name, int action, const char* src_path, const char* dst_path) {
    qx_filerequest* request = qx_alloc_file_req();
    if (!request) return nullptr;
    request->pid = vb::kern::procSelfPid();
    copy_text(request->proc_name, sizeof request->proc_name, proc_name);
    request->type = QXFM_TYPE_DOWNLOAD;
    request->action = action;
    copy_text(request->src_path, sizeof request->src_path, src_path);
    copy_text(request->dst_path, sizeof request->dst_path, dst_path);
    // Every field is filled in before this call, because another thread may copy the record as
    // soon as it is in the pool. On failure the record still belongs to this function.
    if (insert_file_req(request) != 0) {
        qx_free_file_req(request);
        return nullptr;
    }
    return request;
}

bool is_temporary(const char* path) { return begins_with(path, "/private/var/folders"); }

}  // namespace

// Blocks the calling thread until its record is answered, the epoch moves on from the given one,
// or fileop_wait runs out. The conditions are tested under the pool lock, which msleep gives up
// while sleeping, so an answer cannot slip in between test and sleep.
void qx_wait_for_answer(qx_filerequest* request, uint64_t epoch) {
    vb::kern::Mutex* lock = g_stat.pool_lock;
    lock->lock();
    // Fixed once, so waking early does not extend the wait: after waking at 12 s of 30, the next
    // sleep lasts at most 18 s.
    const auto deadline = std::chrono::steady_clock::now() + g_stat.fileop_wait;
    while (!(request->state & QXFM_STATE_ANSWERED) && epoch == g_stat.release_epoch.load()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) break; /* that download goes unanswered */
        vb::kern::msleep(&request->wait_word, lock, "qxfmwaitreply", left);
    }
    // From here the record may be purged by any thread that takes the lock, so it must not be
    // touched after the unlock.
    request->pending = 0;
    lock->unlock();
}

namespace {

// Counts the callbacks now running, for as long as the object lives. The last one out wakes
// qx_unregister_listener, which sleeps on the same address before it frees what callbacks use.
struct InFlight {
    InFlight() { g_stat.callbacks.fetch_add(1); }
    ~InFlight() {
        // fetch_sub answers the value before the subtraction, so 1 means the count has just
        // reached zero.
        if (g_stat.callbacks.fetch_sub(1) == 1) vb::kern::wakeup(&g_stat.callbacks);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

void free_locks() {
    delete g_stat.pool_lock;
    g_stat.pool_lock = nullptr;
}

// The size given back must equal the one qx_add_folderscope allocated. Clearing the slots lets a
// later registration allocate them afresh.
void free_folders() {
    for (char*& folder : g_stat.folders) {
        if (folder && g_filemon_tag) g_filemon_tag->free(folder, QXFM_PATH_MAX);
        folder = nullptr;
    }
    g_stat.nfolders = 0;
}

}  // namespace

qx_filerequest* qx_alloc_file_req() {
    if (!g_filemon_tag) return nullptr;
    return static_cast<qx_filerequest*>(g_filemon_tag->alloc(sizeof(qx_filerequest)));
}

void qx_free_file_req(qx_filerequest* request) {
    if (request && g_filemon_tag) g_filemon_tag->free(request, sizeof(qx_filerequest));
}

// --- registration -------------------------------------------------------------

int qx_register_listener() {
    // A second call changes nothing and counts as success.
    if (g_stat.registered) return 0;
    g_stat.vnode_listener = nullptr;
    g_stat.fileop_listener = nullptr;
    g_stat.callbacks.store(0);
    g_stat.vnode_active.store(0);
    g_stat.fileop_active.store(0);
    g_stat.vnode_wait = 30s;
    g_stat.fileop_wait = 30s;
    g_stat.nfolders = 0;
    g_stat.count = 0;
    g_stat.next_id = 0;
    g_stat.release_epoch.store(0);
    // Filled before the listeners exist, so no callback sees a half-built list.
    for (const char* folder : kQxLaunchFolders) qx_add_folderscope(folder);
    TAILQ_INIT(&g_stat.pool);
    g_stat.pool_lock = new (std::nothrow) vb::kern::Mutex(QX_FILEMON_LOCK_GROUP);
    if (g_stat.pool_lock) {
        g_stat.vnode_listener =
            vb::kern::kauthListenScope(vb::kern::kKauthScopeVnode, qx_vnode_authorize_callback, nullptr);
        if (g_stat.vnode_listener)
            g_stat.fileop_listener =
                vb::kern::kauthListenScope(vb::kern::kKauthScopeFileop, qx_fileop_authorize_callback, nullptr);
    }
    // This is also null when the lock or the vnode listener could not be made, so one test covers
    // all three failures, and the rollback undoes whichever steps succeeded.
    if (!g_stat.fileop_listener) {
        if (g_stat.vnode_listener) vb::kern::kauthUnlistenScope(g_stat.vnode_listener);
        g_stat.vnode_listener = nullptr;
        free_folders();
        free_locks();
        return -1;
    }
    g_stat.registered = 1;
    return 0;
}

// Takes registration down in a fixed order: switches off, listeners removed, running callbacks
// drained, and only then pool, folders and lock freed, since callbacks use all three. The drain
// does not end held downloads by itself; without qx_release_held_requests it can last until their
// deadline. Its one-second sleep limit makes it recheck the count even if a wake-up is missed.
int qx_unregister_listener() {
    if (!g_stat.registered) return 0;
    g_stat.fileop_active.store(0);
    g_stat.vnode_active.store(0);
    vb::kern::kauthUnlistenScope(g_stat.vnode_listener);
    vb::kern::kauthUnlistenScope(g_stat.fileop_listener);
    g_stat.vnode_listener = nullptr;
    g_stat.fileop_listener = nullptr;
    while (g_stat.callbacks.load() != 0) vb::kern::msleep(&g_stat.callbacks, nullptr, "qx_unregister_listener()", 1s);
    remove_all_file_reqs();
    free_folders();
    free_locks();
    g_stat.registered = 0;
    return 0;
}

void qx_set_fileop_active(int active) { g_stat.fileop_active.store(active); }

void qx_set_vnode_active(int active) { g_stat.vnode_active.store(active); }

// Applies to waits that begin later, as a running wait has already fixed its deadline. Before
// registration the call does nothing, and registering sets the wait back to 30 s.
void qx_set_fileop_waittime(std::chrono::milliseconds wait) {
    if (!g_stat.pool_lock) return;
    g_stat.pool_lock->lock();
    g_stat.fileop_wait = wait;
    g_stat.pool_lock->unlock();
}

// Ends all current download waits without an answer. The records stay in the pool; each waiter
// clears its own pending mark as it leaves.
void qx_release_held_requests() {
    if (!g_stat.pool_lock) return;
    g_stat.pool_lock->lock();
    // Raised under the lock, so a waiter either sees the new epoch in its test or is already
    // asleep when the wake-up comes.
    g_stat.release_epoch.fetch_add(1);
    qx_filerequest* request;
    TAILQ_FOREACH(request, &g_stat.pool, link) {
        if (request->pending) vb::kern::wakeup(&request->wait_word);
    }
    g_stat.pool_lock->unlock();
}

// --- folder scope -------------------------------------------------------------

int qx_add_folderscope(const char* path) {
    if (!path || g_stat.nfolders >= QX_FOLDERSCOPE_MAX) return -1;
    char*& slot = g_stat.folders[g_stat.nfolders];
    // A slot that already has a buffer is written over instead of being allocated again.
    if (!slot) {
        slot = g_filemon_tag ? static_cast<char*>(g_filemon_tag->alloc(QXFM_PATH_MAX)) : nullptr;
        if (!slot) return -1;
    }
    copy_text(slot, QXFM_PATH_MAX, path);
    ++g_stat.nfolders;
    return 0;
}

// A plain, case-sensitive prefix test against each stored folder; the path is not resolved or
// normalised.
int qx_isin_folderscope(const char* path) {
    if (!path) return 0;
    for (int i = 0; i < g_stat.nfolders; ++i)
        if (g_stat.folders[i] && begins_with(path, g_stat.folders[i])) return 1;
    return 0;
}

// --- download patterns ----------------------------------------------------------

int qx_is_userlibrary(const char* path) {
    if (!path || !begins_with(path, "/Users/")) return 0;
    // Index 7 is just past "/Users/". For "/Users/u/Library/x" this finds the slash at index 8,
    // and the text from there starts with "/Library/".
    const char* end_of_user = std::strchr(path + 7, '/');
    return end_of_user && begins_with(end_of_user, "/Library/") ? 1 : 0;
}

int qx_is_path_contains(const char* path, const char* text) { return path && text && std::strstr(path, text) ? 1 : 0; }

// Tells whether both paths lie directly in the same folder and that folder's name ends in `name`.
// With ".download", "/d/x.download/a" and "/d/x.download/b" match: both last slashes are at 13,
// the 9 bytes before them are ".download", and the first 13 bytes agree.
int qx_is_same_folder(const char* a, const char* b, const char* name) {
    if (!a || !b || !name) return 0;
    const char* slash_a = std::strrchr(a, '/');
    const char* slash_b = std::strrchr(b, '/');
    if (!slash_a || !slash_b) return 0;
    const size_t position = size_t(slash_a - a);
    const size_t name_length = std::strlen(name);
    // The folder part must be longer than the name, which also keeps the subtraction below from
    // wrapping.
    if (size_t(slash_b - b) != position || position <= name_length) return 0;
    if (std::memcmp(a + position - name_length, name, name_length) != 0) return 0;
    if (std::memcmp(b + position - name_length, name, name_length) != 0) return 0;
    return std::memcmp(a, b, position) == 0 ? 1 : 0;
}

// Recognises a browser or downloader giving a finished file its final name, such as
// "/d/a.zip.crdownload" becoming "/d/a.zip". The process name must match exactly, and the old path
// must have something before the suffix. A non-null result is already in the pool, so the caller
// has to wait on it to clear its pending mark.
qx_filerequest* qx_is_fileop_rename_down(const char* proc_name, const char* expected, const char* suffix, int action,
                                         const char* old_path, const char* new_path) {
    if (!old_path || !new_path || action != vb::kern::kFileopRename) return nullptr;
    if (std::strcmp(proc_name, expected) != 0) return nullptr;
    if (std::strlen(old_path) <= std::strlen(suffix) || !ends_with(old_path, suffix)) return nullptr;
    return make_download(proc_name, action, old_path, new_path);
}

// There is no rename to go by here, so closing a modified file counts as the download. The
// program's own library files, temporary files and saved state are left out because it writes
// those in normal use.
qx_filerequest* qx_is_fileop_mail(const char* proc_name, int action, const char* path, int flags) {
    if (!path || action != vb::kern::kFileopClose || !(flags & vb::kern::kFileopCloseModified)) return nullptr;
    if (std::strcmp(proc_name, "Mail") != 0) return nullptr;
    if (qx_is_userlibrary(path) || is_temporary(path) || qx_is_path_contains(path, "com.apple.mail.savedState"))
        return nullptr;
    return make_download(proc_name, action, nullptr, path);
}

qx_filerequest* qx_is_fileop_opera(const char* proc_name, int action, const char* path, int flags) {
    if (!path || action != vb::kern::kFileopClose || !(flags & vb::kern::kFileopCloseModified)) return nullptr;
    if (std::strcmp(proc_name, "Opera") != 0) return nullptr;
    if (qx_is_userlibrary(path) || is_temporary(path)) return nullptr;
    return make_download(proc_name, action, nullptr, path);
}

qx_filerequest* qx_is_fileop_safari(const char* proc_name, int action, const char* old_path, const char* new_path) {
    if (!old_path || !new_path || action != vb::kern::kFileopRename) return nullptr;
    // A prefix test, so process names that merely start with "Safari" match too.
    if (!begins_with(proc_name, "Safari")) return nullptr;
    if (qx_is_userlibrary(new_path) || is_temporary(new_path)) return nullptr;
    // A rename that stays inside one ".download" folder is not the final move out of it.
    if (qx_is_same_folder(old_path, new_path, ".download")) return nullptr;
    return make_download(proc_name, action, old_path, new_path);
}

// --- callbacks ----------------------------------------------------------------

int qx_fileop_authorize_callback(const vb::kern::KauthCredential*, void*, int action, uintptr_t arg0, uintptr_t arg1,
                                 uintptr_t arg2, uintptr_t) {
    /* Read before the switch: a release after this read either comes after
     * the switch went off (no record is made) or ends the wait below. */
    const uint64_t epoch = g_stat.release_epoch.load();
    if (!g_stat.fileop_active.load()) return vb::kern::kKauthResultDefer;
    const InFlight counted;
    char proc_name[QXFM_PROC_NAME_MAX];
    vb::kern::procSelfName(proc_name, sizeof proc_name);
    const char* old_path = nullptr;
    const char* new_path = nullptr;
    const char* path = nullptr;
    int flags = 0;
    // The meaning of the arguments depends on the action: a rename carries old and new path, a
    // close carries the path second and its flags third. For other actions the pointers stay null
    // and every test below declines.
    if (action == vb::kern::kFileopRename) {
        old_path = reinterpret_cast<const char*>(arg0);
        new_path = reinterpret_cast<const char*>(arg1);
    } else if (action == vb::kern::kFileopClose) {
        path = reinterpret_cast<const char*>(arg1);
        flags = int(arg2);
    }
    // The first test that matches makes the record and the rest are skipped, so one event gives at
    // most one record. A null also comes back when the pool is full; the event then passes without
    // waiting.
    qx_filerequest* request = qx_is_fileop_rename_down(proc_name, "Thunder", ".td", action, old_path, new_path);
    if (!request) request = qx_is_fileop_mail(proc_name, action, path, flags);
    if (!request) request = qx_is_fileop_opera(proc_name, action, path, flags);
    if (!request)
        request = qx_is_fileop_rename_down(proc_name, "Google Chrome", ".crdownload", action, old_path, new_path);
    if (!request) request = qx_is_fileop_rename_down(proc_name, "firefox", ".part", action, old_path, new_path);
    if (!request) request = qx_is_fileop_safari(proc_name, action, old_path, new_path);
    if (request) qx_wait_for_answer(request, epoch);
    return vb::kern::kKauthResultDefer;
}

int qx_vnode_authorize_callback(const vb::kern::KauthCredential*, void*, int action, uintptr_t arg0, uintptr_t arg1,
                                uintptr_t, uintptr_t) {
    if (!g_stat.vnode_active.load()) return vb::kern::kKauthResultDefer;
    const InFlight counted;
    const auto bits = uint32_t(action);
    // Advisory access queries are dropped, as are actions that neither write nor append. For
    // directories these same bits mean adding a file or a subdirectory.
    if ((bits & vb::kern::kVnodeAccess) || !(bits & (vb::kern::kVnodeWriteData | vb::kern::kVnodeAppendData)))
        return vb::kern::kKauthResultDefer;
    const auto* vnode = reinterpret_cast<const vb::kern::Vnode*>(arg1);
    char path[QXFM_PATH_MAX];
    int length = sizeof path;
    if (vb::kern::vnodeGetPath(vnode, path, &length) != 0 || !qx_isin_folderscope(path))
        return vb::kern::kKauthResultDefer;
    qx_filerequest* request = qx_alloc_file_req();
    if (!request) return vb::kern::kKauthResultDefer;
    request->type = QXFM_TYPE_VNODE;
    request->action = action;
    // The process is taken from the event's context, unlike the download records, which use the
    // calling process.
    request->pid = vb::kern::vfsContextPid(reinterpret_cast<const vb::kern::VfsContext*>(arg0));
    vb::kern::procName(request->pid, request->proc_name, sizeof request->proc_name);
    request->vtype = vb::kern::vnodeType(vnode);
    copy_text(request->dst_path, sizeof request->dst_path, path);
    const std::string names = qx_action_print(bits, request->vtype);
    std::fputs(names.c_str(), stderr);
    // Nothing waits for this record. Once inserted it belongs to the pool and may be purged after
    // delivery, so it is not used again; if refused, it is freed here.
    if (insert_file_req(request) != 0) qx_free_file_req(request);
    return vb::kern::kKauthResultDefer;
}

// Lists the names of the set bits in table order. Write and append give "{ WRITE_DATA APPEND_DATA
// }" for a file and "{ ADD_FILE ADD_SUBDIRECTORY }" when vtype is 2, because the same bits have
// other names for directories. Bits without an entry are left out.
std::string qx_action_print(uint32_t action, int vtype) {
    using namespace vb::kern;
    struct Bit {
        uint32_t bit;
        const char* name;
    };
    static const Bit directory_bits[] = {{kVnodeReadData, "LIST_DIRECTORY"},
                                         {kVnodeWriteData, "ADD_FILE"},
                                         {kVnodeExecute, "SEARCH"},
                                         {kVnodeAppendData, "ADD_SUBDIRECTORY"},
                                         {kVnodeDeleteChild, "DELETE_CHILD"}};
    static const Bit file_bits[] = {{kVnodeReadData, "READ_DATA"},
                                    {kVnodeWriteData, "WRITE_DATA"},
                                    {kVnodeExecute, "EXECUTE"},
                                    {kVnodeAppendData, "APPEND_DATA"}};
    static const Bit common_bits[] = {{kVnodeDelete, "DELETE"},
                                      {kVnodeReadAttributes, "READ_ATTRIBUTES"},
                                      {kVnodeWriteAttributes, "WRITE_ATTRIBUTES"},
                                      {kVnodeReadExtattributes, "READ_EXTATTRIBUTES"},
                                      {kVnodeWriteExtattributes, "WRITE_EXTATTRIBUTES"},
                                      {kVnodeReadSecurity, "READ_SECURITY"},
                                      {kVnodeWriteSecurity, "WRITE_SECURITY"},
                                      {kVnodeTakeOwnership, "TAKE_OWNERSHIP"},
                                      {kVnodeLinkTarget, "LINKTARGET"},
                                      {kVnodeCheckImmutable, "CHECKIMMUTABLE"},
                                      {kVnodeAccess, "ACCESS"},
                                      {kVnodeNoImmutable, "NOIMMUTABLE"}};
    std::string text = "{ ";
    const auto add = [&](const auto& bits) {
        for (const Bit& entry : bits)
            if (action & entry.bit) text.append(entry.name).append(" ");
    };
    if (vtype & 2)
        add(directory_bits);
    else
        add(file_bits);
    add(common_bits);
    return text + "}\n";
}

// --- the pool -----------------------------------------------------------------
// A record nothing waits for (a launch-folder write) keeps `pending` 1 in its
// copies but may be purged once it has been handed out.

namespace {

// A pending download is never purged, whatever its state, because its callback still reads the
// record.
bool purgeable(const qx_filerequest* request) {
    if (request->pending == 0) return true;
    return request->type == QXFM_TYPE_VNODE && request->state != QXFM_STATE_NEW;
}

}  // namespace

// On 0 the pool owns the record; on -1 the caller still does and must free it.
int insert_file_req(qx_filerequest* request) {
    vb::kern::Mutex* lock = g_stat.pool_lock;
    if (!request || !lock) return -1;
    lock->lock();
    // Purging happens only when the pool is full, so finished records may linger until then. If
    // nothing could be purged, the new record is refused.
    if (g_stat.count >= QX_FILE_REQUESTS_MAX) remove_inactive_file_reqs_locked();
    if (g_stat.count >= QX_FILE_REQUESTS_MAX) {
        lock->unlock();
        return -1;
    }
    request->id = g_stat.next_id++;
    request->pending = 1;
    request->state = QXFM_STATE_NEW;
    TAILQ_INSERT_TAIL(&g_stat.pool, request, link);
    ++g_stat.count;
    lock->unlock();
    vb::kern::wakeup(&qxfm::g_request_channel);
    return 0;
}

// Copies out the oldest record that is unanswered and still pending. The caller must hold the pool
// lock.
int get_one_file_request_locked(qx_filerequest* out) {
    qx_filerequest* request;
    TAILQ_FOREACH(request, &g_stat.pool, link) {
        if ((request->state & QXFM_STATE_ANSWERED) || request->pending == 0) continue;
        // Copied before the state changes, so a first delivery shows QXFM_STATE_NEW. The list
        // links are cleared in the copy because they point into the pool.
        std::memcpy(out, request, sizeof *out);
        std::memset(&out->link, 0, sizeof out->link);
        request->state = QXFM_STATE_DELIVERED;
        return 0;
    }
    return -1;
}

int get_one_file_request(qx_filerequest* out) {
    vb::kern::Mutex* lock = g_stat.pool_lock;
    if (!out || !lock) return -1;
    lock->lock();
    const int found = get_one_file_request_locked(out);
    lock->unlock();
    return found;
}

// Finds the record by id, as the reader only holds a copy. Answers -1 when the id is no longer in
// the pool.
int set_file_req_answer(const qx_filerequest* answer) {
    vb::kern::Mutex* lock = g_stat.pool_lock;
    if (!answer || !lock) return -1;
    lock->lock();
    qx_filerequest* request;
    TAILQ_FOREACH(request, &g_stat.pool, link) {
        if (request->id != answer->id) continue;
        // The whole state is replaced; the waiter leaves only if the new one contains
        // QXFM_STATE_ANSWERED, otherwise it goes back to sleep.
        request->state = answer->state;
        lock->unlock();
        vb::kern::wakeup(&request->wait_word);
        return 0;
    }
    lock->unlock();
    return -1;
}

// Unlinks and frees, so the pointer is dead afterwards. The pool lock must be held.
void remove_file_req_locked(qx_filerequest* request) {
    TAILQ_REMOVE(&g_stat.pool, request, link);
    --g_stat.count;
    qx_free_file_req(request);
}

void remove_inactive_file_reqs_locked() {
    qx_filerequest* request = TAILQ_FIRST(&g_stat.pool);
    while (request) {
        // Read first, because removing the record frees the link it is stored in.
        qx_filerequest* next = TAILQ_NEXT(request, link);
        if (purgeable(request)) remove_file_req_locked(request);
        request = next;
    }
}

// Frees pending records as well, so no callback may still be waiting; qx_unregister_listener
// drains them before calling this.
void remove_all_file_reqs() {
    vb::kern::Mutex* lock = g_stat.pool_lock;
    if (!lock) return;
    lock->lock();
    while (qx_filerequest* request = TAILQ_FIRST(&g_stat.pool)) remove_file_req_locked(request);
    lock->unlock();
}

// Answers 0 while not registered, and otherwise includes finished records that have not been
// purged yet.
uint32_t file_req_count() {
    vb::kern::Mutex* lock = g_stat.pool_lock;
    if (!lock) return 0;
    lock->lock();
    const uint32_t count = g_stat.count;
    lock->unlock();
    return count;
}
