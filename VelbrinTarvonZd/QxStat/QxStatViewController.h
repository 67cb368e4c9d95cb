#pragma once
// The statistics page with its monitor pages (disks, activity, temperatures
// and fans, network, battery), and the two monitor pages that follow the
// warning settings: temperatures and fans, and battery.

#include <memory>

#include "VelbrinTarvonZd/QxPage/QxMonitorViewPage.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"

namespace vb {
class UserDefaults;
class NotificationCenter;
}  // namespace vb

// Follows, on the centre it is given:
//  "SensorToWarningNotification" (user information "object": an integer) — the
//  warning threshold;
//  "OpenToWarningeNotification" ("object": a boolean) — every warning flag
//  (processor, battery, graphics, disk and the general one);
//  "TempChangedNotification" ("object": a boolean, true for Celsius) — the unit.
class QxTempMonitorController : public QxPageController {
    Q_OBJECT
public:
    explicit QxTempMonitorController(vb::NotificationCenter& center, QObject* parent = nullptr);
    ~QxTempMonitorController() override;

    qint64 warningThreshold() const { return threshold_; }
    bool cpuWarning() const { return cpuWarning_; }
    bool batteryWarning() const { return batteryWarning_; }
    bool graphicsWarning() const { return graphicsWarning_; }
    bool diskWarning() const { return diskWarning_; }
    bool warning() const { return warning_; }
    bool celsius() const { return celsius_; }

private:
    vb::NotificationCenter& center_;
    qint64 threshold_ = 0;
    bool cpuWarning_ = false, batteryWarning_ = false, graphicsWarning_ = false, diskWarning_ = false;
    bool warning_ = false;
    bool celsius_ = true;
};

// Follows "BatteryToWarningNotification" ("object": an integer, percent): the
// warning level becomes that value / 100.
class QxBatteryMonitorController : public QxPageController {
    Q_OBJECT
public:
    explicit QxBatteryMonitorController(vb::NotificationCenter& center, QObject* parent = nullptr);
    ~QxBatteryMonitorController() override;

    double warningLevel() const { return level_; }

private:
    vb::NotificationCenter& center_;
    double level_ = 0;
};

class QxStatViewController : public QxPageController, public QxMonitorViewPage {
    Q_OBJECT
public:
    enum class Shown { Disks, Activity, Temperature };

    // init:defaultSet: — the first argument is reserved and ignored. The
    // monitor pages follow the default notification centre.
    QxStatViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);
    ~QxStatViewController() override;

    void showTempView();
    void showActivityView();
    // The monitor's types 0 and 1 show the temperatures, 3 the activity.
    void showMonitorView(int type, const QVariant& object) override;
    Shown shown() const { return shown_; }

    QxTempMonitorController* tempMonitor() const { return temp_.get(); }
    QxBatteryMonitorController* batteryMonitor() const { return battery_.get(); }

private:
    vb::UserDefaults& defaults_;
    std::unique_ptr<QxTempMonitorController> temp_;
    std::unique_ptr<QxBatteryMonitorController> battery_;
    Shown shown_ = Shown::Disks;
};
