/*
 * Turns archived readings sent by the monitor's server into notifications of this process. A call
 * enters through the methods added in the constructor, refreshMonitorData() checks and decodes it,
 * and postReading() picks the notification by type. Type 4 goes through a serial queue and comes
 * back to the main thread to be posted; the other types run straight through. Registration starts
 * in startRunMonitor() or in the observer of the registration's end, and both paths meet in
 * registerWithMonitor().
 */
#include "QxStat/QxStatClientMonitor.h"

#include <QStringList>

#include "outside/QxCoreFunction/QxProcessInfo.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "platform/values/typed_read.h"

namespace {

const QStringList& readingClasses() {
    // A static's initializer runs once, even when the main thread and the decoding queue get here
    // together, so the classes are registered before the first decoding and not again.
    static const QStringList classes = [] {
        QxProcessInfoData::registerClass();
        QxVolumeInfo::registerClass();
        return QStringList{QString::fromLatin1(QxProcessInfoData::ClassName),
                           QString::fromLatin1(QxVolumeInfo::ClassName)};
    }();
    return classes;
}

}  // namespace

QxStatClientMonitor* QxStatClientMonitor::shareMonitor() {
    // Kept for the life of the process: the monitor's server holds it by reference.
    // (The holder itself stays reachable from here, so it is no leak either.)
    static std::shared_ptr<QxStatClientMonitor>* const kept =
        new std::shared_ptr<QxStatClientMonitor>(create(vb::NotificationCenter::defaultCenter()));
    return kept->get();
}

std::shared_ptr<QxStatClientMonitor> QxStatClientMonitor::create(vb::NotificationCenter& center) {
    return std::make_shared<QxStatClientMonitor>(center);
}

QxStatClientMonitor::QxStatClientMonitor(vb::NotificationCenter& center)
    : center_(center),
      netClient_(QxNetClient::shareClient()),
      processDecoder_(std::make_unique<vb::dispatch::SerialQueue>(QStringLiteral("stat-process-readings"))) {
    addProtocol(QStringLiteral("QxStatMonitorDelegate"));
    // value() gives an invalid QVariant for a missing argument, so a short list is not read out of
    // range.
    addMethod(QStringLiteral("refreshMonitorData:type:"), [this](const QVariantList& a) {
        refreshMonitorData(a.value(0), a.value(1).toInt());
        return QVariant();
    });
    addMethod(QStringLiteral("needSenderNetSpeedData"),
              [this](const QVariantList&) { return QVariant(needSenderNetSpeedData()); });
    // This observer sits on the default centre even when readings are posted on another one, which
    // is why the destructor removes it there and not from center_. The handler captures a bare
    // this, so it must be gone before the object is.
    vb::NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(kRegisterNetClientDidEnd), nullptr,
                                                        [this](const vb::Notification&) { registerNetClientDidEnd(); });
}

QxStatClientMonitor::~QxStatClientMonitor() { vb::NotificationCenter::defaultCenter().removeObserver(this); }

void QxStatClientMonitor::startRunMonitor() {
    if (netClient_->registerClient()) registerWithMonitor();
}

void QxStatClientMonitor::registerNetClientDidEnd() { registerWithMonitor(); }

void QxStatClientMonitor::startRunMonitorIfUnregistered() {
    if (!registered_.load()) startRunMonitor();
}

void QxStatClientMonitor::registerWithMonitor() {
    // shared_from_this() needs a shared_ptr that already owns the object, so registering can't
    // move into the constructor.
    const bool registered = netClient_->registerMonitorDelegate(shared_from_this());
    if (!registered) return;
    registered_.store(true);
    loggedKinds_.store(0);
    vb::logAt(vb::LogLevel::Info, "stat", "registered with the monitor for its readings");
}

void QxStatClientMonitor::noteReading(int type, const QVariantMap& reading) {
    // The log tells, after each registration, which kinds of reading came in.
    const unsigned bit = 1u << unsigned(type);
    // fetch_or() returns the bits from before the call, so a type is logged just when its bit was
    // still clear. For type 2 the bit is 4: the first reading finds it clear and logs, the second
    // finds it set and stays quiet.
    if (!(loggedKinds_.fetch_or(bit) & bit))
        vb::logAt(vb::LogLevel::Info, "stat", "first reading of type %d since the registration", type);
    if (type == 2 && reading.contains(QStringLiteral("NetSpeedArray")))
        vb::logAt(vb::LogLevel::Info, "stat", "the network reading brought a speed history of %d samples",
                  int(reading.value(QStringLiteral("NetSpeedArray")).toList().size()));
}

QVariant QxStatClientMonitor::readingFromData(const QByteArray& bytes) {
    QString error;
    const QVariant value = vb::unarchiveValue(bytes, readingClasses(), &error);
    // An archive that decodes to something other than a dictionary is dropped as well; the log
    // line depends on there being an error text.
    if (!vb::read::isDictionary(value)) {
        if (!error.isEmpty()) vb::logAt(vb::LogLevel::Warning, "stat", "dropped a reading: %s", qPrintable(error));
        return {};
    }
    return value;
}

void QxStatClientMonitor::refreshMonitorData(const QVariant& data, int type) {
    // The range check has to come first: noteReading() uses the type as a shift count.
    if (type < 0 || type > 6 || !vb::read::isData(data)) return;
    if (type == 4) {
        // Decoding ten thousand processes takes longer than a frame: not here.
        const quint64 number = ++*lastProcessReading_;
        // The strong pointer is taken on the main thread only. If the decoding task held one, the
        // last release could happen on the queue's own thread and destroy the queue from inside
        // its task.
        std::weak_ptr<vb::DistantObject> weak = weak_from_this();
        processDecoder_->async([weak, number, last = lastProcessReading_, bytes = data.toByteArray()] {
            // With readings 5, 6 and 7 queued before 5 begins, the counter already stands at 7, so
            // 5 and 6 return undecoded and 7 is posted. A reading whose decoding has begun is
            // still posted when a newer one arrives.
            if (last->load() != number) return;  // overtaken
            QVariant reading = readingFromData(bytes);
            if (!reading.isValid()) return;
            vb::dispatch::asyncMain([weak, reading = std::move(reading)] {
                if (const auto self = std::static_pointer_cast<QxStatClientMonitor>(weak.lock()))
                    self->postReading(4, reading);
            });
        });
        return;
    }
    const QVariant reading = readingFromData(data.toByteArray());
    if (!reading.isValid()) return;
    postReading(type, reading);
}

void QxStatClientMonitor::postReading(int type, const QVariant& reading) {
    noteReading(type, reading.toMap());
    const QString objectKey = QString::fromLatin1(QxNotificationObjectKey);
    auto post = [&](const char* name, const QVariant& object) {
        center_.postNotificationName(QString::fromLatin1(name), nullptr, {{objectKey, object}});
    };
    switch (type) {
    case 0: post(kCpuInfoNotifiaction, reading); break;
    case 1: post(kMemoryInfoNotifiaction, reading); break;
    case 2: post(kNetWorkInfoNotifiaction, reading); break;
    case 3: {
        // One named map serves both lookups, since an iterator may only be compared with the end
        // of the map it came from; two calls of toMap() would not guarantee that.
        const QVariantMap disks = reading.toMap();
        const auto volumes = disks.constFind(QStringLiteral("Volumnes"));
        if (volumes != disks.cend()) post(kDiskUsageInfoNotifiaction, *volumes);
        const auto speed = disks.constFind(QStringLiteral("DiskSpeed"));
        if (speed != disks.cend()) post(kDiskSpeedInfoNotifiaction, *speed);
        break;
    }
    case 4: post(ProcessInfoNotifiction, reading); break;
    case 5: post(kBatteryStateInfoNotifiaction, reading); break;
    case 6: post(kTempInfoNotifiaction, reading); break;
    default: break;
    }
}

// exchange() sets the flag and returns its old value in one step, so of two simultaneous calls
// just one answers true. registerWithMonitor() leaves the flag alone, so registering again does
// not ask for the history anew.
bool QxStatClientMonitor::needSenderNetSpeedData() { return !getNeedSpeed_.exchange(true); }

void QxStatClientMonitor::setFanMinSpeed(float speed, int index) { netClient_->setFanMinSpeed(speed, index); }

void QxStatClientMonitor::fanControlSwitch(bool on) { netClient_->fanControlSwitch(on); }
