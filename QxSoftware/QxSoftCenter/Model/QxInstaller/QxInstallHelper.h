#pragma once
// The install queue: one installation at a time (QxTaskQueue's pass, on a
// 2 s timer). A record leaves it at the first pass after its installation
// finished or failed.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxTaskQueue.h"

class QXSOFTWARE_EXPORT QxInstallHelper : public QxTaskQueue {
public:
    // The process's queue: made on first use, or the one installed now.
    static QxInstallHelper& sharedHelper();
    // A queue of its own (tests); installed as the shared one while it lives
    // when `install` is true.
    explicit QxInstallHelper(bool install = false);
    ~QxInstallHelper() override;

    const QxInstallSoftList& installTaskArray() const { return taskArray(); }

protected:
    bool isRunning(const QxInstallSoft& soft) const override { return soft.installing(); }
    bool hasEnded(const QxInstallSoft& soft) const override { return soft.installFailed() || soft.installFinish(); }
    bool isWaiting(const QxInstallSoft& soft) const override { return soft.installWaiting(); }
    void start(QxInstallSoft& soft) override { soft.install(); }

private:
    bool installed_ = false;
};
