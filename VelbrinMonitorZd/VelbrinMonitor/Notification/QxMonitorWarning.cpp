/*
 * Turns warning notifications into desktop notices and a click on a notice into a page change. The
 * constructor subscribes on the default centre. The four temperature handlers differ only in the
 * sensor name they add and meet in alarmForTemp, while the battery handler goes straight to
 * sendNotification. Nothing here watches temperatures itself; startRunLoop only starts the notice
 * loop and the application watcher.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxMonitorWarning.h"

#include <QtMath>

#include "QxMonitor/QxMonitor/AppLeft/QxAppLeftMonitor.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxInfoNotification.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/desktop_notices.h"
#include "platform/notifications/notification_center.h"

#include "platform/defaults/keys.h"
namespace {

const QString kObjectKey = QString::fromLatin1(QxNotificationObjectKey);

// A text with its one "%@" filled.
QString fill(const QString& format, const QString& value) {
    // Only the first "%@" is replaced, and a format without one comes back unchanged, so a text
    // lacking the mark loses the value without failing.
    QString text = format;
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    return at < 0 ? text : text.replace(at, 2, value);
}

}  // namespace

QxMonitorWarning::QxMonitorWarning(QxAppLeftMonitor* watcher, vb::UserDefaults* defaults, QxThreadLoop* loop)
    : appLeftMonitor_(watcher ? watcher : QxAppLeftMonitor::sharedMonitor()),
      infoNotification_(std::make_shared<QxInfoNotification>(loop)),
      defaults_(defaults) {
    auto& center = vb::NotificationCenter::defaultCenter();
    // The inner callback outlives this constructor, so it copies the member pointer and this. A
    // notification without the value reaches the handler as an empty list.
    auto observe = [&](const char* name, void (QxMonitorWarning::*handler)(const QVariantList&)) {
        center.addObserver(this, QString::fromLatin1(name), nullptr, [this, handler](const vb::Notification& n) {
            (this->*handler)(n.userInfo.value(kObjectKey).toList());
        });
    };
    observe("WarningCPUTempNotication", &QxMonitorWarning::cpuTempWarningAction);
    observe("WarningGPUTempNotication", &QxMonitorWarning::gpuTempWarningAction);
    observe("WarningDiskTempNotication", &QxMonitorWarning::diskTempWarningAction);
    observe("WarningBatteryTempNotication", &QxMonitorWarning::batteryTempWarningAction);
    center.addObserver(this, QStringLiteral("WarningBatteryNotication"), nullptr, [this](const vb::Notification& n) {
        batteryWarningAction(n.userInfo.value(kObjectKey).toDouble());
    });
}

// The callbacks hold a plain this, so every subscription must be gone before the object is.
QxMonitorWarning::~QxMonitorWarning() { vb::NotificationCenter::defaultCenter().removeObserver(this); }

// Resolved at each use, so a null defaults_ means the standard store at that moment.
vb::UserDefaults& QxMonitorWarning::defaults() const { return defaults_ ? *defaults_ : vb::UserDefaults::standard(); }

void QxMonitorWarning::startRunLoop() {
    infoNotification_->startLoopInfo();
    appLeftMonitor_->startAppMonitor();
}

void QxMonitorWarning::cpuTempWarningAction(const QVariantList& reading) { temperature(reading, "Stats-3-8-1"); }
void QxMonitorWarning::gpuTempWarningAction(const QVariantList& reading) { temperature(reading, "Stats-3-8-2"); }
void QxMonitorWarning::diskTempWarningAction(const QVariantList& reading) { temperature(reading, "Stats-3-8-3"); }
void QxMonitorWarning::batteryTempWarningAction(const QVariantList& reading) { temperature(reading, "Stats-3-8-4"); }

// Adds the translated sensor name to a copy of the reading. The reading must hold exactly two
// values, because alarmForTemp looks for the name at index 2.
void QxMonitorWarning::temperature(const QVariantList& reading, const char* sensorKey) {
    QVariantList withSensor = reading;
    withSensor.append(QXLOCALESTRING(QString::fromLatin1(sensorKey)));
    alarmForTemp(withSensor);
}

void QxMonitorWarning::alarmForTemp(const QVariantList& reading) {
    // Read for each warning, so switching the setting takes effect at the next one without a
    // restart.
    if (!defaults().boolForKey(QxKey::WhetherToWarningHightSensorFlag)) return;
    // The temperature is shown as a whole number directly followed by its unit: [71, "°C"] gives
    // "71°C". value() returns an empty variant past the end, so a short list gives 0 or an empty
    // text instead of reading out of range.
    const QString value = QString::number(reading.value(0).toInt()) + reading.value(1).toString();
    const QString info = fill(QXLOCALESTRING(QStringLiteral("notification-1-15")), value);
    const QString title = fill(QXLOCALESTRING(QStringLiteral("notification-1-14")), reading.value(2).toString());
    sendNotification(title, info, Temperature);
}

void QxMonitorWarning::batteryWarningAction(double level) {
    // The level is a fraction of a whole percent (0.29 as a float is
    // 0.2899999...): rounded, so that 29 % reads as 29 %.
    const QString percent = QString::number(qRound(level * 100.0)) + QLatin1Char('%');
    const QString info = fill(QXLOCALESTRING(QStringLiteral("notification-1-11")), percent);
    sendNotification(QXLOCALESTRING(QStringLiteral("notification-1-10")), info, Battery);
}

void QxMonitorWarning::sendNotification(const QString& title, const QString& info, int type) {
    vb::notices::DesktopNotice notice{QStringLiteral("Velbrin"), title, info};
    // The callback can run long after this method has returned, so it keeps the type by value and
    // does not use this. A notice that ends without a click posts nothing.
    vb::notices::center().deliver(notice, [type](bool activated) {
        if (!activated) return;
        vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("DisplayChangeNotification"),
                                                                     nullptr, {{kObjectKey, type}});
    });
}
