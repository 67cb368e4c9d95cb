/*
 * Unmounts a block device over D-Bus and then ejects or powers off its drive, through a handler
 * that can be swapped at run time. The free unmountAndEject asks ejectHandler() whom to call: the
 * pointer in `current`, or the one UDisksEjector while that is null. It logs a failure and still
 * returns it to the caller. An EjectRecorder puts itself into `current` when built and writes the
 * pointer it replaced back when destroyed, so nested recorders must go in the reverse order of
 * their making.
 */
#include "platform/workspace/volumes.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantMap>

#include "platform/log/log.h"

#include <atomic>
#include <thread>

namespace vb::volumes {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");

vb::Error failure(const QString& message) { return {QStringLiteral("volumes"), 0, message}; }

// UDisks2 on the system bus.
class UDisksEjector : public EjectHandler {
public:
    vb::Result<void> unmountAndEject(const QString& device) override {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return failure(QStringLiteral("The system bus cannot be reached."));
        // Only the last path component counts: "/dev/sdb1" gives "sdb1", while "/dev/" gives an
        // empty name and is refused below.
        const QString name = device.section(QLatin1Char('/'), -1);
        if (!device.startsWith(QLatin1String("/dev/")) || name.isEmpty())
            return failure(QStringLiteral("\"%1\" is not a block device.").arg(device));
        // Object paths take letters, digits and '_' only; other bytes are escaped as UDisks2 does.
        QString escaped;
        // For example "sdb1" stays as it is and "dm-0" becomes "dm_2d0", '-' being 0x2d. The test
        // against 128 is needed because isLetterOrNumber also accepts letters outside ASCII.
        for (const QChar c : name) {
            if (c.isLetterOrNumber() && c.unicode() < 128)
                escaped += c;
            else
                escaped += QStringLiteral("_%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
        const QString block = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;

        QDBusInterface filesystem(kService, block, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), bus);
        if (!filesystem.isValid()) return failure(QStringLiteral("The disk service does not know %1.").arg(device));
        // The drive is touched only after the unmount has succeeded; a refusal, such as a busy
        // volume, ends the request here.
        const QDBusMessage unmounted = filesystem.call(QStringLiteral("Unmount"), QVariantMap());
        if (unmounted.type() == QDBusMessage::ErrorMessage) return failure(unmounted.errorMessage());

        QDBusInterface properties(kService, block, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QDBusReply<QDBusVariant> driveReply = properties.call(
            QStringLiteral("Get"), QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive"));
        if (!driveReply.isValid()) return {};  // unmounted; no drive to eject
        const QString drive = qvariant_cast<QDBusObjectPath>(driveReply.value().variant()).path();
        // "/" stands for "no object" in D-Bus, as for a block device without a drive. The volume
        // is unmounted by then, so this counts as success.
        if (drive.isEmpty() || drive == QLatin1String("/")) return {};

        QDBusInterface driveProperties(kService, drive, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QDBusReply<QDBusVariant> ejectable = driveProperties.call(
            QStringLiteral("Get"), QStringLiteral("org.freedesktop.UDisks2.Drive"), QStringLiteral("Ejectable"));
        QDBusInterface driveInterface(kService, drive, QStringLiteral("org.freedesktop.UDisks2.Drive"), bus);
        // A failed read of Ejectable counts as false, so PowerOff is tried. An error from either
        // call is returned although the volume is already unmounted.
        const bool eject = ejectable.isValid() && ejectable.value().variant().toBool();
        const QDBusMessage done =
            driveInterface.call(eject ? QStringLiteral("Eject") : QStringLiteral("PowerOff"), QVariantMap());
        if (done.type() == QDBusMessage::ErrorMessage) return failure(done.errorMessage());
        return {};
    }
};

UDisksEjector& udisks() {
    static UDisksEjector ejector;
    return ejector;
}

// Not owned: an installed handler has to outlive the calls made through it.
std::atomic<EjectHandler*> current{nullptr};

}  // namespace

EjectHandler* ejectHandler() {
    // Loaded once, so that the null test and the returned pointer agree even when another thread
    // swaps the handler in between.
    EjectHandler* const handler = current.load();
    return handler ? handler : &udisks();
}

void setEjectHandler(EjectHandler* handler) { current = handler; }

vb::Result<void> unmountAndEject(const QString& device) {
    vb::Result<void> result = ejectHandler()->unmountAndEject(device);
    if (!result)
        logAt(LogLevel::Warning, "volumes", "could not eject %s: %s", qPrintable(device),
              qPrintable(result.error().message));
    return result;
}

// previous_ is the last member declared, so the exchange runs once the mutex, list and condition
// exist; from then on other threads may call in.
EjectRecorder::EjectRecorder(QString error, std::chrono::milliseconds delay)
    : error_(std::move(error)), delay_(delay), previous_(current.exchange(this)) {}

EjectRecorder::~EjectRecorder() {
    current = previous_;
    // A request still on its way on another thread is answered before the recorder goes.
    std::unique_lock lock(mutex_);
    if (!answeredAll_.wait_for(lock, std::chrono::seconds(10), [this] { return answered_ == devices_.size(); }))
        logAt(LogLevel::Warning, "volumes", "an eject request still unanswered after 10 s");
}

vb::Result<void> EjectRecorder::unmountAndEject(const QString& device) {
    {
        // The device is recorded before the delay, so devices() shows a request still waiting. The
        // lock is not held while sleeping, which lets other requests and readers go on.
        const std::lock_guard lock(mutex_);
        devices_ << device;
    }
    std::this_thread::sleep_for(delay_);
    vb::Result<void> answer = error_.isEmpty() ? vb::Result<void>() : failure(error_);
    const std::lock_guard lock(mutex_);  // the recorder may go as soon as it is let go of
    // Counting and notifying under one lock keeps the destructor's wait from ending between the
    // two and destroying answeredAll_ while it is still needed.
    ++answered_;
    answeredAll_.notify_all();
    return answer;
}

QStringList EjectRecorder::devices() const {
    const std::lock_guard lock(mutex_);
    return devices_;
}

qsizetype EjectRecorder::answered() const {
    const std::lock_guard lock(mutex_);
    return answered_;
}

}  // namespace vb::volumes
