#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"

QxFileMonLogsOper* QxFileMonLogsOper::sharedOper() {
    static QxFileMonLogsOper* const instance = new QxFileMonLogsOper;
    return instance;
}

void QxFileMonLogsOper::setDelegate(const vb::DistantObjectRef& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

vb::DistantObjectRef QxFileMonLogsOper::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

QByteArray QxFileMonLogsOper::archivedLogs() const { return {}; }

void QxFileMonLogsOper::removeAllLogs() {}
