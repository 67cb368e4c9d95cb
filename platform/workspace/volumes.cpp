#include "platform/workspace/volumes.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantMap>

#include "platform/log/log.h"

namespace vb::volumes {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");

// UDisks2 on the system bus.
class UDisksEjector : public EjectHandler {
public:
    EjectResult unmountAndEject(const QString& device) override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return {false, QStringLiteral("The system bus cannot be reached.")};
        const QString name = device.section(QLatin1Char('/'), -1);
        if (!device.startsWith(QLatin1String("/dev/")) || name.isEmpty())
            return {false, QStringLiteral("\"%1\" is not a block device.").arg(device)};
        // Object paths take letters, digits and '_' only; other bytes are escaped as UDisks2 does.
        QString escaped;
        for (const QChar c : name) {
            if (c.isLetterOrNumber() && c.unicode() < 128)
                escaped += c;
            else
                escaped += QStringLiteral("_%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
        const QString block = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;

        QDBusInterface filesystem(kService, block, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), bus);
        if (!filesystem.isValid()) return {false, QStringLiteral("The disk service does not know %1.").arg(device)};
        const QDBusMessage unmounted = filesystem.call(QStringLiteral("Unmount"), QVariantMap());
        if (unmounted.type() == QDBusMessage::ErrorMessage) return {false, unmounted.errorMessage()};

        QDBusInterface properties(kService, block, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QDBusReply<QDBusVariant> driveReply = properties.call(
            QStringLiteral("Get"), QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive"));
        if (!driveReply.isValid()) return {true, {}};  // unmounted; no drive to eject
        const QString drive = qvariant_cast<QDBusObjectPath>(driveReply.value().variant()).path();
        if (drive.isEmpty() || drive == QLatin1String("/")) return {true, {}};

        QDBusInterface driveProperties(kService, drive, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QDBusReply<QDBusVariant> ejectable = driveProperties.call(
            QStringLiteral("Get"), QStringLiteral("org.freedesktop.UDisks2.Drive"), QStringLiteral("Ejectable"));
        QDBusInterface driveInterface(kService, drive, QStringLiteral("org.freedesktop.UDisks2.Drive"), bus);
        const bool eject = ejectable.isValid() && ejectable.value().variant().toBool();
        const QDBusMessage done =
            driveInterface.call(eject ? QStringLiteral("Eject") : QStringLiteral("PowerOff"), QVariantMap());
        if (done.type() == QDBusMessage::ErrorMessage) return {false, done.errorMessage()};
        return {true, {}};
    }
};

UDisksEjector& udisks() {
    static UDisksEjector ejector;
    return ejector;
}

EjectHandler* current = nullptr;

}  // namespace

EjectHandler* ejectHandler() { return current ? current : &udisks(); }

void setEjectHandler(EjectHandler* handler) { current = handler; }

EjectResult unmountAndEject(const QString& device) {
    const EjectResult result = ejectHandler()->unmountAndEject(device);
    if (!result.ok)
        logAt(LogLevel::Warning, "volumes", "could not eject %s: %s", qPrintable(device), qPrintable(result.error));
    return result;
}

EjectRecorder::EjectRecorder(QString error) : error_(std::move(error)), previous_(current) { current = this; }

EjectRecorder::~EjectRecorder() { current = previous_; }

EjectResult EjectRecorder::unmountAndEject(const QString& device) {
    devices_ << device;
    return error_.isEmpty() ? EjectResult{true, {}} : EjectResult{false, error_};
}

}  // namespace vb::volumes
