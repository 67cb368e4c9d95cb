/*
 * Broadcasts a name and one plain value as a D-Bus signal and passes arriving ones to observers. A
 * post is reduced to a simple type, wrapped in a D-Bus variant and sent; onNotify unwraps what
 * arrives and emits received, to which each observer is connected with its own name filter. Posts
 * are not handed to local observers directly, so these too hear them only by way of the bus.
 */
#include "platform/notifications/distributed_center.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QMetaType>

#include "platform/log/log.h"
#include "platform/values/typed_read.h"

namespace vb {

namespace {

// Float is widened because D-Bus has only a double: 1.5f is sent as 1.5. An invalid value has no
// D-Bus form, hence the empty text.
QVariant plain(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString: return value;
    case QMetaType::Float: return value.toDouble();
    default: return value.isValid() ? value.toString() : QString();
    }
}

}  // namespace

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
    static DistributedNotificationCenter* const center = [] {
        auto* made = new DistributedNotificationCenter(QDBusConnection::sessionBus());
        // Moved to the application's thread so that slots run there whichever thread asked first;
        // without an application it stays on the thread that made it.
        if (QCoreApplication::instance()) made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *center;
}

DistributedNotificationCenter::DistributedNotificationCenter(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    // The empty service name accepts the signal from any sender. connected_ records the
    // subscription, so the destructor undoes only one that was made.
    connected_ =
        bus_.isConnected() && bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                           QStringLiteral("Notify"), this, SLOT(onNotify(QDBusMessage)));
    if (!connected_)
        vb::logAt(vb::LogLevel::Warning, "notifications", "no session bus: notifications between programs are off");
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
    if (connected_)
        bus_.disconnect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                        QStringLiteral("Notify"), this, SLOT(onNotify(QDBusMessage)));
}

void DistributedNotificationCenter::postNotificationName(const QString& name, const QVariant& value) {
    if (!bus_.isConnected()) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                     QStringLiteral("Notify"));
    signal << name << QVariant::fromValue(QDBusVariant(plain(value)));
    bus_.send(signal);
}

void DistributedNotificationCenter::addObserver(QObject* owner, const QString& name, Handler handler) {
    // With owner as the context, Qt drops the connection when owner is destroyed and runs the
    // handler in owner's thread.
    connect(this, &DistributedNotificationCenter::received, owner,
            [name, handler = std::move(handler)](const QString& posted, const QVariant& value) {
                if (posted == name) handler(posted, value);
            });
}

void DistributedNotificationCenter::onNotify(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() != 2 || !vb::read::isString(args.at(0))) return;  // not ours: ignored
    emit received(args.at(0).toString(), qvariant_cast<QDBusVariant>(args.at(1)).variant());
}

}  // namespace vb
