#pragma once
// The monitor program's receiver of the notice loop: it registers itself with
// the shared loop for both kinds of call and starts the loop's thread.
//
//   auto info = std::make_shared<QxInfoNotification>();
//   info->startLoopInfo();
//
// The program has no notice or recommendation window yet: a due
// recommendation and a pushed notice are written to the log.

#include <memory>

#include "QxMonitor/QxMonitor/ThreadLoop/QxThreadLoop.h"

class QxInfoNotification : public QxMonitorLoopDelegate, public std::enable_shared_from_this<QxInfoNotification> {
public:
    // `loop` nullptr: the shared one.
    explicit QxInfoNotification(QxThreadLoop* loop = nullptr);

    // Registers with the loop as both receivers, then starts its thread.
    void startLoopInfo();

    void recommendThreadWork() override;
    void warnInfoThreadWork(const QxInfoNotifyItem& item) override;

private:
    QxThreadLoop* loop_;
};
