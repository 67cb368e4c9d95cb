#pragma once
// Live readings of the machine: processor, memory, disks, network, processes,
// battery, temperatures, fans, the machine's model and serial number.
//
//   vb::readings::Readings& r = vb::readings::shared();
//   if (auto cpu = r.processor()) use(cpu->all);        // cumulative ticks
//   if (auto battery = r.battery()) ...                  // no battery: an error
//
// Every kind comes from the host (/proc, /sys/class/hwmon, /sys/class/thermal,
// /sys/class/power_supply, /sys/class/dmi, statvfs) unless the readings file
// under the system root (kReadingsFile, a property-list dictionary) has an
// entry for it: then that kind comes from the file alone. Tests and demos give
// a machine without a battery or fans one this way, or take them away. The
// file is read again whenever it changes on disk.
//
// Counters (processor ticks, interface bytes, disk bytes, process ticks) are
// cumulative as the kernel keeps them; whoever wants rates keeps the previous
// reading and the time between them.
//
// A kind the machine does not have (no battery) is an error of the domain
// "readings" with the code ENOENT, as the Mac's interfaces answer no entry;
// any other failure to read is an error with the errno of the failing call.
// All members are safe from any thread.

#include "platform_readings_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/log/result.h"

namespace vb::readings {

// Mac path of the readings file, mapped through vb::root.
inline constexpr const char* kReadingsFile = "/Library/Velbrin/readings.plist";
// Mac path of the record of the fan minimums asked of the readings file's fans.
inline constexpr const char* kFanRequestsFile = "/Library/Velbrin/readings-fan-requests.plist";

struct CpuTicks {
    std::uint64_t user = 0;
    std::uint64_t nice = 0;
    std::uint64_t system = 0;
    std::uint64_t idle = 0;  // idle and waiting for I/O
    std::uint64_t total() const { return user + nice + system + idle; }
};

struct Processor {
    QString brand;          // "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz"
    QList<CpuTicks> cores;  // one per logical processor
    CpuTicks all;           // the whole machine
    int ticksPerSecond = 100;
};

// Byte counts; the four parts add up to the total. On the host, active +
// wired is the memory held (total - MemAvailable, free(1)'s "used"): active
// the programs' own pages, wired the rest the kernel holds; the page cache
// and other reclaimable memory count as inactive, as the Mac's file cache does.
struct Memory {
    std::uint64_t free = 0;
    std::uint64_t inactive = 0;
    std::uint64_t active = 0;
    std::uint64_t wired = 0;  // held by the kernel, never paged out
    std::uint64_t total = 0;
    // Paging counters since boot: pages read in, written out, swapped in, out.
    std::uint64_t pageIns = 0, pageOuts = 0, swapIns = 0, swapOuts = 0;
};

struct Volume {
    QString name;    // the mount point's last component; "/" for the root
    QString path;    // mount point
    QString device;  // "/dev/sda1"
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;  // available to the user
    bool ejectable = false;
    bool internal = true;
};

struct Disks {
    QList<Volume> volumes;
    // Bytes read from and written to the whole disks since boot.
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
};

struct Interface {
    QString name;  // "eth0", "lo"
    // The Mac's interface-type text: "Ethernet", "IEEE80211", "Loopback", "PPP",
    // "Bridge", or "Other".
    QString type;
    std::uint64_t bytesReceived = 0;
    std::uint64_t bytesSent = 0;
    QString address;  // first IPv4 address, "" when none
    bool isUp = false;
    bool isDefault = false;  // carries the default route
};

struct Network {
    QList<Interface> interfaces;
};

struct Process {
    qint32 pid = 0;
    qint64 uid = -1;
    QString user;             // login name of the owner ("" when unknown)
    QString name;             // short command name
    QString executablePath;   // "" when it cannot be told (another user's process)
    std::uint64_t ticks = 0;  // processor time used, user and system
    std::uint64_t residentBytes = 0;
    std::uint64_t startTime = 0;  // ticks after boot; with the pid, names one process
};

struct Processes {
    QList<Process> list;
    int ticksPerSecond = 100;
};

struct Battery {
    std::optional<double> charge;  // fraction 0..1; absent when the battery does not tell
    bool charging = false;
    bool externalPower = false;
    int cycleCount = -1;
    int designCapacity = -1;            // mAh
    int maxCapacity = -1;               // mAh
    int minutesRemaining = -1;          // on battery, at the present draw
    std::optional<double> temperature;  // degrees Celsius
    QString serial;
};

// Degrees Celsius; a sensor the machine lacks is absent.
struct Temperatures {
    std::optional<double> cpu, gpu, disk, battery;
};

struct Fan {
    QString id;           // label: "Exhaust", "fan1"
    double speed = 0;     // rpm
    double minSpeed = 0;  // the minimum in force
    double maxSpeed = 0;
};

struct Machine {
    QString model;
    QString serial;  // "" when it cannot be read (root only on most machines)
};

// A fan minimum asked for, as the fixture keeps it.
struct FanRequest {
    int index = 0;
    double minSpeed = 0;
    bool operator==(const FanRequest&) const = default;
};

class PLATFORM_READINGS_EXPORT Readings {
public:
    virtual ~Readings() = default;

    virtual Result<Processor> processor() = 0;
    virtual Result<Memory> memory() = 0;
    virtual Result<Disks> disks() = 0;
    virtual Result<Network> network() = 0;
    virtual Result<Processes> processes() = 0;
    virtual Result<Battery> battery() = 0;
    virtual Result<Temperatures> temperatures() = 0;
    virtual Result<QList<Fan>> fans() = 0;
    virtual Result<Machine> machine() = 0;
    // Seconds since 1970 at which the machine started.
    virtual Result<qint64> bootTime() = 0;

    // Sets the minimum speed of fan `index` (as fans() lists them) in rpm; 0
    // hands the fan back to the machine's own control.
    virtual Result<void> setFanMinimum(int index, double rpm) = 0;
    // The fan requests the readings file's fans have received, oldest first.
    virtual QList<FanRequest> fixtureFanRequests() const = 0;
    virtual void clearFixtureFanRequests() = 0;
};

// The process-wide readings (host, with the readings file over it).
PLATFORM_READINGS_EXPORT Readings& shared();

// The host's own readings, ignoring the readings file.
PLATFORM_READINGS_EXPORT std::unique_ptr<Readings> makeHostReadings();

// Parsers of the kernel's texts, for the host back-end and its tests; each
// takes the file's bytes and never fails on malformed text (what cannot be
// read is left out or zero).
namespace parse {
PLATFORM_READINGS_EXPORT Processor procStat(const QByteArray& text, qint64* bootTime = nullptr);
PLATFORM_READINGS_EXPORT std::optional<Memory> meminfo(const QByteArray& meminfo, const QByteArray& vmstat);
PLATFORM_READINGS_EXPORT QList<Interface> netDev(const QByteArray& text);
// Bytes read and written by the devices named in `disks` (the whole disks;
// partitions would count twice).
PLATFORM_READINGS_EXPORT std::pair<std::uint64_t, std::uint64_t> diskstats(const QByteArray& text,
                                                                           const QStringList& disks);
// A /proc/<pid>/stat line: name, ticks, start time and resident pages (false
// when malformed).
PLATFORM_READINGS_EXPORT bool processStat(const QByteArray& text, Process* process, std::uint64_t pageSize);
// Readings from the bytes of a readings file, with `base` answering the kinds
// it has no entry for.
PLATFORM_READINGS_EXPORT std::unique_ptr<Readings> fixture(const QByteArray& plist, std::unique_ptr<Readings> base);
}  // namespace parse

}  // namespace vb::readings
