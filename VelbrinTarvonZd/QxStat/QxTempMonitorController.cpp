#include "VelbrinTarvonZd/QxStat/QxTempMonitorController.h"

#include "platform/notifications/notification_center.h"

namespace {

QVariant objectOf(const vb::Notification& n) { return n.userInfo.value(QStringLiteral("object")); }

}  // namespace

QxTempMonitorController::QxTempMonitorController(vb::NotificationCenter* center, QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-3"), QStringLiteral("statMiniTemp"), parent),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()) {
    center_.addObserver(this, QStringLiteral("SensorToWarningNotification"), nullptr,
                        [this](const vb::Notification& n) { threshold_ = objectOf(n).toLongLong(); });
    center_.addObserver(this, QStringLiteral("OpenToWarningeNotification"), nullptr, [this](const vb::Notification& n) {
        const bool on = objectOf(n).toBool();
        cpuWarning_ = batteryWarning_ = graphicsWarning_ = diskWarning_ = warning_ = on;
    });
    center_.addObserver(this, QStringLiteral("TempChangedNotification"), nullptr, [this](const vb::Notification& n) {
        celsius_ = objectOf(n).toBool();
        if (isViewLoaded()) view()->update();
    });
}

QxTempMonitorController::~QxTempMonitorController() { center_.removeObserver(this); }
