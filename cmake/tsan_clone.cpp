// Linked into every program of the tsan build (VELBRIN_TSAN).
//
// Qt starts child processes the vfork way: clone() with CLONE_VM, the child
// running in the parent's memory until it calls exec. ThreadSanitizer's clone
// interceptor then does its after-fork bookkeeping in the child, which with
// CLONE_VM is the parent's own state: the starting thread is left ignoring its
// own lock and wait calls from then on, so every later hand-off of that thread
// is taken for a race (a thread start handshake, a device request). Here such
// a clone gets an address space of its own (as fork would), so ThreadSanitizer
// keeps its state apart. The child still only execs and reports a failed exec
// through its pipe, as Qt's children do; thread clones are left alone.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The next clone is ThreadSanitizer's interceptor.
    static const Clone next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD)) flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
