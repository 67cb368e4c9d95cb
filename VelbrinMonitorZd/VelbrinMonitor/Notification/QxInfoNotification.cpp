/*
 * Connects the notice loop to the two kinds of window it can open. The recommendation prompt is a
 * single controller that is reused, while every pushed notice gets a controller of its own. A
 * replaced notice moves to older_, because destroying its controller at once would take its window
 * off the screen before its fade-out.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxInfoNotification.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxInfoWndController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxRecommendController.h"

#include <algorithm>

QxInfoNotification::QxInfoNotification(QxThreadLoop* loop) : loop_(loop ? loop : QxThreadLoop::sharedLoop()) {}

QxInfoNotification::~QxInfoNotification() = default;

void QxInfoNotification::startLoopInfo() {
    // shared_from_this needs an object already owned by a shared_ptr, so this cannot be called
    // from the constructor or on a stack object. Both receivers are registered before the thread
    // starts.
    loop_->addRecommendLoopDelegate(shared_from_this());
    loop_->addWarnInfoLoopDelegate(shared_from_this());
    loop_->startLoopInfo();
}

void QxInfoNotification::recommendThreadWork() {
    if (!recommendController_) recommendController_ = std::make_unique<QxRecommendController>();
    QxRecommendWindow* window = recommendController_->window();
    window->setLevel(vb::ui::StatusWindowLevel);
    // A prompt already on screen is only raised; showWindow would start its slide again.
    if (window->isWindowVisible()) {
        window->orderFront();
        return;
    }
    recommendController_->showWindow();
}

void QxInfoNotification::warnInfoThreadWork(const QxInfoNotifyItem& item) {
    // Windows closed for good are let go; the one replaced now closes by its timer.
    older_.erase(std::remove_if(older_.begin(), older_.end(), [](const auto& c) { return c->isClosed(); }),
                 older_.end());
    if (infoWndController_) older_.push_back(std::move(infoWndController_));
    // The rule captures the loop pointer and not this, so it depends only on the loop staying
    // alive.
    QxThreadLoop* loop = loop_;
    infoWndController_ = std::make_unique<QxInfoWndController>(
        item, [loop](const QUrl& url) { return loop->acceptsNoticeAddress(url); });
    infoWndController_->showNotifyWnd();
}
