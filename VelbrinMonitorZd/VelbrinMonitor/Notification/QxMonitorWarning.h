#pragma once
// The monitor's warnings on the desktop: the compact monitor's temperature and
// battery warnings become desktop notices, and clicking one has the main
// application show the matching statistics page. It also starts the notice
// loop (with its receiver, QxInfoNotification) and the removed-application
// watcher.
//
//   QxMonitorWarning warning;      // once, at start, on the main thread
//   warning.startRunLoop();
//
// Observed on the default centre (posted on the main thread by the compact
// monitor; the value under "object" in the user information):
//   "WarningCPUTempNotication", "WarningGPUTempNotication",
//   "WarningDiskTempNotication", "WarningBatteryTempNotication"
//                                 [temperature, unit]
//   "WarningBatteryNotication"    the warning level as a fraction
// A temperature notice is shown only while "WhetherToWarningHightSensorFlag"
// is on; a battery notice always (the compact monitor decides when).
//
// Each notice is titled "Velbrin"; its headline and text come from the
// monitor's texts ("notification-1-14"/"-15" with the sensor name and the
// reading, "notification-1-10"/"-11" with the level). A notice the user clicks
// posts "DisplayChangeNotification" with 0 (temperature) or 1 (battery), which
// the server relays to the main application.

#include <QString>
#include <QVariantList>

#include <memory>

class QxAppLeftMonitor;
class QxInfoNotification;
class QxThreadLoop;
namespace vb {
class UserDefaults;
}

class QxMonitorWarning {
public:
    enum WarningType { Temperature = 0, Battery = 1 };

    // `watcher`, `loop` nullptr: the shared ones; `defaults` nullptr: the
    // standard ones.
    explicit QxMonitorWarning(QxAppLeftMonitor* watcher = nullptr, vb::UserDefaults* defaults = nullptr,
                              QxThreadLoop* loop = nullptr);
    ~QxMonitorWarning();

    // Starts the notice loop, then the removed-application watcher.
    void startRunLoop();

    // The handlers: a temperature notification's [temperature, unit].
    void cpuTempWarningAction(const QVariantList& reading);
    void gpuTempWarningAction(const QVariantList& reading);
    void diskTempWarningAction(const QVariantList& reading);
    void batteryTempWarningAction(const QVariantList& reading);
    void batteryWarningAction(double level);

    // [temperature, unit, sensor name] → a notice, while the warnings are on.
    void alarmForTemp(const QVariantList& reading);
    void sendNotification(const QString& title, const QString& info, int type);

    QxMonitorWarning(const QxMonitorWarning&) = delete;
    QxMonitorWarning& operator=(const QxMonitorWarning&) = delete;

private:
    vb::UserDefaults& defaults() const;
    void temperature(const QVariantList& reading, const char* sensorKey);

    QxAppLeftMonitor* appLeftMonitor_;
    std::shared_ptr<QxInfoNotification> infoNotification_;
    vb::UserDefaults* defaults_;
};
