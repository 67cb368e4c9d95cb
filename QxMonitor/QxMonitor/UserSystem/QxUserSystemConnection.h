#pragma once
// The account server the main application reaches by reference through the
// monitor's server: it serves one client at a time, the one set last.

#include "qxmonitor_export.h"

#include <memory>
#include <mutex>

#include "platform/distobj/distobj.h"

class QXMONITOR_EXPORT QxUserSystemConnection : public vb::Vendable {
public:
    // The process-wide server (thread-safe, created on first use).
    static std::shared_ptr<QxUserSystemConnection> sharedConnection();

    void setClient(const vb::DistantObjectRef& client);
    vb::DistantObjectRef client() const;

private:
    QxUserSystemConnection();

    mutable std::mutex mutex_;
    vb::DistantObjectRef client_;
};
