/*
 * Relays change callbacks from the two log stores to one delegate, fetching the current list from
 * the store at each callback. Construction hooks this object into both stores and destruction
 * unhooks it. Setting a delegate reuses the same two callbacks to deliver the starting state.
 */
#include "QxSecurity/Logs/QxSecurityLogsManager.h"

#include "QxSecurity/Logs/QxLogsOperCommon.h"

QxSecurityLogsManager& QxSecurityLogsManager::sharedManager() {
    static QxSecurityLogsManager* const instance = [] {
        QxLogsOperCommon::creatLogsFilePath();
        return new QxSecurityLogsManager(QxScanLogsOper::sharedOper(), qxsecurity::QxFileMonLogsOper::sharedOper());
    }();
    return *instance;
}

QxSecurityLogsManager::QxSecurityLogsManager(QxScanLogsOper& scanLogs, qxsecurity::QxFileMonLogsOper& fileMonLogs)
    : scanLogs_(scanLogs), fileMonLogs_(fileMonLogs) {
    scanLogs_.setScanLogsOperDelegate(this);
    fileMonLogs_.setFileMonLogsDelegate(this);
}

QxSecurityLogsManager::~QxSecurityLogsManager() {
    // Another facade over the same store may have taken the slot since, and its registration must
    // survive this destructor.
    if (scanLogs_.scanLogsOperDelegate() == this) scanLogs_.setScanLogsOperDelegate(nullptr);
    fileMonLogs_.removeFileMonLogsDelegate(this);
}

void QxSecurityLogsManager::setSecurityLogsDelegate(QxSecurityLogsDelegate* delegate) {
    delegate_ = delegate;
    // Nothing was written here, so true keeps scanLogsWriteFailed() from being called.
    refreshScanLogsData(true);
    refreshFileMonLogsData();
}

void QxSecurityLogsManager::refreshScanLogsData(bool written) {
    if (!delegate_) return;
    delegate_->refreshScanLogs(scanLogs_.scanLogsArray());
    if (!written) delegate_->scanLogsWriteFailed();
}

void QxSecurityLogsManager::refreshFileMonLogsData() {
    if (delegate_) delegate_->refreshOnlineScanLogs(fileMonLogs_.fileMonLogsArray());
}
