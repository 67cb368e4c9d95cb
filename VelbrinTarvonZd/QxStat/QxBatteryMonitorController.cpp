#include "VelbrinTarvonZd/QxStat/QxBatteryMonitorController.h"

#include "QxMonitor/QxMonitor/StatMonitor/QxStatInfoHelp.h"
#include "platform/notifications/notification_center.h"

QxBatteryMonitorController::QxBatteryMonitorController(vb::NotificationCenter* center, QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-5"), QStringLiteral("statMiniBattery"), parent),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()) {
    center_.addObserver(this, QStringLiteral("BatteryToWarningNotification"), nullptr,
                        [this](const vb::Notification& n) {
                            level_ = double(n.userInfo.value(QStringLiteral("object")).toLongLong()) / 100.0;
                        });
}

QxBatteryMonitorController::~QxBatteryMonitorController() { center_.removeObserver(this); }

void QxBatteryMonitorController::awakeFromNib() {
    QxStatMonitorViewController::awakeFromNib();
    isExistBattery_ = QxStatInfoHelp::checkBatteryExist();
}
