/*
 * Keeps one process-wide table of listeners and runs those of a scope whenever an operation is
 * reported. A report takes a snapshot of the matching handles under the shared lock, releases the
 * lock, then calls each one on the reporting thread and merges the answers. While the callbacks
 * run, a thread-local pointer names the acting process, and the self and name queries at the end
 * read it.
 */
#include "platform/kernel/kauth.h"

#include "platform/kernel/kern.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

namespace vb::kern {

// Owned jointly by the table and by the snapshots of running reports; the raw pointer a module
// holds serves only as the key for unlistening.
struct KauthListenerHandle {
    std::string scope;
    KauthListener callback;
    void* idata;
};

namespace {

std::shared_mutex& listenersLock() {
    static std::shared_mutex lock;
    return lock;
}

std::vector<std::shared_ptr<KauthListenerHandle>>& listeners() {
    static std::vector<std::shared_ptr<KauthListenerHandle>> table;
    return table;
}

std::mutex g_failLock;
int g_failAfter = 0;
int g_failCount = 0;

// Borrowed from the reporter's argument, so it is set only for the length of authorize().
thread_local const Actor* t_actor = nullptr;

// Restores the previous actor rather than null, so a callback that reports an operation itself
// gets its own actor back afterwards.
class ActingFor {
public:
    explicit ActingFor(const Actor& actor) : m_previous(t_actor) { t_actor = &actor; }
    ~ActingFor() { t_actor = m_previous; }
    ActingFor(const ActingFor&) = delete;
    ActingFor& operator=(const ActingFor&) = delete;

private:
    const Actor* m_previous;
};

// Copying the shared pointers lets callbacks run without the lock, so one may listen or unlisten
// without deadlock. A handle removed meanwhile stays alive until the snapshot goes, and may still
// be called from it.
std::vector<std::shared_ptr<KauthListenerHandle>> listenersOf(const char* scope) {
    std::vector<std::shared_ptr<KauthListenerHandle>> found;
    std::shared_lock lock(listenersLock());
    for (const auto& handle : listeners())
        if (handle->scope == scope) found.push_back(handle);
    return found;
}

int authorize(const Actor& actor, const char* scope, int action, uintptr_t arg0, uintptr_t arg1, uintptr_t arg2,
              uintptr_t arg3) {
    const ActingFor acting(actor);
    const KauthCredential credential{actor.uid};
    bool allowed = false;
    bool denied = false;
    // Every listener hears the operation, even after a denial. Answers of allow, deny, defer give
    // deny, whatever their order.
    for (const auto& handle : listenersOf(scope)) {
        const int result = handle->callback(&credential, handle->idata, action, arg0, arg1, arg2, arg3);
        if (result == kKauthResultDeny) denied = true;
        if (result == kKauthResultAllow) allowed = true;
    }
    return denied ? kKauthResultDeny : allowed ? kKauthResultAllow : kKauthResultDefer;
}

void copyName(const std::string& name, char* buffer, int size) {
    // This check also keeps size - 1 from going negative and turning into a huge length. With size
    // 5, "Finder" becomes "Find" and a NUL.
    if (!buffer || size <= 0) return;
    const std::size_t length = std::min(name.size(), std::size_t(size - 1));
    std::memcpy(buffer, name.data(), length);
    buffer[length] = 0;
}

}  // namespace

KauthListenerHandle* kauthListenScope(const char* identifier, KauthListener callback, void* idata) {
    if (!identifier || !callback) return nullptr;
    if (std::strcmp(identifier, kKauthScopeFileop) != 0 && std::strcmp(identifier, kKauthScopeVnode) != 0)
        return nullptr;
    {
        std::lock_guard lock(g_failLock);
        // The successes are used up before the failures: with count 2 and after 1, one listen
        // succeeds and the next two return null. Calls rejected above do not count.
        if (g_failAfter > 0) {
            --g_failAfter;
        } else if (g_failCount > 0) {
            --g_failCount;
            return nullptr;
        }
    }
    auto handle =
        std::shared_ptr<KauthListenerHandle>(new (std::nothrow) KauthListenerHandle{identifier, callback, idata});
    if (!handle) return nullptr;
    std::unique_lock lock(listenersLock());
    listeners().push_back(handle);
    return handle.get();
}

void kauthUnlistenScope(KauthListenerHandle* handle) {
    std::unique_lock lock(listenersLock());
    // Compares addresses without dereferencing the handle, so null matches nothing.
    std::erase_if(listeners(), [&](const auto& entry) { return entry.get() == handle; });
}

int kauthListeners(const char* identifier) {
    std::shared_lock lock(listenersLock());
    return int(std::count_if(listeners().begin(), listeners().end(),
                             [&](const auto& entry) { return entry->scope == identifier; }));
}

void kauthFailNextListen(int count, int after) {
    std::lock_guard lock(g_failLock);
    g_failCount = count;
    g_failAfter = count > 0 ? after : 0;
}

int kauthAuthorizeFileop(const Actor& actor, int action, uintptr_t arg0, uintptr_t arg1, uintptr_t arg2) {
    return authorize(actor, kKauthScopeFileop, action, arg0, arg1, arg2, 0);
}

int kauthAuthorizeVnode(const Actor& actor, uint32_t action, const Vnode& vnode, const Vnode* directory) {
    // Context and error live in this frame, so a listener must not keep their pointers beyond its
    // callback.
    const VfsContext context{actor.pid};
    int error = 0;
    return authorize(actor, kKauthScopeVnode, int(action), reinterpret_cast<uintptr_t>(&context),
                     reinterpret_cast<uintptr_t>(&vnode), reinterpret_cast<uintptr_t>(directory),
                     reinterpret_cast<uintptr_t>(&error));
}

int vnodeGetPath(const Vnode* vnode, char* buffer, int* length) {
    if (!vnode || !buffer || !length || *length <= 0 || vnode->path.empty()) return EINVAL;
    // The NUL needs room too: "/a" takes 3 bytes, and a length of 2 gives ENOSPC with *length
    // unchanged.
    if (vnode->path.size() + 1 > std::size_t(*length)) return ENOSPC;
    std::memcpy(buffer, vnode->path.c_str(), vnode->path.size() + 1);
    *length = int(vnode->path.size() + 1);
    return 0;
}

int vnodeType(const Vnode* vnode) { return vnode ? vnode->type : kVnon; }

pid_t vfsContextPid(const VfsContext* context) { return context ? context->pid : 0; }

pid_t procSelfPid() { return t_actor ? t_actor->pid : 0; }

void procSelfName(char* buffer, int size) { copyName(t_actor ? t_actor->name : std::string(), buffer, size); }

void procName(pid_t pid, char* buffer, int size) {
    // The reported name needs no process lookup and is cut only by the buffer, not to 16
    // characters.
    if (t_actor && t_actor->pid == pid) {
        copyName(t_actor->name, buffer, size);
        return;
    }
    const std::string path = processes().executablePath(pid, 4096);
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 16) name.resize(16);
    copyName(name, buffer, size);
}

}  // namespace vb::kern
