#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxInfoNotification.h"

#include "platform/log/log.h"

QxInfoNotification::QxInfoNotification(QxThreadLoop* loop) : loop_(loop ? loop : QxThreadLoop::sharedLoop()) {}

void QxInfoNotification::startLoopInfo() {
    loop_->addRecommendLoopDelegate(shared_from_this());
    loop_->addWarnInfoLoopDelegate(shared_from_this());
    loop_->startLoopInfo();
}

void QxInfoNotification::recommendThreadWork() {
    vb::logAt(vb::LogLevel::Info, "monitor", "the recommendation prompt is due");
}

void QxInfoNotification::warnInfoThreadWork(const QxInfoNotifyItem& item) {
    vb::logAt(vb::LogLevel::Info, "monitor", "a notice arrived (window type %lld, info type %lld): %s", item.windowType,
              item.infoType, qPrintable(item.headText.left(200)));
}
