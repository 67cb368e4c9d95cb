#pragma once
// The firewall service as the server drives it: the listener switch, the main
// application's firewall delegate and the rule manager handed out by
// reference. Without the firewall device the listener cannot start: start
// answers false and says why in the log, and there is no rule manager yet.

#include "qxmonitor_export.h"

#include <mutex>

#include "platform/distobj/distobj.h"

class QXMONITOR_EXPORT QxFWNetServer {
public:
    static QxFWNetServer* shareServer();

    bool startFWListen();
    bool stopFWListen();

    void setServerDelegate(const vb::DistantObjectRef& delegate);
    vb::DistantObjectRef serverDelegate() const;
    // Hands the current rules to the delegate.
    void loadFireWallRuleData();
    // The rule manager, vended by reference; nullptr while there is none.
    vb::DistantObjectRef shareFireWallManagerDelegate() const;

    QxFWNetServer(const QxFWNetServer&) = delete;
    QxFWNetServer& operator=(const QxFWNetServer&) = delete;

private:
    QxFWNetServer() = default;

    mutable std::mutex mutex_;
    vb::DistantObjectRef delegate_;
};
