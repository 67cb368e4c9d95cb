/*
 * Keeps one flag and one timer: pausing drops the timer and sets the flag, while resuming starts a
 * new timer that clears the flag when it fires.
 */
#include "QxSoftware/QxSoftCenter/Model/QxInstaller/QxAppLeftMonitor.h"

#include "platform/dispatch/timer.h"

#include <chrono>

namespace qxsoftware {

QxAppLeftMonitor& QxAppLeftMonitor::sharedMonitor() {
    static QxAppLeftMonitor* const shared = new QxAppLeftMonitor;
    return *shared;
}

QxAppLeftMonitor::~QxAppLeftMonitor() {
    if (timer_) timer_->invalidate();
}

void QxAppLeftMonitor::pauseMonitor() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    isPause_ = true;
}

void QxAppLeftMonitor::resumeMonitor() {
    // Two resumes in a row leave one timer, counted from the later call.
    if (timer_) timer_->invalidate();
    timer_ = vb::Timer::singleShot(
        std::chrono::duration_cast<vb::Timer::Duration>(std::chrono::duration<double>(kResumeSeconds)),
        [this] { reSetCurStat(); });
}

void QxAppLeftMonitor::reSetCurStat() { isPause_ = false; }

}  // namespace qxsoftware
