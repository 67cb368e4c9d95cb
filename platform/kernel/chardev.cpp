/*
 * Keeps a process-wide table from node names to devices, guarded by one reader-writer lock: opens
 * share it, while adding and removing take it exclusively.
 */
#include "platform/kernel/chardev.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace vb::kern {

namespace {

std::shared_mutex& nodesLock() {
    static std::shared_mutex lock;
    return lock;
}

std::map<std::string, CharDevice*>& nodes() {
    // Holds plain pointers and owns no device, so a device must outlive its entry.
    static std::map<std::string, CharDevice*> table;
    return table;
}

}  // namespace

int devfsAdd(const std::string& name, CharDevice* device) {
    if (!device || name.empty()) return EINVAL;
    std::unique_lock lock(nodesLock());
    return nodes().emplace(name, device).second ? 0 : EEXIST;
}

int devfsRemove(const std::string& name, const std::function<bool()>& mayRemove) {
    std::unique_lock lock(nodesLock());
    const auto found = nodes().find(name);
    if (found == nodes().end()) return ENOENT;
    // Runs under the exclusive lock, so `mayRemove` must not call back into these functions.
    if (mayRemove && !mayRemove()) return EBUSY;
    nodes().erase(found);
    return 0;
}

CharDevice* devfsOpen(const std::string& name, const DevCaller& caller, int* error) {
    std::shared_lock lock(nodesLock());
    const auto found = nodes().find(name);
    if (found == nodes().end()) {
        if (error) *error = ENOENT;
        return nullptr;
    }
    const int result = found->second->open(caller);
    if (error) *error = result;
    // Returned even when the open was refused; callers must check `error`.
    return found->second;
}

}  // namespace vb::kern
