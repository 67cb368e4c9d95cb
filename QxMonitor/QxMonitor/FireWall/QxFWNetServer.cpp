#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"

#include "platform/log/log.h"

QxFWNetServer* QxFWNetServer::shareServer() {
    static QxFWNetServer* const instance = new QxFWNetServer;
    return instance;
}

bool QxFWNetServer::startFWListen() {
    vb::logAt(vb::LogLevel::Warning, "firewall", "the firewall listener cannot start without its device");
    return false;
}

bool QxFWNetServer::stopFWListen() { return true; }

void QxFWNetServer::setServerDelegate(const vb::DistantObjectRef& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

vb::DistantObjectRef QxFWNetServer::serverDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void QxFWNetServer::loadFireWallRuleData() {}

vb::DistantObjectRef QxFWNetServer::shareFireWallManagerDelegate() const { return nullptr; }
