#include "QxMonitor/QxMonitor/Weather/QxWeatherMonitorServer.h"

QxWeatherMonitorServer::QxWeatherMonitorServer() { addProtocol(QStringLiteral("QxWeatherServerProto")); }

std::shared_ptr<QxWeatherMonitorServer> QxWeatherMonitorServer::shareMonitor() {
    static const std::shared_ptr<QxWeatherMonitorServer> instance(new QxWeatherMonitorServer);
    return instance;
}

void QxWeatherMonitorServer::setClient(const vb::DistantObjectRef& client) {
    std::lock_guard lock(mutex_);
    client_ = client;
}

vb::DistantObjectRef QxWeatherMonitorServer::client() const {
    std::lock_guard lock(mutex_);
    return client_;
}
