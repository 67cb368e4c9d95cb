#pragma once
// The monitor program's receiver of the notice loop: it registers itself with
// the shared loop for both kinds of call and starts the loop's thread. A due
// recommendation shows the prompt window (made once); a pushed notice opens
// its own notice window, which replaces the one held before (an older window
// still on screen closes by its own timer).
//
//   auto info = std::make_shared<QxInfoNotification>();
//   info->startLoopInfo();

#include <memory>
#include <vector>

#include "QxMonitor/QxMonitor/ThreadLoop/QxThreadLoop.h"

class QxInfoWndController;
class QxRecommendController;

class QxInfoNotification : public QxMonitorLoopDelegate, public std::enable_shared_from_this<QxInfoNotification> {
public:
    // `loop` nullptr: the shared one.
    explicit QxInfoNotification(QxThreadLoop* loop = nullptr);
    ~QxInfoNotification() override;

    // Registers with the loop as both receivers, then starts its thread.
    void startLoopInfo();

    // Both on the main queue.
    void recommendThreadWork() override;
    void warnInfoThreadWork(const QxInfoNotifyItem& item) override;

    QxInfoWndController* infoWndController() const { return infoWndController_.get(); }
    QxRecommendController* recommendController() const { return recommendController_.get(); }

private:
    QxThreadLoop* loop_;
    std::unique_ptr<QxInfoWndController> infoWndController_;
    // Replaced notice windows, kept until they have closed themselves.
    std::vector<std::unique_ptr<QxInfoWndController>> older_;
    std::unique_ptr<QxRecommendController> recommendController_;
};
