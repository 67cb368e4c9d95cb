#pragma once
// The weather server the main application reaches by reference through the
// monitor's server: it serves one client at a time, the one set last.

#include "qxmonitor_export.h"

#include <memory>
#include <mutex>

#include "platform/distobj/distobj.h"

class QXMONITOR_EXPORT QxWeatherMonitorServer : public vb::Vendable {
public:
    // The process-wide server (thread-safe, created on first use).
    static std::shared_ptr<QxWeatherMonitorServer> shareMonitor();

    void setClient(const vb::DistantObjectRef& client);
    vb::DistantObjectRef client() const;

private:
    QxWeatherMonitorServer();

    mutable std::mutex mutex_;
    vb::DistantObjectRef client_;
};
