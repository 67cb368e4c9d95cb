#pragma once
// The pass shared by the download queue (QxDownHelper, five at a time) and the
// install queue (QxInstallHelper, one at a time): records in the order of
// joining, each at most once; a pass drops the records that ended and starts
// waiting ones, oldest first, while fewer than the limit run. The first pass
// over a non-empty queue starts a repeating 2 s timer (on the current clock),
// and every such pass starts its period again. Main thread only.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"

#include <memory>

namespace vb {
class Timer;
}

class QXSOFTWARE_EXPORT QxTaskQueue {
public:
    static constexpr double kPassSeconds = 2.0;

    QxTaskQueue(const QxTaskQueue&) = delete;
    QxTaskQueue& operator=(const QxTaskQueue&) = delete;

    // Appends the record unless it is queued already, then runs a pass (null ignored).
    void addTaskSoft(const QxInstallSoftRef& soft);
    // Takes the record out without touching its state (null ignored).
    void removeTaskSoft(const QxInstallSoftRef& soft);
    // One pass; also the timer's action.
    void refreshTask();
    // A new repeating timer of that interval in place of the current one.
    void createTimer(double seconds);

    const QxInstallSoftList& taskArray() const { return tasks_; }
    bool hasTimer() const { return timer_ != nullptr; }

protected:
    QxTaskQueue(int limit);
    virtual ~QxTaskQueue();

    virtual bool isRunning(const QxInstallSoft& soft) const = 0;
    virtual bool hasEnded(const QxInstallSoft& soft) const = 0;
    virtual bool isWaiting(const QxInstallSoft& soft) const = 0;
    virtual void start(QxInstallSoft& soft) = 0;

private:
    int limit_;
    QxInstallSoftList tasks_;
    std::shared_ptr<vb::Timer> timer_;
};
