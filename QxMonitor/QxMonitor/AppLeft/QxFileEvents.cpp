/*
 * Turns inotify events on the user's Trash folder into a list of created and moved-in items. Each
 * poll first makes sure that the inotify instance and the watch exist, then reads until the queue
 * has nothing more to give. When the folder itself is moved or deleted the watch is given up, and
 * the next poll tries to set a new one on the same path. mutex_ is held for the whole poll, so
 * fd_, wd_ and macTrash_ stay consistent.
 */
#include "QxMonitor/QxMonitor/AppLeft/QxFileEvents.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>

#include <cstring>

#include "outside/QxUtility/QxLog.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

namespace {

constexpr std::uint32_t kWatchMask =
    IN_MOVED_TO | IN_CREATE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

}  // namespace

QxTrashEventSource::QxTrashEventSource() = default;

QxTrashEventSource::~QxTrashEventSource() = default;

bool QxTrashEventSource::isWatching() const {
    std::lock_guard lock(mutex_);
    return wd_ >= 0;
}

void QxTrashEventSource::dropWatch() {
    // inotify follows the inode and not the path, so a folder that was moved away would stay
    // watched unless the watch is removed here.
    if (wd_ >= 0) ::inotify_rm_watch(fd_.get(), wd_);
    wd_ = -1;
}

bool QxTrashEventSource::ensureWatch() {
    if (!fd_) {
        fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!fd_) {
            QxLog(QxLogLevelError, "cannot watch the Trash: %s", std::strerror(errno));
            return false;
        }
    }
    if (wd_ >= 0) return true;
    if (macTrash_.isEmpty()) macTrash_ = vb::macpaths::userTrash();
    const QByteArray host = vb::encodeHostName(vb::root::hostPath(macTrash_));
    wd_ = ::inotify_add_watch(fd_.get(), host.constData(), kWatchMask);
    // A Trash that does not exist yet is an expected state and would otherwise be logged at every
    // poll.
    if (wd_ < 0 && errno != ENOENT && errno != ENOTDIR)
        vb::logAt(vb::LogLevel::Debug, "monitor", "cannot watch %s: %s", host.constData(), std::strerror(errno));
    return wd_ >= 0;
}

QList<QxFileEvent> QxTrashEventSource::fileEventInfo() {
    std::lock_guard lock(mutex_);
    QList<QxFileEvent> events;
    if (!ensureWatch()) return events;

    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n <= 0) break;  // EAGAIN: nothing more for now
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            at += ssize_t(sizeof(inotify_event) + event.len);
            // An overflow event carries the descriptor -1, so it has to be tested before the
            // comparison with wd_ can drop it.
            if (event.mask & IN_Q_OVERFLOW) {
                QxLog(QxLogLevelWarn, "Trash events were lost (queue full)");
                continue;
            }
            // Events of an earlier watch can still be queued after it was dropped, such as the
            // IN_IGNORED that inotify_rm_watch itself causes.
            if (event.wd != wd_) continue;
            if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) {
                // The Trash went away; the next call watches it again.
                if (!(event.mask & IN_IGNORED)) dropWatch();
                wd_ = -1;
                continue;
            }
            if (event.len == 0 || at > n) continue;
            // The kernel pads the name with null bytes up to len, hence strnlen.
            const QString entry = vb::decodeHostName(QByteArray(name, int(::strnlen(name, event.len))));
            if (entry.isEmpty()) continue;
            const int type = (event.mask & IN_MOVED_TO) ? QxFileEventRenamed : QxFileEventCreated;
            events.append({type, macTrash_ + QLatin1Char('/') + entry});
        }
    }
    return events;
}
