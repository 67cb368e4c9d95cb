#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"

#include "platform/notifications/notification_center.h"

namespace {

QVariant objectOf(const vb::Notification& n) { return n.userInfo.value(QStringLiteral("object")); }

}  // namespace

QxTempMonitorController::QxTempMonitorController(vb::NotificationCenter& center, QObject* parent)
    : QxPageController(QStringLiteral("Stat-temperature"), parent), center_(center) {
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

QxBatteryMonitorController::QxBatteryMonitorController(vb::NotificationCenter& center, QObject* parent)
    : QxPageController(QStringLiteral("Stat-battery"), parent), center_(center) {
    center_.addObserver(this, QStringLiteral("BatteryToWarningNotification"), nullptr,
                        [this](const vb::Notification& n) { level_ = double(objectOf(n).toLongLong()) / 100.0; });
}

QxBatteryMonitorController::~QxBatteryMonitorController() { center_.removeObserver(this); }

QxStatViewController::QxStatViewController(const void*, vb::UserDefaults& defaults, QObject* parent)
    : QxPageController(QStringLiteral("Left-1-10"), parent),
      defaults_(defaults),
      temp_(std::make_unique<QxTempMonitorController>(vb::NotificationCenter::defaultCenter())),
      battery_(std::make_unique<QxBatteryMonitorController>(vb::NotificationCenter::defaultCenter())) {}

QxStatViewController::~QxStatViewController() = default;

void QxStatViewController::showTempView() {
    shown_ = Shown::Temperature;
    showPart(QStringLiteral("Stat-temperature"));
}

void QxStatViewController::showMonitorView(int type, const QVariant&) {
    if (type == 0 || type == 1)
        showTempView();
    else if (type == 3)
        showActivityView();
}

void QxStatViewController::showActivityView() {
    shown_ = Shown::Activity;
    showPart(QStringLiteral("Stat-activity"));
}
