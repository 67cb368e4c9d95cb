#pragma once
// The host's file operations as the file-system listeners (kauth.h) see them,
// fed by fanotify (root only). In each watched folder (its files, not its
// subfolders):
// - a file closed after writing is reported as a write (vnode scope, write
//   data) and then as a close of a modified file (file-operation scope);
// - a file renamed into or out of the folder is reported as a rename with
//   its old and new path (file-operation scope); one that arrives from a
//   folder that is not watched (fanotify names only the watched side) has
//   an empty old path.
// Each report runs on a thread of its own, acting for the process that did
// the operation (its pid, uid and short name), so that a listener may hold it
// for as long as it likes. Paths under the system root (VELBRIN_ROOT) are
// reported as paths of that system ("/Users/..."), others as they are.
//
// The host cannot hold a close or a rename that has already happened; it
// holds the file instead: while a listener still holds the report of a
// file's close or rename, every open of that file waits (a fanotify
// permission event), and is let through when the listener returns.
//
//   vb::kern::FanotifyFeed feed;
//   if (int error = feed.start({"/home/ann/Downloads"}); error != 0) ...  // EPERM without the capability
//   ...
//   feed.stop();

#include "platform_kernel_export.h"

#include "platform/system/unique_fd.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vb::kern {

class PLATFORM_KERNEL_EXPORT FanotifyFeed {
public:
    FanotifyFeed() = default;
    ~FanotifyFeed();  // stops
    FanotifyFeed(const FanotifyFeed&) = delete;
    FanotifyFeed& operator=(const FanotifyFeed&) = delete;

    // Watches the folders (host paths) and starts reporting: 0, or an errno
    // value (EPERM without the capability, ENOENT when no folder could be
    // watched); nothing is watched then. Folders that do not exist are left
    // out (see watched()).
    int start(const std::vector<std::string>& folders);
    // Stops reporting; lets every held open through and waits for the
    // reports still running (a listener's hold ends them).
    void stop();

    const std::vector<std::string>& watched() const { return m_watched; }

private:
    struct Event;
    void readLoop();
    void readContent();
    void readRenames();
    void report(Event event);
    void answerOpen(int fd, const std::string& path);
    std::string folderOfHandle(const void* handle) const;
    void beginThread();
    void endThread();

    UniqueFd m_content;                 // close-after-write and open permission events
    UniqueFd m_renames;                 // renames (reported by folder and name)
    UniqueFd m_wake[2];                 // the pipe that wakes the reader to stop
    std::vector<UniqueFd> m_folderFds;  // for resolving folder handles
    std::vector<std::string> m_watched;
    std::thread m_reader;
    std::atomic<bool> m_stopping{false};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_holding;  // host path -> reports still running
    int m_threads = 0;                     // report and open threads running
};

}  // namespace vb::kern
