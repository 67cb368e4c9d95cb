#pragma once
// The usage and feedback reports: started once by the monitor library, then
// every hour. The reports themselves are not written yet: starting the loop
// only records that it was asked for.

#include "qxmonitor_export.h"

#include <atomic>

class QXMONITOR_EXPORT QxFeedBackManager {
public:
    static QxFeedBackManager* shareManger();

    void startLoopPostInfo();
    bool isLooping() const { return looping_.load(); }

    QxFeedBackManager(const QxFeedBackManager&) = delete;
    QxFeedBackManager& operator=(const QxFeedBackManager&) = delete;

private:
    QxFeedBackManager() = default;
    std::atomic<bool> looping_{false};
};
