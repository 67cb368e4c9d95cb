#pragma once
// QxTempMonitorController: the temperatures and fans monitor page of the
// statistics page (page 2). Its readings and views come with the page's own
// work; for now it shows its title and follows, on the centre it is given:
//  "SensorToWarningNotification" (user information "object": an integer) — the
//  warning threshold;
//  "OpenToWarningeNotification" ("object": a boolean) — every warning flag
//  (processor, battery, graphics, disk and the general one);
//  "TempChangedNotification" ("object": a boolean, true for Celsius) — the unit.

#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

namespace vb {
class NotificationCenter;
}

class QxTempMonitorController : public QxStatMonitorViewController {
    Q_OBJECT
public:
    // `center`: the default centre unless given.
    explicit QxTempMonitorController(vb::NotificationCenter* center = nullptr, QObject* parent = nullptr);
    explicit QxTempMonitorController(vb::NotificationCenter& center) : QxTempMonitorController(&center) {}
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
