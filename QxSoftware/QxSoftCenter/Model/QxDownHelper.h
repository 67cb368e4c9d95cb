#pragma once
// The download queue: starts waiting downloads, oldest first, while fewer
// than five run (QxTaskQueue's pass, on a 2 s timer). A record leaves it at
// the first pass after it stopped, failed or finished.
//
//   QxDownHelper::sharedHelper().addTaskSoft(soft);   // what waitDownload does

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxTaskQueue.h"

class QXSOFTWARE_EXPORT QxDownHelper : public QxTaskQueue {
public:
    static constexpr int kMaxDownloads = 5;

    // The process's queue: made on first use, or the one installed now.
    static QxDownHelper& sharedHelper();
    // A queue of its own (tests); installed as the shared one while it lives
    // when `install` is true.
    explicit QxDownHelper(bool install = false);
    ~QxDownHelper() override;

    const QxInstallSoftList& downTaskArray() const { return taskArray(); }

protected:
    bool isRunning(const QxInstallSoft& soft) const override { return soft.downloading(); }
    bool hasEnded(const QxInstallSoft& soft) const override {
        return soft.downStop() || soft.downFailed() || soft.downFinish();
    }
    bool isWaiting(const QxInstallSoft& soft) const override { return soft.downWaiting(); }
    void start(QxInstallSoft& soft) override { soft.startDownload(); }

private:
    bool installed_ = false;
};
