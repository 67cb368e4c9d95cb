/*
 * Keeps an ordered queue of records moving: adding one runs a pass, and a pass over a non-empty
 * queue re-arms the timer, drops ended records and starts waiting ones through the subclass's
 * hooks. The running count is taken afresh from the records' own states in each pass, so removing
 * a record needs no bookkeeping here.
 */
#include "QxSoftware/QxSoftCenter/Model/QxTaskQueue.h"

#include "platform/dispatch/timer.h"

#include <chrono>

QxTaskQueue::QxTaskQueue(int limit) : limit_(limit) {}

QxTaskQueue::~QxTaskQueue() {
    if (timer_) timer_->invalidate();
}

void QxTaskQueue::addTaskSoft(const QxInstallSoftRef& soft) {
    if (!soft) return;
    if (!tasks_.contains(soft)) tasks_.append(soft);
    refreshTask();
}

void QxTaskQueue::removeTaskSoft(const QxInstallSoftRef& soft) {
    if (soft) tasks_.removeAll(soft);
}

void QxTaskQueue::createTimer(double seconds) {
    if (timer_) timer_->invalidate();
    timer_ =
        vb::Timer::repeating(std::chrono::duration_cast<vb::Timer::Duration>(std::chrono::duration<double>(seconds)),
                             [this] { refreshTask(); });
}

void QxTaskQueue::refreshTask() {
    if (tasks_.isEmpty()) return;
    createTimer(kPassSeconds);

    int running = 0;
    const QxInstallSoftList snapshot = tasks_;
    for (const QxInstallSoftRef& soft : snapshot) {
        if (isRunning(*soft)) ++running;
        if (hasEnded(*soft)) tasks_.removeAll(soft);
    }
    // start() may post, and an observer may change the queue: walk a copy.
    const QxInstallSoftList order = tasks_;
    for (const QxInstallSoftRef& soft : order) {
        // With a limit of 5 and 3 running, at most two waiting records start.
        if (running >= limit_) break;
        if (!isWaiting(*soft)) continue;
        start(*soft);
        ++running;
    }
}
