#pragma once
// Authorisation listeners of the file system. A module listens on a scope
// ("com.apple.kauth.fileop" for file operations, "com.apple.kauth.vnode" for
// accesses to files) and its callback runs for every operation of that scope,
// on the thread that reports the operation, acting for the process that did
// it. Whoever observes the file system (the kernel host's fanotify feed, a
// test) reports each operation through kauthAuthorizeFileop() or
// kauthAuthorizeVnode().
//
//   auto* handle = vb::kern::kauthListenScope(vb::kern::kKauthScopeFileop, callback, nullptr);
//   ...
//   vb::kern::kauthAuthorizeFileop({400, 501, "Mail"}, vb::kern::kFileopClose, 0,
//                                  uintptr_t("/Users/ann/Downloads/a.zip"), vb::kern::kFileopCloseModified);
//   ...
//   vb::kern::kauthUnlistenScope(handle);
//
// Like the kernel's, unlistening does not wait for callbacks already running:
// a module counts its callbacks in flight itself.

#include "platform_kernel_export.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vb::kern {

inline constexpr const char* kKauthScopeFileop = "com.apple.kauth.fileop";
inline constexpr const char* kKauthScopeVnode = "com.apple.kauth.vnode";

// Answers of a listener; DEFER leaves the decision to the others.
inline constexpr int kKauthResultAllow = 1;
inline constexpr int kKauthResultDeny = 2;
inline constexpr int kKauthResultDefer = 3;

// File operations (the action of the file-operation scope) and their
// arguments:
//   open    (vnode, path)
//   close   (vnode, path, close flags)
//   rename  (old path, new path)
// Paths are NUL-terminated texts passed as uintptr_t.
inline constexpr int kFileopOpen = 1;
inline constexpr int kFileopClose = 2;
inline constexpr int kFileopRename = 3;
inline constexpr int kFileopExchange = 4;
inline constexpr int kFileopLink = 5;
inline constexpr int kFileopExec = 6;
inline constexpr int kFileopDelete = 7;
// Close flag: the file was written to.
inline constexpr int kFileopCloseModified = 1 << 1;

// Access bits of the vnode scope (its action). Directories name some of them
// differently: list directory (read data), add file (write data), search
// (execute), add subdirectory (append data).
inline constexpr uint32_t kVnodeReadData = 1u << 1;
inline constexpr uint32_t kVnodeWriteData = 1u << 2;
inline constexpr uint32_t kVnodeExecute = 1u << 3;
inline constexpr uint32_t kVnodeDelete = 1u << 4;
inline constexpr uint32_t kVnodeAppendData = 1u << 5;
inline constexpr uint32_t kVnodeDeleteChild = 1u << 6;
inline constexpr uint32_t kVnodeReadAttributes = 1u << 7;
inline constexpr uint32_t kVnodeWriteAttributes = 1u << 8;
inline constexpr uint32_t kVnodeReadExtattributes = 1u << 9;
inline constexpr uint32_t kVnodeWriteExtattributes = 1u << 10;
inline constexpr uint32_t kVnodeReadSecurity = 1u << 11;
inline constexpr uint32_t kVnodeWriteSecurity = 1u << 12;
inline constexpr uint32_t kVnodeTakeOwnership = 1u << 13;
inline constexpr uint32_t kVnodeLinkTarget = 1u << 25;
inline constexpr uint32_t kVnodeCheckImmutable = 1u << 26;
inline constexpr uint32_t kVnodeNoImmutable = 1u << 30;
// Advisory: the caller only asks whether the access would be granted.
inline constexpr uint32_t kVnodeAccess = 1u << 31;

// Vnode types.
enum VnodeType : int {
    kVnon = 0,
    kVreg = 1,
    kVdir = 2,
    kVblk = 3,
    kVchr = 4,
    kVlnk = 5,
    kVsock = 6,
    kVfifo = 7,
    kVbad = 8,
    kVstr = 9,
    kVcplx = 10
};

// A file as the vnode scope hands it out. A path that cannot be resolved is
// empty.
struct Vnode {
    std::string path;
    int type = kVreg;
};

// The process an operation is done by.
struct Actor {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string name;  // its short name
};

// The credential of a callback, and the context of a vnode access.
struct KauthCredential {
    uid_t uid = 0;
};
struct VfsContext {
    pid_t pid = 0;
};

// A listener: credential, the cookie given at listening, the action, and up
// to four arguments as the scope defines them (vnode scope: context, vnode,
// directory vnode or null, error pointer). Answers a kKauthResult value.
using KauthListener = int (*)(const KauthCredential* credential, void* idata, int action, uintptr_t arg0,
                              uintptr_t arg1, uintptr_t arg2, uintptr_t arg3);

struct KauthListenerHandle;

// Listens on a scope: the handle, or null when it cannot be made (no memory,
// or an unknown scope).
PLATFORM_KERNEL_EXPORT KauthListenerHandle* kauthListenScope(const char* identifier, KauthListener callback,
                                                             void* idata);
// Stops listening. Callbacks already running go on.
PLATFORM_KERNEL_EXPORT void kauthUnlistenScope(KauthListenerHandle* handle);
// Listeners of a scope now.
PLATFORM_KERNEL_EXPORT int kauthListeners(const char* identifier);
// Tests: after `after` more listens succeed, the next `count` fail.
PLATFORM_KERNEL_EXPORT void kauthFailNextListen(int count, int after = 0);

// Reports a file operation of `actor` to the file-operation listeners, on the
// calling thread. Answers DENY when a listener denied, ALLOW when one allowed
// and none denied, else DEFER.
PLATFORM_KERNEL_EXPORT int kauthAuthorizeFileop(const Actor& actor, int action, uintptr_t arg0, uintptr_t arg1,
                                                uintptr_t arg2 = 0);
// Reports an access of `actor` to `vnode` (in `directory`, when known) to the
// vnode listeners, on the calling thread; answers as above.
PLATFORM_KERNEL_EXPORT int kauthAuthorizeVnode(const Actor& actor, uint32_t action, const Vnode& vnode,
                                               const Vnode* directory);

// The path of a vnode into `buffer` of `*length` bytes; `*length` receives
// the bytes used with the NUL. 0; ENOSPC when it does not fit; EINVAL for
// no vnode or an unresolved one.
PLATFORM_KERNEL_EXPORT int vnodeGetPath(const Vnode* vnode, char* buffer, int* length);
PLATFORM_KERNEL_EXPORT int vnodeType(const Vnode* vnode);
PLATFORM_KERNEL_EXPORT pid_t vfsContextPid(const VfsContext* context);

// The process the calling thread acts for (while it runs a callback): its pid
// (0 outside a callback) and its short name, NUL-terminated and truncated to
// `size` - 1 bytes.
PLATFORM_KERNEL_EXPORT pid_t procSelfPid();
PLATFORM_KERNEL_EXPORT void procSelfName(char* buffer, int size);
// The short name of any process: the actor's own while it runs a callback,
// else the last component of its executable's path, at most 16 characters;
// "" when unknown.
PLATFORM_KERNEL_EXPORT void procName(pid_t pid, char* buffer, int size);

}  // namespace vb::kern
