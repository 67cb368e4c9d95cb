/*
 * Sends the power-off request through one replaceable function held in a static, so that
 * shutDownMac runs the same path whether the login manager or a Recorder answers. An error travels
 * back as text, and an empty string means success.
 */
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanShutDown.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/log/log.h"

QxTrojanShutDown::PowerOff& QxTrojanShutDown::seam() {
    static PowerOff powerOff = &QxTrojanShutDown::loginManagerPowerOff;
    return powerOff;
}

void QxTrojanShutDown::shutDownMac() {
    const QString error = seam()();
    if (!error.isEmpty()) vb::logText(QStringLiteral("[Shut down ERR] : %1").arg(error));
}

QString QxTrojanShutDown::loginManagerPowerOff() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return QStringLiteral("no system bus: %1").arg(bus.lastError().message());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << true;  // interactive
    call.setInteractiveAuthorizationAllowed(true);
    // Blocks the calling thread for up to 25 seconds; a time-out comes back as an error message
    // too.
    const QDBusMessage answer = bus.call(call, QDBus::Block, 25000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return QStringLiteral("%1: %2").arg(answer.errorName(), answer.errorMessage());
    return {};
}

// The earlier function is saved before it is replaced, so nested recorders must end in reverse
// order of creation.
QxTrojanShutDown::Recorder::Recorder(QString error) : error_(std::move(error)), previous_(seam()) {
    seam() = [this] {
        ++calls;
        return error_;
    };
}

QxTrojanShutDown::Recorder::~Recorder() { seam() = previous_; }
