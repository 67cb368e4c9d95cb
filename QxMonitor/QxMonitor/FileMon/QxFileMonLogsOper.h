#pragma once
// The file-monitor log as the server serves it: its delegate (the main
// application's log page, a remote object), the archived log and clearing it.
// The entries are written by the file monitor; until it runs the log is empty.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <mutex>

#include "platform/distobj/distobj.h"

class QXMONITOR_EXPORT QxFileMonLogsOper {
public:
    // The process-wide log store (thread-safe, created on first use).
    static QxFileMonLogsOper* sharedOper();

    void setDelegate(const vb::DistantObjectRef& delegate);
    vb::DistantObjectRef delegate() const;

    // Keyed archive of the entries; empty when there is none.
    QByteArray archivedLogs() const;
    void removeAllLogs();

    QxFileMonLogsOper(const QxFileMonLogsOper&) = delete;
    QxFileMonLogsOper& operator=(const QxFileMonLogsOper&) = delete;

private:
    QxFileMonLogsOper() = default;

    mutable std::mutex mutex_;
    vb::DistantObjectRef delegate_;
};
