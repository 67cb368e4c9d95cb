/*
 * Turns fanotify events in the watched folders into kauth calls, and holds opens of a file while a
 * report on it is running. One reader thread polls two fanotify groups and a wake pipe, and starts
 * a detached thread for each report so that a slow listener does not block it. The two sides meet
 * in m_holding, keyed by host path: report() adds the path, and answerOpen() makes an open wait
 * until it is gone. m_mutex guards m_holding and m_threads. stop() joins the reader before it
 * waits for the other threads, because the reader is what starts them.
 */
#include "platform/kernel/fanotify.h"

#include "platform/kernel/kauth.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace vb::kern {

struct FanotifyFeed::Event {
    enum Kind { CloseWrite, Rename } kind;
    Actor actor;
    std::string path;     // the file (for a rename: its new path), a host path
    std::string oldPath;  // renames
};

namespace {

// Reads the path behind a descriptor from its /proc link. readlink writes no terminator, so the
// returned length sets the size; a failure gives an empty path.
std::string fdPath(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return {};
    return std::string(target, std::size_t(length));
}

// A host path as a path of the system under the root.
std::string systemPath(const std::string& path) {
    const char* rootSetting = std::getenv("VELBRIN_ROOT");
    if (!rootSetting || !*rootSetting) return path;
    char resolved[PATH_MAX];
    if (!::realpath(rootSetting, resolved)) return path;
    const std::string root(resolved);
    // With the root /srv/root, /srv/root/Users/a becomes /Users/a, but /srv/rootfs/a is left
    // alone, because the character after the prefix must be a slash.
    if (root != "/" && path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
        return path.substr(root.size());
    return path;
}

Actor actorOf(pid_t pid) {
    Actor actor;
    actor.pid = pid;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, actor.name);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            // The line lists the real, effective, saved and file-system uid; strtoul skips the tab
            // and stops after the first, the real one.
            actor.uid = uid_t(std::strtoul(line.c_str() + 4, nullptr, 10));
            break;
        }
    }
    return actor;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

FanotifyFeed::~FanotifyFeed() { stop(); }

int FanotifyFeed::start(const std::vector<std::string>& folders) {
    if (m_content) return EBUSY;
    // Permission events need a group of the content class. FAN_NONBLOCK lets readContent() empty
    // the queue and return to poll instead of blocking.
    m_content.reset(
        ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!m_content) return errno;
    // Renames are reported by folder handle and name, which needs a group of
    // its own (such a group cannot hold opens). Without it (an older kernel)
    // renames are not reported.
    m_renames.reset(
        ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME, O_RDONLY | O_CLOEXEC));
    m_stopping.store(false);
    for (const std::string& folder : folders) {
        char resolved[PATH_MAX];
        if (!::realpath(folder.c_str(), resolved)) continue;
        // A real descriptor (not O_PATH): folder handles are opened against it.
        UniqueFd fd(::open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) continue;
        // FAN_EVENT_ON_CHILD extends the mark to the files directly in the folder. A folder that
        // cannot be marked is skipped, and fd closes its descriptor.
        if (::fanotify_mark(m_content.get(), FAN_MARK_ADD, FAN_CLOSE_WRITE | FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                            AT_FDCWD, resolved) != 0)
            continue;
        if (m_renames) ::fanotify_mark(m_renames.get(), FAN_MARK_ADD, FAN_RENAME, AT_FDCWD, resolved);
        m_folderFds.push_back(std::move(fd));
        m_watched.emplace_back(resolved);
    }
    int wake[2];
    if (m_watched.empty() || ::pipe2(wake, O_CLOEXEC) != 0) {
        // With nothing watched pipe2 is never called, so errno would say nothing about the cause.
        // The value is saved before the resets, which may change errno.
        const int error = m_watched.empty() ? ENOENT : errno;
        m_content.reset();
        m_renames.reset();
        m_folderFds.clear();
        m_watched.clear();
        return error;
    }
    m_wake[0].reset(wake[0]);
    m_wake[1].reset(wake[1]);
    m_reader = std::thread(&FanotifyFeed::readLoop, this);
    return 0;
}

void FanotifyFeed::stop() {
    if (!m_content) return;
    m_stopping.store(true);
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1].get(), &byte, 1);
    if (m_reader.joinable()) m_reader.join();
    {
        // Taking the mutex first means that a held open has either seen m_stopping or is already
        // waiting, so it cannot miss this wake-up. The wait then lasts until the last listener
        // returns.
        std::unique_lock lock(m_mutex);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_threads == 0; });
    }
    // Closing the group lets every open still held through.
    m_content.reset();
    m_renames.reset();
    m_wake[0].reset();
    m_wake[1].reset();
    m_folderFds.clear();
    m_watched.clear();
}

void FanotifyFeed::readLoop() {
    while (!m_stopping.load()) {
        pollfd fds[3] = {{m_wake[0].get(), POLLIN, 0}, {m_content.get(), POLLIN, 0}, {m_renames.get(), POLLIN, 0}};
        const int ready = ::poll(fds, m_renames ? 3 : 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested first, so a stop wins over queued events; opens left unread are released when
        // stop() closes the group.
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) readContent();
        if (m_renames && (fds[2].revents & POLLIN)) readRenames();
    }
}

void FanotifyFeed::readContent() {
    alignas(fanotify_event_metadata) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_content.get(), buffer, sizeof buffer);
        if (length <= 0) return;  // EAGAIN: all read
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        ssize_t left = length;
        for (; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->vers != FANOTIFY_METADATA_VERSION) return;
            if (event->fd < 0) continue;  // the queue overflowed
            const std::string path = fdPath(event->fd);
            // A close comes before the opens that follow it, and its hold is
            // registered before they are looked at.
            if (event->mask & FAN_CLOSE_WRITE) report({Event::CloseWrite, actorOf(event->pid), path, {}});
            // The descriptor of an open passes to answerOpen(), which closes it after replying;
            // any other is closed here, or it would leak.
            if (event->mask & FAN_OPEN_PERM)
                answerOpen(event->fd, path);
            else
                ::close(event->fd);
        }
    }
}

void FanotifyFeed::readRenames() {
    alignas(fanotify_event_metadata) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_renames.get(), buffer, sizeof buffer);
        if (length <= 0) return;
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        ssize_t left = length;
        for (; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->vers != FANOTIFY_METADATA_VERSION) return;
            if (!(event->mask & FAN_RENAME)) continue;
            std::string oldPath, newPath;
            const char* at = reinterpret_cast<const char*>(event) + event->metadata_len;
            const char* end = reinterpret_cast<const char*>(event) + event->event_len;
            // Info records follow the metadata back to back, each giving its own length. A length
            // below the header size ends the walk, since a zero would never advance it.
            while (end - at >= ptrdiff_t(sizeof(fanotify_event_info_header))) {
                fanotify_event_info_header header;
                std::memcpy(&header, at, sizeof header);
                if (header.len < sizeof header || header.len > end - at) break;
                if (header.info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
                    header.info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME) {
                    // The folder's handle, then the entry's name.
                    const std::size_t fixed = sizeof(fanotify_event_info_fid);
                    const std::size_t room = header.len;
                    // For an 8-byte handle and the name a.txt, the fixed part takes 12 bytes, the
                    // handle head 8 and the handle 8, so the name starts at byte 28. Padding
                    // brings the record to 36 bytes, and strnlen stops at the NUL within the last
                    // 8.
                    if (room > fixed + sizeof(file_handle)) {
                        file_handle handleHead;
                        std::memcpy(&handleHead, at + fixed, sizeof handleHead);
                        const std::size_t handleSize = sizeof(file_handle) + handleHead.handle_bytes;
                        if (fixed + handleSize < room) {
                            std::vector<char> handle(handleSize);
                            std::memcpy(handle.data(), at + fixed, handleSize);
                            const char* name = at + fixed + handleSize;
                            const std::string entry(name, strnlen(name, room - fixed - handleSize));
                            const std::string folder = folderOfHandle(handle.data());
                            if (!folder.empty() && !entry.empty()) {
                                const std::string path = folder == "/" ? "/" + entry : folder + "/" + entry;
                                (header.info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ? oldPath : newPath) = path;
                            }
                        }
                    }
                }
                at += header.len;
            }
            // A file that arrives from a folder that is not watched (a
            // browser's "<name>.download/") is reported too: fanotify names
            // only the watched side, so its old path is empty.
            if (!newPath.empty()) report({Event::Rename, actorOf(event->pid), newPath, oldPath});
        }
    }
}

std::string FanotifyFeed::folderOfHandle(const void* handle) const {
    // A handle opens only against a descriptor on its own file system, so the watched folders are
    // tried in turn. O_PATH is enough, as only the path is wanted.
    for (const UniqueFd& mount : m_folderFds) {
        const UniqueFd fd(
            ::open_by_handle_at(mount.get(), static_cast<file_handle*>(const_cast<void*>(handle)), O_PATH | O_CLOEXEC));
        if (fd) return fdPath(fd.get());
    }
    return {};
}

void FanotifyFeed::report(Event event) {
    if (event.path.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        // A count, since reports on one path may overlap: two quick closes make 2, and opens wait
        // until both have ended. Both counters rise before the thread exists, so neither an open
        // nor stop() can overlook it.
        ++m_holding[event.path];
        ++m_threads;
    }
    std::thread([this, event = std::move(event)] {
        const Actor& actor = event.actor;
        const std::string path = systemPath(event.path);
        if (event.kind == Event::CloseWrite) {
            const Vnode file{path, kVreg};
            const Vnode folder{folderOf(path), kVdir};
            kauthAuthorizeVnode(actor, kVnodeWriteData, file, &folder);
            kauthAuthorizeFileop(actor, kFileopClose, reinterpret_cast<uintptr_t>(&file),
                                 reinterpret_cast<uintptr_t>(path.c_str()), kFileopCloseModified);
        } else {
            const std::string oldPath = systemPath(event.oldPath);
            kauthAuthorizeFileop(actor, kFileopRename, reinterpret_cast<uintptr_t>(oldPath.c_str()),
                                 reinterpret_cast<uintptr_t>(path.c_str()));
        }
        std::lock_guard lock(m_mutex);
        if (--m_holding[event.path] == 0) m_holding.erase(event.path);
        --m_threads;
        // Notified with the mutex held, so stop() cannot leave its wait, and the feed cannot be
        // destroyed, before this thread is done with the members.
        m_changed.notify_all();
    }).detach();
}

void FanotifyFeed::answerOpen(int fd, const std::string& path) {
    // The kernel matches a reply to its open by the descriptor number, so the reply is written
    // before the descriptor is closed.
    const auto answer = [this](int file) {
        const fanotify_response response{file, FAN_ALLOW};
        [[maybe_unused]] const ssize_t written = ::write(m_content.get(), &response, sizeof response);
        ::close(file);
    };
    std::unique_lock lock(m_mutex);
    if (m_holding.find(path) == m_holding.end() || m_stopping.load()) {
        lock.unlock();
        answer(fd);
        return;
    }
    ++m_threads;
    // The wait needs its own thread: the reader must stay free to take in other events, including
    // opens of other files.
    std::thread([this, fd, path, answer] {
        std::unique_lock hold(m_mutex);
        m_changed.wait(hold, [&] { return m_stopping.load() || m_holding.find(path) == m_holding.end(); });
        hold.unlock();
        answer(fd);
        // m_threads drops only after the answer is written, because stop() closes m_content as
        // soon as the count reaches zero.
        hold.lock();
        --m_threads;
        m_changed.notify_all();
    }).detach();
}

}  // namespace vb::kern
