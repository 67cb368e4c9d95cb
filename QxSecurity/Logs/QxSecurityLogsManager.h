#pragma once
// The one object through which the pages see the two logs: the scan log of
// this library and the monitor's file-monitor log. Recording calls go to the
// scan log; both lists go to one delegate whenever either changes, and at
// once when the delegate is set (scan list first). Main thread only. The
// facade outlives the pages and file-monitor updates reach it through the main
// queue, so a delegate that is a QObject (the logs page) is held weakly and
// never called once deleted.

#include "qxsecurity_export.h"

#include <QList>

#include "QxSecurity/Logs/QxFileMonLogsOper.h"
#include "QxSecurity/Logs/QxScanLogsOper.h"

class QXSECURITY_EXPORT QxSecurityLogsDelegate {
public:
    virtual ~QxSecurityLogsDelegate() = default;
    virtual void refreshScanLogs(const QList<QxScanLogsNodeRef>& nodes) = 0;
    virtual void refreshOnlineScanLogs(const QList<qxsecurity::QxFileMonLogsItemRef>& entries) = 0;
    // The scan log could not be written; the list sent with it is what the
    // log holds in memory.
    virtual void scanLogsWriteFailed() {}
};

class QXSECURITY_EXPORT QxSecurityLogsManager : private QxScanLogsOperDelegate,
                                                private qxsecurity::QxFileMonLogsOperDelegate {
public:
    // The facade over the shared stores (made once, thread-safely); makes the
    // "Logs" folder before the scan log is first touched.
    static QxSecurityLogsManager& sharedManager();
    // A facade over other stores (tests); it becomes their delegate.
    QxSecurityLogsManager(QxScanLogsOper& scanLogs, qxsecurity::QxFileMonLogsOper& fileMonLogs);
    ~QxSecurityLogsManager() override;
    QxSecurityLogsManager(const QxSecurityLogsManager&) = delete;
    QxSecurityLogsManager& operator=(const QxSecurityLogsManager&) = delete;

    // Not owned; stays until replaced or, for a QObject, deleted. Sends both
    // lists at once.
    void setSecurityLogsDelegate(QxSecurityLogsDelegate* delegate);

    void removeAllScanLogs() { scanLogs_.removeAllLogs(); }
    void removeAllFileMonLogs() { fileMonLogs_.removeAllLogs(); }
    void addScanLogsItem(const QxTorjanResultItems& hit, int32_t operType) { scanLogs_.addScanLogsItem(hit, operType); }
    void scanEnd(int32_t scanType) { scanLogs_.scanEnd(scanType); }
    void addScanLogsArray(const QList<QxTorjanResultItemsRef>& hits) { scanLogs_.addScanLogsArray(hits); }

    QxScanLogsOper& scanLogs() { return scanLogs_; }
    qxsecurity::QxFileMonLogsOper& fileMonLogs() { return fileMonLogs_; }

private:
    void refreshScanLogsData(bool written) override;
    void refreshFileMonLogsData() override;

    QxScanLogsOper& scanLogs_;
    qxsecurity::QxFileMonLogsOper& fileMonLogs_;
    vb::WeakDelegate<QxSecurityLogsDelegate> delegate_;
};
