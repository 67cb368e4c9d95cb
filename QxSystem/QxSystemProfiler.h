#pragma once
// The machine's description from the system profiler's report.
//
//   QxSystemProfiler profiler;
//   profiler.initSystemProfilerInfo();        // runs the tool once, blocks
//   profiler.cpuInfo().value(CPU_CPU_TYPE);
//
// initSystemProfilerInfo() runs "/usr/sbin/system_profiler -xml" through the
// task runner (by its Mac path, never looked up on a search path), keeps the
// last report that held a data type as "system.xml" in the user's Preferences
// folder (the latest output as "temp.xml" beside it) and falls back to it when
// a run gives nothing: up to three runs, each failed one followed by a 10 s
// wait on the dispatch clock. The report is read by the property-list reader
// (no document type is ever fetched); the fields the display needs are copied
// from eight data types into nine dictionaries keyed by the constants below.
// A value the report lacks leaves its key absent; values are stored as found.
//
// The work runs on the caller's thread, which it blocks; an instance is used by
// one thread at a time and runs the tool at most once.

#include "qxsystem_export.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// The keys of the dictionaries; each constant's value is its stored key.
QXSYSTEM_EXPORT extern const QString MACHINE_NAME;                 // "machine_name" (systemInfo)
QXSYSTEM_EXPORT extern const QString MACHINE_MODEL;                // "machine_model"
QXSYSTEM_EXPORT extern const QString CPU_CPU_TYPE;                 // "cpu_type" (cpuInfo)
QXSYSTEM_EXPORT extern const QString CPU_CURRENT_PROCESSOR_SPEED;  // "current_processor_speed"
QXSYSTEM_EXPORT extern const QString CPU_L2_CACHE;                 // "l2_cache"
QXSYSTEM_EXPORT extern const QString CPU_NUMBER_PROCESSORS;        // "number_processors"
QXSYSTEM_EXPORT extern const QString CPU_PACKAGES;                 // "packages"
QXSYSTEM_EXPORT extern const QString DISPLAY_DISPLAY_ARRAY;        // "spdisplay_displayArray" (displayInfo)
QXSYSTEM_EXPORT extern const QString DISPLAY_DISPLAY_YEAR;         // "_spdisplays_display-year" (display entry)
QXSYSTEM_EXPORT extern const QString DISPLAY_DISPLAY_RESOLUTION;   // "spdisplays_resolution"
QXSYSTEM_EXPORT extern const QString DISPLAY_DISPLAY_DEPATH;       // "spdisplays_depth"
QXSYSTEM_EXPORT extern const QString DISPLAY_DISPLAY_VENDOR;       // "spdisplays_vendor"
QXSYSTEM_EXPORT extern const QString DISPLAY_DISPLAY_VRAM;         // "spdisplays_vram"
QXSYSTEM_EXPORT extern const QString DISPLAY_SPPCI_MODEL;          // "sppci_model"
QXSYSTEM_EXPORT extern const QString DIMM_ARRAY;                   // "dmm_array" (dimmInfo)
QXSYSTEM_EXPORT extern const QString DIMM_NAME;                    // "_name" (memory entry)
QXSYSTEM_EXPORT extern const QString DIMM_SIZE;                    // "dimm_size"
QXSYSTEM_EXPORT extern const QString DIMM_SPEED;                   // "dimm_speed"
QXSYSTEM_EXPORT extern const QString DIMM_STATUS;                  // "dimm_status"
QXSYSTEM_EXPORT extern const QString DIMM_TYPE;                    // "dimm_type"
QXSYSTEM_EXPORT extern const QString DISK_NAME;                    // "_name" (diskInfo)
QXSYSTEM_EXPORT extern const QString DISK_SERIAL;                  // "device_serial"
QXSYSTEM_EXPORT extern const QString DISK_BSD_NAME;                // "bsd_name"
QXSYSTEM_EXPORT extern const QString DISK_SPSATA_RATE;             // "spsata_rotational_rate"
QXSYSTEM_EXPORT extern const QString DISK_TOTAL_SIZE;              // "disk_total_size" (from "size_in_bytes")
QXSYSTEM_EXPORT extern const QString DISK_VOLUMES_ARRRAY;          // "volumes_array"
QXSYSTEM_EXPORT extern const QString DISK_VOLUMES_NAME;            // "_name" (volume entry)
QXSYSTEM_EXPORT extern const QString DISK_VOLUMES_FILE_SYSTM;      // "file_system"
QXSYSTEM_EXPORT extern const QString DISK_VOLUMES_TOTAL_SIZE;      // "size_in_bytes"
QXSYSTEM_EXPORT extern const QString DISK_VOLUMES_SIZE;            // "size_in_bytes"
QXSYSTEM_EXPORT extern const QString DISK_VOLUMES_FREE_SIZE;       // "free_space_in_bytes"
QXSYSTEM_EXPORT extern const QString BLUETOOTH_ADDRESS;            // "general_address" (bluetoothInfo)
QXSYSTEM_EXPORT extern const QString BLUETOOTH_MFG;                // "general_mfg"
QXSYSTEM_EXPORT extern const QString BLUETOOTH_AUTHENTICATION;     // "device_authentication"
QXSYSTEM_EXPORT extern const QString BLUETOOTH_DISCOVERABLE;       // "device_discoverable"
QXSYSTEM_EXPORT extern const QString BLUETOOTH_POWER;              // "device_power"
QXSYSTEM_EXPORT extern const QString SOFTWARE_USERNAME;            // "user_name" (softwareInfo)
QXSYSTEM_EXPORT extern const QString SOFTWARE_OS_VERSION;          // "os_version"
QXSYSTEM_EXPORT extern const QString SOFTWARE_LOCAL_HOST_NAME;     // "local_host_name"
QXSYSTEM_EXPORT extern const QString SOFTWARE_BOOT_VOLUME;         // "boot_volume"
QXSYSTEM_EXPORT extern const QString DISC_DEVICE_NAME;             // "_name" (discBurningInfo)
QXSYSTEM_EXPORT extern const QString DISC_DEVICE_CACHE;            // "device_cache"
QXSYSTEM_EXPORT extern const QString DISC_DEVICE_CDWRITE;          // "device_cdwrite"
QXSYSTEM_EXPORT extern const QString DISC_DEVICE_DVDWRITE;         // "device_dvdwrite"
QXSYSTEM_EXPORT extern const QString DISC_DEVICE_STRATEGS;         // "device_strategies"
QXSYSTEM_EXPORT extern const QString BATTERY_MAXCAPACITY;          // "battery_maxcapacity" (powerInfo)
QXSYSTEM_EXPORT extern const QString BATTERY_CYCLECOUNT;           // "battery_cyclecount"
QXSYSTEM_EXPORT extern const QString BATTERY_HEALTH;               // "battery_health"
QXSYSTEM_EXPORT extern const QString BATTERY_INSTALLED;            // "battery_installed"
QXSYSTEM_EXPORT extern const QString BATTERY_SEARILNO;             // "battery_searilno"
QXSYSTEM_EXPORT extern const QString BATTERY_MANUFACTURER;         // "battery_manufaturer"
QXSYSTEM_EXPORT extern const QString BATTERY_NAME;                 // "battery_name"
QXSYSTEM_EXPORT extern const QString BATTERY_VERSION;              // "battery_version"
QXSYSTEM_EXPORT extern const QString UPS_INSTALLED;                // "ups_installed"
QXSYSTEM_EXPORT extern const QString AC_CHANGE_ID;                 // "ac_change_id"
QXSYSTEM_EXPORT extern const QString AC_CHANGEF_MAILY;             // "ac_change_maily"
QXSYSTEM_EXPORT extern const QString AC_CHANGE_REVESION;           // "ac_change_reversion"
QXSYSTEM_EXPORT extern const QString AC_CHANGE_SERIALNO;           // "ac_change_serialno"
QXSYSTEM_EXPORT extern const QString AC_CHANGE_WATTS;              // "ac_change_watts"

// The machine's model identifier with its terminator in `buffer` (`length`
// bytes): the readings' model (platform/readings, machine().model) stands for
// the registry's "model" property, which holds the text and its NUL. 0 on
// success; -1 with the buffer untouched when the machine does not tell its
// model or the property is longer than length - 1 bytes. An empty model gives
// the empty text.
extern "C" QXSYSTEM_EXPORT std::int32_t CqxGetMachineModel(char* buffer, std::int32_t length);

class QXSYSTEM_EXPORT QxSystemProfiler {
public:
    // The nine empty dictionaries and the model name; does not run the tool.
    QxSystemProfiler();

    // Runs the tool, picks the report (new or cached) and fills the
    // dictionaries; a second call returns at once.
    void initSystemProfilerInfo();

    // The top-level array of XML property-list bytes; nothing when they do not
    // parse or hold something else at the top.
    static std::optional<QVariantList> dictionaryWithContentsOfData(const QByteArray& data);

    // Fill their dictionaries from one item of their data type (the power
    // type: its whole item array).
    void initCpuInfo(const QVariantMap& item);
    void initDisplayInfo(const QVariantMap& item);
    void initMemoryInfo(const QVariantMap& item);
    void initDiskInfo(const QVariantMap& item);
    void initBluetooth(const QVariantMap& item);
    void initSoftwareInfo(const QVariantMap& item);
    void initDiscInfo(const QVariantMap& item);
    void initPowerDataInfo(const QVariantList& items);
    // Parses each data type of a report in order (a type given twice: the
    // later one's values replace the earlier's).
    void parseReport(const QVariantList& report);

    const QVariantMap& cpuInfo() const { return cpuInfo_; }
    const QVariantMap& diskInfo() const { return diskInfo_; }
    const QVariantMap& systemInfo() const { return systemInfo_; }
    const QVariantMap& displayInfo() const { return displayInfo_; }
    const QVariantMap& dimmInfo() const { return dimmInfo_; }
    const QVariantMap& bluetoothInfo() const { return bluetoothInfo_; }
    const QVariantMap& softwareInfo() const { return softwareInfo_; }
    const QVariantMap& discBurningInfo() const { return discBurningInfo_; }
    QVariantMap& powerInfo() { return powerInfo_; }
    const QVariantMap& powerInfo() const { return powerInfo_; }
    // Nothing when the model could not be read.
    const std::optional<QString>& modelName() const { return modelName_; }
    bool isInitProfiler() const { return isInitProfiler_; }

private:
    QVariantMap cpuInfo_, diskInfo_, systemInfo_, displayInfo_, dimmInfo_, bluetoothInfo_, softwareInfo_,
        discBurningInfo_, powerInfo_;
    std::optional<QString> modelName_;
    bool isInitProfiler_ = false;
};
