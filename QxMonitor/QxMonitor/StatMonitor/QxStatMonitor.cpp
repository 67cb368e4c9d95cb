#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"

QxStatMonitor* QxStatMonitor::shareMonitor() {
    static QxStatMonitor* const instance = new QxStatMonitor;
    return instance;
}

void QxStatMonitor::addMonitorDelegate(const vb::DistantObjectRef& delegate) {
    if (!delegate) return;
    std::lock_guard lock(mutex_);
    if (!delegates_.contains(delegate)) delegates_.append(delegate);
}

void QxStatMonitor::removeMonitorDelegate(const vb::DistantObjectRef& delegate) {
    std::lock_guard lock(mutex_);
    delegates_.removeAll(delegate);
}

QList<vb::DistantObjectRef> QxStatMonitor::monitorDelegates() const {
    std::lock_guard lock(mutex_);
    return delegates_;
}

void QxStatMonitor::setFanMinSpeed(float speed, int index) {
    std::lock_guard lock(mutex_);
    fanMinSpeeds_.insert(index, speed);
}

void QxStatMonitor::fanControlSwitch(bool on) {
    std::lock_guard lock(mutex_);
    fanControl_ = on;
}

QHash<int, float> QxStatMonitor::fanMinSpeeds() const {
    std::lock_guard lock(mutex_);
    return fanMinSpeeds_;
}

bool QxStatMonitor::fanControl() const {
    std::lock_guard lock(mutex_);
    return fanControl_;
}
