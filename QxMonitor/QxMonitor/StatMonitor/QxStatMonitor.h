#pragma once
// The reading sampler's receivers and fan requests, as the server hands them
// over. The sampler's reading loops themselves live with the readings; what is
// here is the part the server and the loops share: the receivers registered by
// the main application and the fan settings asked for.

#include "qxmonitor_export.h"

#include <QHash>
#include <QList>
#include <mutex>

#include "platform/distobj/distobj.h"

class QXMONITOR_EXPORT QxStatMonitor {
public:
    // The process-wide sampler (thread-safe, created on first use).
    static QxStatMonitor* shareMonitor();

    // Receivers of the readings (remote delegates). A receiver is kept once.
    void addMonitorDelegate(const vb::DistantObjectRef& delegate);
    void removeMonitorDelegate(const vb::DistantObjectRef& delegate);
    QList<vb::DistantObjectRef> monitorDelegates() const;

    // The fan minimum asked for fan `index`, in rpm (0 hands the fan back to
    // the system), and whether fan control is on.
    void setFanMinSpeed(float speed, int index);
    void fanControlSwitch(bool on);
    QHash<int, float> fanMinSpeeds() const;
    bool fanControl() const;

    QxStatMonitor(const QxStatMonitor&) = delete;
    QxStatMonitor& operator=(const QxStatMonitor&) = delete;

private:
    QxStatMonitor() = default;

    mutable std::mutex mutex_;
    QList<vb::DistantObjectRef> delegates_;
    QHash<int, float> fanMinSpeeds_;
    bool fanControl_ = false;
};
