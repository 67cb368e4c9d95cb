#pragma once
// Recent file events, as the removed-application watcher polls them: each
// call answers the events since the previous one.
//
// QxTrashEventSource watches the user's Trash ("~/.Trash" under the system
// root) with inotify: an item moved into it is a rename (type 3) with its new
// path; an item created in it (copied from another volume) is a creation
// (type 1). Paths are Mac paths. Until the Trash exists it answers nothing and
// looks again at each call; a Trash that is removed or moved away is watched
// again once it is back. The Trash folder itself is never followed through a
// symbolic link.

#include "qxmonitor_export.h"

#include <QList>
#include <QString>

#include <mutex>

#include "platform/system/unique_fd.h"

enum QxFileEventType : int {
    QxFileEventCreated = 1,
    QxFileEventRenamed = 3,  // renamed or moved; renamedPath is where it is now
};

struct QXMONITOR_EXPORT QxFileEvent {
    int eventType = 0;
    QString renamedPath;
};

class QXMONITOR_EXPORT QxFileEventSource {
public:
    virtual ~QxFileEventSource() = default;
    virtual QList<QxFileEvent> fileEventInfo() = 0;
};

class QXMONITOR_EXPORT QxTrashEventSource : public QxFileEventSource {
public:
    // The Trash of the user of the system root as it is when first asked.
    QxTrashEventSource();
    ~QxTrashEventSource() override;
    QList<QxFileEvent> fileEventInfo() override;
    // True while the Trash is watched.
    bool isWatching() const;

    QxTrashEventSource(const QxTrashEventSource&) = delete;
    QxTrashEventSource& operator=(const QxTrashEventSource&) = delete;

private:
    bool ensureWatch();  // with mutex_ held
    void dropWatch();    // with mutex_ held

    mutable std::mutex mutex_;
    vb::UniqueFd fd_;  // the inotify instance
    int wd_ = -1;
    QString macTrash_;
};
