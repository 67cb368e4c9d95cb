/*
 * Turns the sampler's readings into notifications, top process lists for two delegates, and
 * temperature and battery warnings. refreshMonitorData is the entry: it posts processor, memory,
 * network and temperature readings on the calling thread, while warning checks and list delivery
 * are queued to the main thread through onMain. Process lists are filtered and sorted before that
 * hop, so the main thread only hands them out. The warning flags carry state from one reading to
 * the next: a source warns once, and must drop back to normal before it warns again. Instances
 * have to be owned by a shared_ptr, because the queued work finds them through a weak reference.
 */
#include "QxMonitor/QxMonitor/StatMonitor/QxMinMonitor.h"

#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "QxMonitor/QxMonitor/StatMonitor/QxStatInfoHelp.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "outside/QxCoreFunction/QxProcessInfo.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "platform/values/typed_read.h"

#include "platform/defaults/keys.h"
namespace {

constexpr int kCpuUsageOrder = 2;
constexpr int kMemoryOrder = 4;
constexpr int kHottestDisk = 120;  // a disk reading above this is no reading

void post(const QString& name, const QVariant& object) {
    vb::NotificationCenter::defaultCenter().postNotificationName(
        name, nullptr, {{QString::fromLatin1(QxNotificationObjectKey), object}});
}

// Readings may carry whole numbers as reals.
constexpr vb::read::Reals kReals = vb::read::Reals::Truncated;

// A processor share that is not a number sorts below every other.
float cpuKey(const QxProcessInfoData& p) { return std::isnan(p.cpuUsage) ? -INFINITY : p.cpuUsage; }

}  // namespace

std::shared_ptr<QxMinMonitor> QxMinMonitor::shareMonitor() {
    // The battery check runs once, at first use; its answer then holds for the life of the
    // process.
    static const std::shared_ptr<QxMinMonitor> instance =
        std::make_shared<QxMinMonitor>(QxStatInfoHelp::checkBatteryExist());
    return instance;
}

QxMinMonitor::QxMinMonitor(bool hasBattery, vb::UserDefaults* defaults)
    : defaults_(defaults), isExistBattery_(hasBattery) {
    // Starting from the stored setting keeps the first temperature reading from looking like a
    // switch from off to on.
    oldWarnFlag_ = this->defaults().boolForKey(QxKey::WhetherToWarningHightSensorFlag);
    addProtocol(QStringLiteral("QxStatMonitorDelegate"));
    addMethod(QStringLiteral("refreshMonitorData:type:"), [this](const QVariantList& args) {
        // args.value() yields an invalid value for a missing argument, so a short call is read as
        // empty data or type 0 instead of running past the list.
        refreshMonitorData(args.value(0), args.value(1).toInt());
        return QVariant();
    });
}

QxMinMonitor::~QxMinMonitor() {
    if (warningTimer_) warningTimer_->invalidate();
}

vb::UserDefaults& QxMinMonitor::defaults() const { return defaults_ ? *defaults_ : vb::UserDefaults::standard(); }

bool QxMinMonitor::hasWarningTimer() const { return warningTimer_ && warningTimer_->isValid(); }

QString QxMinMonitor::currentUserName() {
    // Asked every process pass: the name is looked up once for the user the
    // process runs as (as the process list names its owners).
    static std::mutex mutex;
    // uid_t(-1) stands for "nothing looked up yet". The cache is keyed by the effective user, so a
    // change of user triggers a new lookup, and an empty name is not kept as an answer.
    static uid_t cachedFor = uid_t(-1);
    static QString cached;
    const uid_t me = ::geteuid();
    std::lock_guard lock(mutex);
    if (me == cachedFor && !cached.isEmpty()) return cached;
    // The entry's strings point into this buffer, so the name is converted to a QString before the
    // function returns.
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(me, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        cached = QString::fromLocal8Bit(found->pw_name);
    else
        cached = QString::fromLocal8Bit(qgetenv("USER"));
    cachedFor = me;
    return cached;
}

void QxMinMonitor::onMain(std::function<void(QxMinMonitor&)> fn) {
    // The queued call does not keep the monitor alive: if it is gone by then, the work is dropped,
    // and if it still exists, the lock holds it until fn returns. For an object not owned by a
    // shared_ptr the weak reference is empty and fn never runs.
    std::weak_ptr<vb::DistantObject> weak = weak_from_this();
    vb::dispatch::asyncMain([weak, fn = std::move(fn)] {
        if (const auto self = std::static_pointer_cast<QxMinMonitor>(weak.lock())) fn(*self);
    });
}

// Readings -----------------------------------------------------------------------

void QxMinMonitor::refreshMonitorData(const QVariant& data, int type) {
    const QVariantMap reading = data.toMap();
    switch (type) {
    case QxMonitorDataCpu: post(QStringLiteral("kCpuNotification"), reading.value(QStringLiteral("CpuUsage"))); break;
    case QxMonitorDataMemory: {
        if (!data.isValid()) break;
        const QVariantList sizes = reading.value(QStringLiteral("SizeArray")).toList();
        // The list must have exactly five entries, as positions 2 and 3 are added up as used and
        // position 4 is the total. With 3, 5 and 16 there, the usage posted is 8 / 16 = 0.5.
        if (sizes.size() != 5) break;
        const std::uint64_t used =
            vb::read::unsignedInteger(sizes[2], 0, kReals) + vb::read::unsignedInteger(sizes[3], 0, kReals);
        const std::uint64_t total = vb::read::unsignedInteger(sizes[4], 0, kReals);
        if (total == 0) break;  // no share of nothing
        const float usage = float(double(used) / double(total));
        post(QStringLiteral("kMemoryNotification"), QVariantMap{{QStringLiteral("MemoryUsage"), usage}});
        break;
    }
    case QxMonitorDataNet: post(QStringLiteral("kNetWorkInfoNotifiaction"), reading); break;
    case QxMonitorDataProcess: processLists(reading); break;
    case QxMonitorDataBattery:
        onMain([reading](QxMinMonitor& self) {
            // The setting is read when the queued call runs, so switching warnings off also stops
            // a check that is still waiting.
            if (self.defaults().boolForKey(QxKey::WhetherToWarningHightSensorFlag)) self.batteryWarningAction(reading);
        });
        break;
    case QxMonitorDataTemp:
        // The reading is posted whether or not warnings are switched on; the setting governs only
        // the check queued next.
        post(QStringLiteral("kTempInfoNotifiaction"), reading);
        onMain([reading](QxMinMonitor& self) { self.temperatureOnMain(reading); });
        break;
    default: break;
    }
}

void QxMinMonitor::temperatureOnMain(const QVariantMap& reading) {
    const bool on = defaults().boolForKey(QxKey::WhetherToWarningHightSensorFlag);
    // Detects the change from off to on between two temperature readings. The battery alert is
    // armed again here too, so after the switch it also waits for a temperature reading.
    if (on && !oldWarnFlag_) {
        // The warnings were just switched on: everything is armed again.
        isWarningFlag_ = isCPUWarningFlag_ = isBatteryWarningFlag_ = isGPUWarningFlag_ = isDiskWarningFlag_ =
            isBatteryAlertWarning_ = true;
    }
    // Updated after the comparison above; earlier, the change could never be seen.
    oldWarnFlag_ = on;
    if (on) tempWarningAction(reading);
}

// Top-8 lists --------------------------------------------------------------------

void QxMinMonitor::sortProcess(QList<std::shared_ptr<QxProcessInfoData>>& list, int order) {
    if (order == kCpuUsageOrder) {
        // cpuKey matters for more than the order: NaN compares false with everything, which would
        // break the strict ordering std::stable_sort requires. Processes with equal shares keep
        // their incoming order.
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return cpuKey(*a) > cpuKey(*b); });
    } else if (order == kMemoryOrder) {
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a->resident_size > b->resident_size; });
    }
}

void QxMinMonitor::setCpuDelegate(QxMinMonitorDelegate* delegate) {
    cpuDelegate_ = delegate;
    // Computed from both delegates in each setter, so clearing one keeps the lists coming for the
    // other. processLists tests this flag on the caller's thread without touching the delegates.
    wantsLists_ = cpuDelegate_ || ramDelegate_;
}

void QxMinMonitor::setRamDelegate(QxMinMonitorDelegate* delegate) {
    ramDelegate_ = delegate;
    wantsLists_ = cpuDelegate_ || ramDelegate_;
}

void QxMinMonitor::processLists(const QVariantMap& reading) {
    // With no delegate set, the whole decoding and sorting is skipped.
    if (!wantsLists_.load()) return;
    ProcessList processes;
    for (const QVariant& v : reading.value(QStringLiteral("kProcessInfoArray")).toList())
        if (auto p = vb::archivableFrom<QxProcessInfoData>(v)) processes.append(std::move(p));
    const float totalCpu = reading.value(QStringLiteral("ProcessInfoTotalCPU")).toFloat();
    const std::uint64_t totalMemory =
        vb::read::unsignedInteger(reading.value(QStringLiteral("ProcessInfoTotalMemory")), 0, kReals);
    const QString me = currentUserName();

    // The first 8 processes of this user in the sorted list; another user's
    // process makes room for one more.
    auto top = [&](ProcessList sorted, int order) {
        // The list came in by value, so sorting it leaves the caller's list untouched for the
        // second ranking.
        sortProcess(sorted, order);
        ProcessList picked;
        const qsizetype count = sorted.size();
        // The window grows by one for each process of another user. With a limit of 8 and 3 such
        // processes among the first 11, it ends at 11 and 8 are picked. The test against count
        // stops it when the list runs out, so fewer may be returned.
        qsizetype window = std::min<qsizetype>(count, kTopCount);
        for (qsizetype i = 0; i < window && i < count; ++i) {
            if (sorted[i]->pUserName == me)
                picked.append(sorted[i]);
            else
                ++window;
        }
        return picked;
    };
    // Both rankings are computed here, while the capture is being built, and not later on the main
    // thread.
    onMain([totalCpu, totalMemory, topCpu = top(processes, kCpuUsageOrder), topMemory = top(processes, kMemoryOrder)](
               QxMinMonitor& self) { self.sendLists(totalCpu, totalMemory, topCpu, topMemory); });
}

void QxMinMonitor::sendLists(float totalCpu, std::uint64_t totalMemory, const ProcessList& topCpu,
                             const ProcessList& topMemory) {
    // The delegates are read again here because they may have changed since the lists were queued.
    QxMinMonitorDelegate* cpu = cpuDelegate_.get();
    QxMinMonitorDelegate* ram = ramDelegate_.get();
    if (cpu) {
        cpu->progressInfoBeginAdd(totalCpu, totalMemory);
        for (const auto& p : topCpu) cpu->progressInfoTopCpu(p->pExecutePath, p->cpuUsage, p->pid);
    }
    // One object serving as both delegates gets a single begin, the processor rows, the memory
    // rows and a single end. Two different objects each get their own begin and end, and the first
    // is finished before the second starts.
    if (ram != cpu && cpu) cpu->progressInfoEndAdd();
    if (ram) {
        if (ram != cpu) ram->progressInfoBeginAdd(totalCpu, totalMemory);
        for (const auto& p : topMemory) ram->progressInfoTopMemory(p->pExecutePath, p->resident_size, p->pid);
        ram->progressInfoEndAdd();
    }
}

// Warnings -----------------------------------------------------------------------

void QxMinMonitor::tempWarningAction(const QVariantMap& temperatures) {
    // The order of the values must match the sensors table below, as both are indexed together. A
    // missing reading counts as 0, and so does the battery temperature on a machine without one.
    int values[4] = {
        vb::read::int32(temperatures, QStringLiteral("CpuTemp"), 0, kReals),
        isExistBattery_ ? vb::read::int32(temperatures, QStringLiteral("BatteryTemp"), 0, kReals) : 0,
        vb::read::int32(temperatures, QStringLiteral("NorthbgTemp"), 0, kReals),
        vb::read::int32(temperatures, QStringLiteral("HddTemp"), 0, kReals),
    };
    // Tested before the conversion, because the limit is in Celsius like the readings.
    if (values[3] > kHottestDisk) values[3] = 0;

    const bool celsius = defaults().boolForKey(QxKey::tempSelectedType);
    // 63 ºC becomes 63 * 1.8 + 32 = 145.4 and is cut to 145. The clamp comes before the cast
    // because converting a float outside the range of int is undefined.
    if (!celsius)
        for (int& v : values)  // single precision, truncated toward zero
            v = int(std::clamp(float(v) * 1.8f + 32.0f, -1e6f, 1e6f));
    const QString unit = celsius ? QStringLiteral("ºC") : QStringLiteral("ºF");

    // A threshold the user has not set (only registered, missing or 0) is
    // 90 ºC in the unit chosen, so changing the unit never leaves it at 90 ºF.
    float threshold = 0;
    if (defaults().persistentDictionary().contains(QxKey::sensorToWarning))
        threshold = float(defaults().doubleForKey(QxKey::sensorToWarning));
    if (threshold == 0) threshold = float(QxMonitorUserDefaults::defaultSensorThreshold(celsius));

    // armed refers to the monitor's own flag, so what the loop writes through it lasts until the
    // next reading.
    struct Sensor {
        bool& armed;
        const char* notification;
    };
    const Sensor sensors[4] = {
        {isCPUWarningFlag_, "WarningCPUTempNotication"},
        {isBatteryWarningFlag_, "WarningBatteryTempNotication"},
        {isGPUWarningFlag_, "WarningGPUTempNotication"},
        {isDiskWarningFlag_, "WarningDiskTempNotication"},
    };
    for (int i = 0; i < 4; ++i) {
        // A value equal to the threshold is already too hot: at 90, a reading of 89 arms the
        // sensor and 90 warns.
        if (threshold > float(values[i])) {
            sensors[i].armed = true;
        } else if (isWarningFlag_ && sensors[i].armed) {
            sensors[i].armed = false;
            // Clearing the shared flag inside the loop allows one warning per pause for all four
            // sensors. With processor at 95 and disk at 92 against 90, the processor warns now;
            // the disk stays armed and warns on a reading after the pause if it is still hot.
            isWarningFlag_ = false;
            post(QString::fromLatin1(sensors[i].notification), QVariantList{values[i], unit});
        }
    }

    // A pause already running is not restarted by further readings, so constant heat cannot extend
    // it.
    if (!hasWarningTimer() && !isWarningFlag_) {
        std::weak_ptr<vb::DistantObject> weak = weak_from_this();
        warningTimer_ = vb::Timer::singleShot(
            std::chrono::duration_cast<vb::Clock::Duration>(std::chrono::duration<double>(kWarningPause)), [weak] {
                if (const auto self = std::static_pointer_cast<QxMinMonitor>(weak.lock())) self->warningAgain();
            });
    }
}

// Ends the shared pause only. A sensor that has already warned stays silent until it has fallen
// below the threshold.
void QxMinMonitor::warningAgain() {
    isWarningFlag_ = true;
    warningTimer_.reset();
}

void QxMinMonitor::batteryWarningAction(const QVariantMap& battery) {
    // A battery that does not tell its charge is not taken as empty.
    if (!battery.contains(QStringLiteral("percentage"))) return;
    const bool charging = battery.value(QStringLiteral("isCharging")).toBool();
    const bool plugged = battery.value(QStringLiteral("externalPlug")).toBool();
    const float level = battery.value(QStringLiteral("percentage")).toFloat();

    // The setting is in percent and the charge is compared as a fraction, so 20 becomes 0.2. A
    // setting of 0, which is also what a missing one reads as, is taken as 0.2.
    float warningLevel = float(double(defaults().integerForKey(QxKey::batteryToWarning)) / 100.0);
    if (warningLevel == 0) warningLevel = 0.2f;

    // A charge exactly at the level counts as low. While charging or plugged in, no alert is
    // posted but the flag stays armed, so unplugging at 0.15 with a level of 0.2 alerts on the
    // next battery reading.
    if (level > warningLevel) {
        isBatteryAlertWarning_ = true;
    } else if (isBatteryAlertWarning_ && !charging && !plugged) {
        isBatteryAlertWarning_ = false;
        // The object posted is the warning level, not the current charge.
        post(QStringLiteral("WarningBatteryNotication"), warningLevel);
    }
}
