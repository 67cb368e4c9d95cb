#pragma once
// The reading collectors of the monitor: one dictionary per kind of reading,
// built from the machine's readings (platform/readings).
//
//   QVariantMap cpu = QxMonitorFuction::sharedFuction()->cpuStateInfo();
//   if (!cpu.isEmpty()) use(cpu["CpuUsage"].toDouble());
//
// An empty map stands for no reading (the kind cannot be read, or the machine
// lacks it). Rates (processor load, network and disk speeds) are measured over
// the time since the previous call of the same collector on the current clock;
// the first call measures from boot (processor) or answers 0 (speeds).
//
// Keys:
// - cpuStateInfo: "CpuUsage" (user and system load of the machine, 0..1),
//   "BrandStr", "Count" (logical processors), "Ticks" (user, system and idle
//   load of each processor in turn, then of the whole machine at 3 × Count).
// - memoryStateInfo: "SizeArray" (bytes: free, inactive, active, wired,
//   total; the first four add up to the total), "memPageInfo" (pages read in,
//   written out, swapped in, swapped out since boot).
// - diskStateInfo: "Volumnes" (QxVolumeInfo records), "DiskSpeed" ([read,
//   write] bytes per second; from the second call on).
// - batteryStateInfo: "percentage" (charge 0..1, left out when the battery
//   does not tell), "isCharging", "externalPlug", "batSerial" (text, -1 when
//   none), "batCycle", "batDesignCapacity", "batMaxCapacity", "batRemain",
//   "batRemainTime" (-1 when unknown), "internetRemain", "musicRemain",
//   "movieRemain", "standyRemain" (-1: not measured here), "health" (when
//   both capacities are known). Empty without a battery.
// - netStateInfo: "bytesRecv", "bytesSend" (counters of every interface but
//   the loopback), "DownSpeed", "UpSpeed" (KB/s), "interfaceType", "ipAddr"
//   (of the interface carrying the default route), "netLocation" (the name of
//   the active NetworkManager connection when NetworkManager answers on the
//   system bus, else the name of that interface); the three are looked up
//   again only when asked to refresh the interface.
// - tempSateInfo: "CpuTemp", "NorthbgTemp", "HddTemp", "BatteryTemp" (whole
//   degrees Celsius, only the sensors the machine has) and "fanArray" (one
//   dictionary per fan: "fanId", "fanSpeed", "fanMinSpeed",
//   "fanMaxValidSpeed"; empty without fans).

#include "qxutility_export.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dispatch/clock.h"
#include "platform/readings/readings.h"
#include "platform/values/archive.h"

// One mounted volume of the disk reading.
class QXUTILITY_EXPORT QxVolumeInfo : public vb::Archivable {
public:
    static constexpr const char* ClassName = "QxVolumeInfo";
    QString volName, volPath, devName, icnsPath;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    bool ejectable = false;
    bool internalDevice = true;

    QString archiveClassName() const override { return QString::fromLatin1(ClassName); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override;
    static std::shared_ptr<QxVolumeInfo> initWithCoder(vb::ArchiveDecoder& decoder);
    // Registers the class for unarchiving (done by the collectors' first use).
    static void registerClass();
};
using QxVolumeInfoRef = std::shared_ptr<QxVolumeInfo>;

class QXUTILITY_EXPORT QxMonitorFuction {
public:
    // The process-wide collectors, on vb::readings::shared().
    static QxMonitorFuction* sharedFuction();
    // Collectors of their own on the given readings (tests; the readings must
    // outlive them).
    explicit QxMonitorFuction(vb::readings::Readings& readings);

    QVariantMap cpuStateInfo();
    QVariantMap memoryStateInfo();
    QVariantMap diskStateInfo();
    QVariantMap batteryStateInfo();
    // `refreshInterface`: read the interface's type and address again (else
    // those of the previous call are kept).
    QVariantMap netStateInfo(bool refreshInterface);
    // `readDisk`: read the disk's temperature (else the previous one is kept).
    QVariantMap tempSateInfo(bool readDisk);

    vb::readings::Readings& readings() const { return readings_; }

    QxMonitorFuction(const QxMonitorFuction&) = delete;
    QxMonitorFuction& operator=(const QxMonitorFuction&) = delete;

private:
    vb::readings::Readings& readings_;
    std::mutex mutex_;
    // Previous samples for the rates.
    std::optional<vb::readings::Processor> lastProcessor_;
    struct Counters {
        std::uint64_t first = 0, second = 0;
        vb::Clock::TimePoint at{};
    };
    std::optional<Counters> lastNet_;
    std::optional<Counters> lastDisk_;
    QString interfaceType_, interfaceAddress_, interfaceLocation_;
    bool interfaceKnown_ = false;
    std::optional<int> diskTemp_;
};

// The increase of a counter that may have been reset (the machine restarted,
// the interface came back): a smaller value counts from zero.
inline std::uint64_t qxCounterDelta(std::uint64_t previous, std::uint64_t current) {
    return current >= previous ? current - previous : current;
}
