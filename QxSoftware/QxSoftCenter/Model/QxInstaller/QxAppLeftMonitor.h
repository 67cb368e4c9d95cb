#pragma once
// The software centre's pause flag: set from the start of each installation
// until 3 s after its end, so that an application an installation replaced
// is not offered for removal meanwhile. A new installation within the 3 s
// cancels the pending clearing. Main thread only; the clearing is a one-shot
// timer on the current clock.

#include "qxsoftware_export.h"

#include <memory>

namespace vb {
class Timer;
}

namespace qxsoftware {

class QXSOFTWARE_EXPORT QxAppLeftMonitor {
public:
    static constexpr double kResumeSeconds = 3.0;

    static QxAppLeftMonitor& sharedMonitor();
    QxAppLeftMonitor() = default;
    ~QxAppLeftMonitor();
    QxAppLeftMonitor(const QxAppLeftMonitor&) = delete;
    QxAppLeftMonitor& operator=(const QxAppLeftMonitor&) = delete;

    // Cancels a pending clearing and sets the flag.
    void pauseMonitor();
    // Clears the flag 3 s from now.
    void resumeMonitor();
    // Clears the flag (the timer's action).
    void reSetCurStat();
    bool isPausedMonitor() const { return isPause_; }

private:
    bool isPause_ = false;
    std::shared_ptr<vb::Timer> timer_;
};

}  // namespace qxsoftware
