#pragma once
// QxBatteryMonitorController: the battery monitor page of the statistics page
// (page 4). Its readings and views (with the small battery picture of its mini
// view) come with the page's own work; for now it shows its title, knows
// whether the machine has a battery (read when its view loads; the statistics
// page shows it only then) and follows "BatteryToWarningNotification" ("object":
// an integer, percent; the warning level becomes that value / 100) on the
// centre it is given.

#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

namespace vb {
class NotificationCenter;
}

class QxBatteryMonitorController : public QxStatMonitorViewController {
    Q_OBJECT
public:
    // `center`: the default centre unless given.
    explicit QxBatteryMonitorController(vb::NotificationCenter* center = nullptr, QObject* parent = nullptr);
    explicit QxBatteryMonitorController(vb::NotificationCenter& center) : QxBatteryMonitorController(&center) {}
    ~QxBatteryMonitorController() override;

    void awakeFromNib() override;

    bool isExistBattery() const { return isExistBattery_; }
    void setIsExistBattery(bool exists) { isExistBattery_ = exists; }
    double warningLevel() const { return level_; }

private:
    vb::NotificationCenter& center_;
    bool isExistBattery_ = false;
    double level_ = 0;
};
