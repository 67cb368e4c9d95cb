#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemConnection.h"

QxUserSystemConnection::QxUserSystemConnection() { addProtocol(QStringLiteral("QxUserSystemServerProto")); }

std::shared_ptr<QxUserSystemConnection> QxUserSystemConnection::sharedConnection() {
    static const std::shared_ptr<QxUserSystemConnection> instance(new QxUserSystemConnection);
    return instance;
}

void QxUserSystemConnection::setClient(const vb::DistantObjectRef& client) {
    std::lock_guard lock(mutex_);
    client_ = client;
}

vb::DistantObjectRef QxUserSystemConnection::client() const {
    std::lock_guard lock(mutex_);
    return client_;
}
