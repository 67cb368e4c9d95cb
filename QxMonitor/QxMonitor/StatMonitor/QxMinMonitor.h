#pragma once
// The compact monitor: the reading sampler's receiver inside the monitor
// process. It turns readings into notifications for the monitor's windows,
// hands the top-8 process lists to the process panel and decides the
// temperature and battery warnings.
//
//   auto compact = QxMinMonitor::shareMonitor();
//   compact->setCpuDelegate(panel);                  // main thread
//   QxStatMonitor::shareMonitor()->addMonitorDelegate(compact);
//   QxStatMonitor::shareMonitor()->startRunMonitor();
//
// Notifications on the default centre (a value rides in the user information
// under "object"):
//   "kCpuNotification"           the processor load ("CpuUsage")     sampler's thread
//   "kMemoryNotification"        {"MemoryUsage": used / total}       sampler's thread
//   "kNetWorkInfoNotifiaction"   the network reading                 sampler's thread
//   "kTempInfoNotifiaction"      the temperature reading             sampler's thread
//   "WarningCPUTempNotication", "WarningBatteryTempNotication",
//   "WarningGPUTempNotication", "WarningDiskTempNotication"
//                                [temperature (int), "ºC" or "ºF"]   main thread
//   "WarningBatteryNotication"   the warning level, a fraction       main thread
//
// Temperature warnings (while "WhetherToWarningHightSensorFlag" is on): each
// sensor (processor, battery, graphics, disk) is compared in the unit of
// "tempSelectedType" with "sensorToWarning" (not set by the user, or 0: 90 ºC
// in that unit, 90 or 194). A sensor at or above the
// threshold warns when it is armed and warnings are allowed; it is re-armed
// when it falls below. After a warning no other sensor warns until a one-shot
// 1800 s timer (on the current clock) or switching the warnings on again
// allows it, so one pass raises at most one warning. A disk above 120 ºC
// counts as no reading; without a battery its temperature is 0.
//
// Battery warning: once per discharge, when the charge reaches the level
// "batteryToWarning" (percent; 0: 20) on neither charging nor external power;
// re-armed when the charge rises above it. A reading that does not tell the
// charge decides nothing.
//
// Warning state is kept on the main thread only.

#include "qxmonitor_export.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/dispatch/weak_delegate.h"
#include "platform/distobj/distobj.h"

class QxProcessInfoData;
namespace vb {
class Timer;
class UserDefaults;
}  // namespace vb

// Receives the top-8 lists (the process panel). The lists are picked on the
// sampler's thread and handed over on the main thread, to the delegates set
// then; a panel (a QObject) closed meanwhile is not called.
class QXMONITOR_EXPORT QxMinMonitorDelegate {
public:
    virtual ~QxMinMonitorDelegate() = default;
    virtual void progressInfoBeginAdd(float totalCpu, std::uint64_t totalMemory) = 0;
    virtual void progressInfoTopCpu(const QString& executablePath, float cpu, int pid) = 0;
    virtual void progressInfoTopMemory(const QString& executablePath, std::uint64_t memory, int pid) = 0;
    virtual void progressInfoEndAdd() = 0;
};

class QXMONITOR_EXPORT QxMinMonitor : public vb::Vendable {
public:
    static constexpr double kWarningPause = 1800;  // seconds until warnings are allowed again
    static constexpr int kTopCount = 8;

    // The process-wide compact monitor (thread-safe, created on first use).
    static std::shared_ptr<QxMinMonitor> shareMonitor();
    // One of its own (tests): whether the machine has a battery, and the
    // settings (nullptr: the standard ones).
    explicit QxMinMonitor(bool hasBattery, vb::UserDefaults* defaults = nullptr);
    ~QxMinMonitor() override;

    // The sampler's call, on the sampler's threads.
    void refreshMonitorData(const QVariant& data, int type);

    // Sorts highest first: order 2 by processor share, 4 by resident size;
    // equal keys (and any other order) keep their order.
    static void sortProcess(QList<std::shared_ptr<QxProcessInfoData>>& list, int order);
    // The login whose processes the lists show: the account running the monitor.
    static QString currentUserName();

    // The warning decisions (main thread).
    void tempWarningAction(const QVariantMap& temperatures);
    void batteryWarningAction(const QVariantMap& battery);
    void warningAgain();

    // Not owned; main thread. A QObject delegate is dropped when deleted; any
    // other is cleared by its owner before it goes away.
    void setCpuDelegate(QxMinMonitorDelegate* delegate);
    void setRamDelegate(QxMinMonitorDelegate* delegate);
    QxMinMonitorDelegate* cpuDelegate() const { return cpuDelegate_.get(); }
    QxMinMonitorDelegate* ramDelegate() const { return ramDelegate_.get(); }

    // Warning state, for the monitor's windows and tests (main thread).
    bool isWarningAllowed() const { return isWarningFlag_; }
    bool isBatteryWarningArmed() const { return isBatteryAlertWarning_; }
    bool hasWarningTimer() const;

    QxMinMonitor(const QxMinMonitor&) = delete;
    QxMinMonitor& operator=(const QxMinMonitor&) = delete;

private:
    vb::UserDefaults& defaults() const;
    void processLists(const QVariantMap& reading);
    using ProcessList = QList<std::shared_ptr<QxProcessInfoData>>;
    void sendLists(float totalCpu, std::uint64_t totalMemory, const ProcessList& topCpu, const ProcessList& topMemory);
    // Runs fn on the main queue while this object lives.
    void onMain(std::function<void(QxMinMonitor&)> fn);
    void temperatureOnMain(const QVariantMap& reading);

    vb::UserDefaults* defaults_;
    const bool isExistBattery_;
    // Warning state (main thread).
    bool isCPUWarningFlag_ = true;
    bool isBatteryWarningFlag_ = true;
    bool isGPUWarningFlag_ = true;
    bool isDiskWarningFlag_ = true;
    bool isWarningFlag_ = true;
    bool oldWarnFlag_ = false;
    bool isBatteryAlertWarning_ = true;
    std::shared_ptr<vb::Timer> warningTimer_;

    // The panels (main thread); the sampler only asks whether any is set.
    vb::WeakDelegate<QxMinMonitorDelegate> cpuDelegate_;
    vb::WeakDelegate<QxMinMonitorDelegate> ramDelegate_;
    std::atomic<bool> wantsLists_{false};
};
