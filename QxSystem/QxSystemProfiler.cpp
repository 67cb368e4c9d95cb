/*
 * Runs the system_profiler tool, or falls back on the report kept from an earlier run, and sorts
 * the parts of interest into one dictionary per hardware area. The constructor reads just the
 * machine model; the dictionaries stay empty until initSystemProfilerInfo has run. That method
 * obtains a report as a list of sections, and parseReport hands the items of each known section to
 * the init method for its area. Those methods copy through store, so a field the report lacks is
 * absent from the dictionary rather than present with an invalid value.
 */
#include "QxSystem/QxSystemProfiler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/dispatch/clock.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/readings/readings.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

// Many of these texts serve twice: as the key read from the tool's report and as the key stored in
// the profiler's dictionary. The three-argument copy relies on that, so changing such a text also
// changes what is looked up in the report.
const QString MACHINE_NAME = QStringLiteral("machine_name");
const QString MACHINE_MODEL = QStringLiteral("machine_model");
const QString CPU_CPU_TYPE = QStringLiteral("cpu_type");
const QString CPU_CURRENT_PROCESSOR_SPEED = QStringLiteral("current_processor_speed");
const QString CPU_L2_CACHE = QStringLiteral("l2_cache");
const QString CPU_NUMBER_PROCESSORS = QStringLiteral("number_processors");
const QString CPU_PACKAGES = QStringLiteral("packages");
const QString DISPLAY_DISPLAY_ARRAY = QStringLiteral("spdisplay_displayArray");
const QString DISPLAY_DISPLAY_YEAR = QStringLiteral("_spdisplays_display-year");
const QString DISPLAY_DISPLAY_RESOLUTION = QStringLiteral("spdisplays_resolution");
const QString DISPLAY_DISPLAY_DEPATH = QStringLiteral("spdisplays_depth");
const QString DISPLAY_DISPLAY_VENDOR = QStringLiteral("spdisplays_vendor");
const QString DISPLAY_DISPLAY_VRAM = QStringLiteral("spdisplays_vram");
const QString DISPLAY_SPPCI_MODEL = QStringLiteral("sppci_model");
const QString DIMM_ARRAY = QStringLiteral("dmm_array");
// The text "_name" is shared by the memory, disk, volume and disc device constants. They do not
// collide because the values go into different dictionaries, a volume's into its own entry inside
// the volumes list.
const QString DIMM_NAME = QStringLiteral("_name");
const QString DIMM_SIZE = QStringLiteral("dimm_size");
const QString DIMM_SPEED = QStringLiteral("dimm_speed");
const QString DIMM_STATUS = QStringLiteral("dimm_status");
const QString DIMM_TYPE = QStringLiteral("dimm_type");
const QString DISK_NAME = QStringLiteral("_name");
const QString DISK_SERIAL = QStringLiteral("device_serial");
const QString DISK_BSD_NAME = QStringLiteral("bsd_name");
const QString DISK_SPSATA_RATE = QStringLiteral("spsata_rotational_rate");
// Differs from the report's key, "size_in_bytes"; initDiskInfo maps one to the other.
const QString DISK_TOTAL_SIZE = QStringLiteral("disk_total_size");
const QString DISK_VOLUMES_ARRRAY = QStringLiteral("volumes_array");
const QString DISK_VOLUMES_NAME = QStringLiteral("_name");
const QString DISK_VOLUMES_FILE_SYSTM = QStringLiteral("file_system");
const QString DISK_VOLUMES_TOTAL_SIZE = QStringLiteral("size_in_bytes");
// Same text as DISK_VOLUMES_TOTAL_SIZE, so both constants reach the same entry of a volume.
const QString DISK_VOLUMES_SIZE = QStringLiteral("size_in_bytes");
const QString DISK_VOLUMES_FREE_SIZE = QStringLiteral("free_space_in_bytes");
const QString BLUETOOTH_ADDRESS = QStringLiteral("general_address");
const QString BLUETOOTH_MFG = QStringLiteral("general_mfg");
const QString BLUETOOTH_AUTHENTICATION = QStringLiteral("device_authentication");
const QString BLUETOOTH_DISCOVERABLE = QStringLiteral("device_discoverable");
const QString BLUETOOTH_POWER = QStringLiteral("device_power");
const QString SOFTWARE_USERNAME = QStringLiteral("user_name");
const QString SOFTWARE_OS_VERSION = QStringLiteral("os_version");
const QString SOFTWARE_LOCAL_HOST_NAME = QStringLiteral("local_host_name");
const QString SOFTWARE_BOOT_VOLUME = QStringLiteral("boot_volume");
const QString DISC_DEVICE_NAME = QStringLiteral("_name");
const QString DISC_DEVICE_CACHE = QStringLiteral("device_cache");
const QString DISC_DEVICE_CDWRITE = QStringLiteral("device_cdwrite");
const QString DISC_DEVICE_DVDWRITE = QStringLiteral("device_dvdwrite");
const QString DISC_DEVICE_STRATEGS = QStringLiteral("device_strategies");
// From here on the texts are names of stored fields only. The report's own keys begin with
// "sppower_" and are spelled out in initPowerDataInfo.
const QString BATTERY_MAXCAPACITY = QStringLiteral("battery_maxcapacity");
const QString BATTERY_CYCLECOUNT = QStringLiteral("battery_cyclecount");
const QString BATTERY_HEALTH = QStringLiteral("battery_health");
const QString BATTERY_INSTALLED = QStringLiteral("battery_installed");
const QString BATTERY_SEARILNO = QStringLiteral("battery_searilno");
const QString BATTERY_MANUFACTURER = QStringLiteral("battery_manufaturer");
const QString BATTERY_NAME = QStringLiteral("battery_name");
const QString BATTERY_VERSION = QStringLiteral("battery_version");
const QString UPS_INSTALLED = QStringLiteral("ups_installed");
const QString AC_CHANGE_ID = QStringLiteral("ac_change_id");
const QString AC_CHANGEF_MAILY = QStringLiteral("ac_change_maily");
const QString AC_CHANGE_REVESION = QStringLiteral("ac_change_reversion");
const QString AC_CHANGE_SERIALNO = QStringLiteral("ac_change_serialno");
const QString AC_CHANGE_WATTS = QStringLiteral("ac_change_watts");

namespace {

const QString kProfilerTool = QStringLiteral("/usr/sbin/system_profiler");
// Upper limit of attempts; a further run happens only after an empty or unreadable output with no
// cache file present.
constexpr int kRuns = 3;
constexpr auto kPauseAfterEmptyRun = std::chrono::seconds(10);
// The real tool takes tens of seconds on a slow machine; one that hangs counts
// as a tool that could not be run.
constexpr auto kRunTimeout = std::chrono::minutes(3);

QString key(const char* text) { return QString::fromLatin1(text); }

// Stores the value under `to`, or removes the key when the value is missing.
void store(QVariantMap& into, const QString& to, const QVariant& value) {
    // Removing matters when a dictionary is filled more than once, as diskInfo_ is for several
    // devices: a device without a serial must not keep the serial of the one before it.
    if (value.isValid())
        into.insert(to, value);
    else
        into.remove(to);
}

// A missing source key yields an invalid QVariant from value(), which store turns into a removal.
void copy(QVariantMap& into, const QString& to, const QVariantMap& from, const QString& fromKey) {
    store(into, to, from.value(fromKey));
}

void copy(QVariantMap& into, const QString& to, const QVariantMap& from) { copy(into, to, from, to); }

bool isDictionary(const QVariant& v) { return vb::read::isDictionary(v); }
bool isArray(const QVariant& v) { return vb::read::isArray(v); }

// The integer value of a number, or of the whole number a text begins with
// (blanks and a sign allowed, as a text's integer value reads); nothing for
// other kinds.
std::optional<qint64> integerValue(const QVariant& v) {
    // Fractions are cut off, not rounded: 2.9 gives 2.
    if (vb::isPlistNumber(v)) return vb::read::integer(v, 0, vb::read::Reals::Truncated);
    if (vb::read::isFlag(v)) return v.toBool() ? 1 : 0;
    if (!vb::read::isString(v)) return std::nullopt;
    const QString text = v.toString().trimmed();
    qsizetype end = 0;
    // One sign at most is accepted, and the digits must follow it directly: "-3 x" gives -3, while
    // "- 3" leaves just the sign and gives 0.
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+')) ++end;
    while (end < text.size() && text[end].isDigit()) ++end;
    bool ok = false;
    const qint64 n = text.left(end).toLongLong(&ok);
    // Text without leading digits, or with a number too large for 64 bits, counts as 0 and not as
    // nothing. "8 cores" gives 8, "unknown" gives 0.
    return ok ? n : 0;
}

// A file that cannot be opened reads as empty, which dictionaryWithContentsOfData then reports as
// no report.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The report held by a file, nothing when it does not parse.
std::optional<QVariantList> reportOfFile(const QString& path) {
    return QxSystemProfiler::dictionaryWithContentsOfData(fileBytes(path));
}

}  // namespace

// Writes the model identifier as NUL-terminated UTF-8 and returns 0, or returns -1 and leaves the
// buffer untouched when there is no buffer, no machine reading or too little room.
extern "C" std::int32_t CqxGetMachineModel(char* buffer, std::int32_t length) {
    if (!buffer) return -1;
    const auto machine = vb::readings::shared().machine();
    if (!machine) return -1;
    // The property holds the identifier and its NUL; an empty one holds nothing.
    QByteArray property = machine->model.toUtf8();
    if (!property.isEmpty()) property.append('\0');
    // The size already counts the NUL, and one more byte must stay free: a 14-byte model makes a
    // property of 15 and needs a length of at least 16. The check also covers the empty property,
    // so a length of 0 or less returns before anything is written. Widening to 64 bits keeps the
    // subtraction from overflowing.
    if (property.size() > qint64(length) - 1) return -1;
    if (property.isEmpty()) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, property.constData(), size_t(property.size()));
    buffer[property.size() - 1] = '\0';
    return 0;
}

QxSystemProfiler::QxSystemProfiler() {
    char buffer[200] = {};
    // With 200 bytes the identifier may take up to 198 bytes of UTF-8. On failure modelName_ stays
    // as it was default-constructed.
    if (CqxGetMachineModel(buffer, std::int32_t(sizeof buffer)) == 0) modelName_ = QString::fromUtf8(buffer);
}

std::optional<QVariantList> QxSystemProfiler::dictionaryWithContentsOfData(const QByteArray& data) {
    if (data.isEmpty()) return std::nullopt;
    const vb::PlistResult parsed = vb::readPlist(data);
    // The root of a report must be an array. An empty array still passes here and yields an empty
    // list, so callers that need content have to test for that themselves.
    if (!parsed || !isArray(parsed.value)) return std::nullopt;
    return parsed.value.toList();
}

// Blocks while the tool runs and through the pauses between attempts. Three empty runs without a
// cache cost 30 seconds of pauses on top of the runs, since the pause also follows the last one.
void QxSystemProfiler::initSystemProfilerInfo() {
    if (isInitProfiler_) return;
    // Set before the work starts, so a failed attempt is not repeated on this object; reading
    // again takes a new profiler.
    isInitProfiler_ = true;

    const QString folder = vb::root::hostPath(vb::root::macPreferencesFolder());
    const QString systemPath = folder + QStringLiteral("/system.xml");
    const QString tempPath = folder + QStringLiteral("/temp.xml");
    // Yields nothing both when the cache file is missing and when it exists but does not parse.
    auto cached = [&]() -> std::optional<QVariantList> {
        if (!QFileInfo::exists(systemPath)) return std::nullopt;
        return reportOfFile(systemPath);
    };

    std::optional<QVariantList> report;
    for (int run = 0; run < kRuns; ++run) {
        // Does nothing when the folder already exists; without the folder the temporary file could
        // not be opened.
        QDir().mkpath(folder);
        QFile temp(tempPath);
        // Opened ahead of the run and emptied, so output left by an earlier attempt cannot mix
        // with the new one. The outcome is examined together with the tool's result below.
        const bool tempOpen = temp.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const auto outcome = vb::task::run(kProfilerTool, {QStringLiteral("-xml")}, kRunTimeout);
        if (!outcome || !tempOpen) {
            // The tool could not be run (or its output not be kept): the cache
            // or nothing, and no further run.
            report = cached();
            break;
        }
        temp.write(outcome->output);
        // Closing flushes the buffered bytes; the file has to be complete before it is renamed
        // over the cache.
        temp.close();
        // Parsed from memory, not read back from the temporary file.
        const auto parsed = dictionaryWithContentsOfData(outcome->output);
        // An empty list counts as a failed run, so it never replaces a cache that holds content.
        // std::rename is used because it overwrites an existing target on POSIX systems, which
        // QFile::rename refuses to do.
        if (parsed && !parsed->isEmpty()) {
            // The new report replaces the cache in one step.
            if (std::rename(vb::encodeHostName(tempPath).constData(), vb::encodeHostName(systemPath).constData()) != 0)
                vb::log("system profiler: cannot keep the report as %s", qPrintable(systemPath));
            // Taken even when the rename failed: the log line then concerns just the cache, and
            // this build still shows the fresh data.
            report = parsed;
            break;
        }
        // With a cache file present there is no retry. Even one that does not parse ends the loop,
        // leaving the report empty.
        if (QFileInfo::exists(systemPath)) {
            report = cached();
            break;
        }
        vb::sleepFor(kPauseAfterEmptyRun);
    }
    // Without a report the dictionaries simply stay empty; no error is raised.
    if (report) parseReport(*report);
}

// Expects a list of sections, each a dictionary with "_dataType" and a non-empty "_items" array.
// Elements of another shape and unknown section types are passed over, so one odd section does not
// stop the rest.
void QxSystemProfiler::parseReport(const QVariantList& report) {
    for (const QVariant& element : report) {
        if (!isDictionary(element)) continue;
        const QVariantMap type = element.toMap();
        const QString name = vb::read::string(type, QStringLiteral("_dataType"));
        const QVariant itemsValue = type.value(QStringLiteral("_items"));
        if (!isArray(itemsValue)) continue;
        const QVariantList items = itemsValue.toList();
        if (items.isEmpty()) continue;
        // Handled ahead of the others because its items are distinct parts told apart by position,
        // so the whole list is needed. The sections below use their first item alone.
        if (name == QLatin1String("SPPowerDataType")) {
            initPowerDataInfo(items);
            continue;
        }
        if (!isDictionary(items.first())) continue;
        const QVariantMap first = items.first().toMap();
        if (name == QLatin1String("SPHardwareDataType"))
            initCpuInfo(first);
        else if (name == QLatin1String("SPDisplaysDataType"))
            initDisplayInfo(first);
        else if (name == QLatin1String("SPMemoryDataType"))
            initMemoryInfo(first);
        else if (name == QLatin1String("SPSerialATADataType"))
            initDiskInfo(first);
        else if (name == QLatin1String("SPBluetoothDataType"))
            initBluetooth(first);
        else if (name == QLatin1String("SPSoftwareDataType"))
            initSoftwareInfo(first);
        else if (name == QLatin1String("SPDiscBurningDataType"))
            initDiscInfo(first);
    }
}

// The hardware section describes the machine and its processor in one item, hence the split over
// two dictionaries.
void QxSystemProfiler::initCpuInfo(const QVariantMap& item) {
    copy(systemInfo_, MACHINE_NAME, item);
    copy(systemInfo_, MACHINE_MODEL, item);
    copy(cpuInfo_, CPU_CPU_TYPE, item);
    copy(cpuInfo_, CPU_CURRENT_PROCESSOR_SPEED, item);
    // Falls back on the per-core key when the plain one is absent; if neither is there, the field
    // is removed.
    copy(cpuInfo_, CPU_L2_CACHE, item, item.contains(CPU_L2_CACHE) ? CPU_L2_CACHE : key("l2_cache_core"));
    for (const QString& k : {CPU_NUMBER_PROCESSORS, CPU_PACKAGES}) {
        // The counts are stored as text whatever their kind in the report: the number 4 and the
        // text "4 cores" both become "4". A value of another kind, such as an array, leaves the
        // field out.
        const auto n = item.contains(k) ? integerValue(item.value(k)) : std::nullopt;
        store(cpuInfo_, k, n ? QVariant(QString::number(*n)) : QVariant());
    }
}

void QxSystemProfiler::initDisplayInfo(const QVariantMap& item) {
    const QVariant drivers = item.value(key("spdisplays_ndrvs"));
    // Leaving here also skips the vendor, memory and model fields below, so displayInfo_ then
    // gains nothing.
    if (!isArray(drivers)) return;
    QVariantList displays;
    for (const QVariant& element : drivers.toList()) {
        if (!isDictionary(element)) continue;
        const QVariantMap from = element.toMap();
        QVariantMap entry;
        for (const QString& k : {DISPLAY_DISPLAY_YEAR, DISPLAY_DISPLAY_RESOLUTION, DISPLAY_DISPLAY_DEPATH})
            copy(entry, k, from);
        displays.append(entry);
    }
    // Stored even when no element qualified, so a reader may find an empty list here.
    displayInfo_.insert(DISPLAY_DISPLAY_ARRAY, displays);
    for (const QString& k : {DISPLAY_DISPLAY_VENDOR, DISPLAY_DISPLAY_VRAM, DISPLAY_SPPCI_MODEL})
        copy(displayInfo_, k, item);
}

void QxSystemProfiler::initMemoryInfo(const QVariantMap& item) {
    // Nested one level deeper than the section's own "_items": the item received is the section's
    // first entry, and its "_items" are the memory modules.
    const QVariant modules = item.value(key("_items"));
    if (!isArray(modules)) return;
    QVariantList entries;
    for (const QVariant& element : modules.toList()) {
        if (!isDictionary(element)) continue;
        const QVariantMap from = element.toMap();
        QVariantMap entry;
        for (const QString& k : {DIMM_NAME, DIMM_SIZE, DIMM_SPEED, DIMM_STATUS, DIMM_TYPE}) copy(entry, k, from);
        entries.append(entry);
    }
    // Modules keep the report's order; a module lacking a field has no key for it in its entry.
    dimmInfo_.insert(DIMM_ARRAY, entries);
}

// diskInfo_ is one flat dictionary, so with several devices each one writes over the previous, and
// the last dictionary in the list is what remains.
void QxSystemProfiler::initDiskInfo(const QVariantMap& item) {
    for (const QVariant& element : vb::read::array(item.value(key("_items")))) {
        if (!isDictionary(element)) continue;
        const QVariantMap device = element.toMap();
        copy(diskInfo_, DISK_NAME, device);
        copy(diskInfo_, DISK_SERIAL, device);
        copy(diskInfo_, DISK_BSD_NAME, device);
        copy(diskInfo_, DISK_SPSATA_RATE, device);
        copy(diskInfo_, DISK_TOTAL_SIZE, device, key("size_in_bytes"));
        QVariantList volumes;
        for (const QVariant& v : vb::read::array(device.value(key("volumes")))) {
            // A volume needs a "_name" key to be listed; an empty name is enough, since only the
            // key's presence is tested.
            if (!isDictionary(v) || !v.toMap().contains(DISK_VOLUMES_NAME)) continue;
            const QVariantMap from = v.toMap();
            QVariantMap volume;
            for (const QString& k :
                 {DISK_VOLUMES_NAME, DISK_VOLUMES_FILE_SYSTM, DISK_VOLUMES_TOTAL_SIZE, DISK_VOLUMES_FREE_SIZE})
                copy(volume, k, from);
            volumes.append(volume);
        }
        // Inserted for a device without volumes too, which replaces the previous device's list
        // with an empty one.
        diskInfo_.insert(DISK_VOLUMES_ARRRAY, volumes);
    }
}

void QxSystemProfiler::initBluetooth(const QVariantMap& item) {
    const QVariant title = item.value(key("local_device_title"));
    const QStringList keys{BLUETOOTH_ADDRESS, BLUETOOTH_MFG, BLUETOOTH_AUTHENTICATION, BLUETOOTH_DISCOVERABLE,
                           BLUETOOTH_POWER};
    for (const QString& k : keys) {
        // When the title is not a dictionary, the five fields are stored as empty strings. When it
        // is one, a field it lacks is removed instead, so readers must cope with both an empty and
        // an absent value.
        if (isDictionary(title))
            copy(bluetoothInfo_, k, title.toMap());
        else
            bluetoothInfo_.insert(k, QString());
    }
}

void QxSystemProfiler::initSoftwareInfo(const QVariantMap& item) {
    for (const QString& k : {SOFTWARE_USERNAME, SOFTWARE_OS_VERSION, SOFTWARE_LOCAL_HOST_NAME, SOFTWARE_BOOT_VOLUME})
        copy(softwareInfo_, k, item);
}

void QxSystemProfiler::initDiscInfo(const QVariantMap& item) {
    for (const QString& k :
         {DISC_DEVICE_NAME, DISC_DEVICE_CACHE, DISC_DEVICE_CDWRITE, DISC_DEVICE_DVDWRITE, DISC_DEVICE_STRATEGS})
        copy(discBurningInfo_, k, item);
}

// Reads the parts by position: with four or more items and a dictionary in front, item 0 is the
// battery, item 2 the UPS and item 3 the charger, and item 1 is not used. Otherwise the first item
// is taken as the charger. The list must not be empty, which parseReport ensures, because first()
// requires an element.
void QxSystemProfiler::initPowerDataInfo(const QVariantList& items) {
    QVariant charger;
    if (items.size() >= 4 && isDictionary(items.first())) {
        const QVariantMap battery = items.first().toMap();
        const QVariant charge = battery.value(key("sppower_battery_charge_info"));
        // A missing sub-dictionary leaves its fields untouched, whereas a missing key inside a
        // present one removes the field.
        if (isDictionary(charge))
            copy(powerInfo_, BATTERY_MAXCAPACITY, charge.toMap(), key("sppower_battery_max_capacity"));
        const QVariant health = battery.value(key("sppower_battery_health_info"));
        if (isDictionary(health)) {
            copy(powerInfo_, BATTERY_CYCLECOUNT, health.toMap(), key("sppower_battery_cycle_count"));
            copy(powerInfo_, BATTERY_HEALTH, health.toMap(), key("sppower_battery_health"));
        }
        // This flag sits directly in the battery item, unlike the fields around it, which lie in
        // sub-dictionaries.
        copy(powerInfo_, BATTERY_INSTALLED, battery, key("sppower_battery_installed"));
        const QVariant model = battery.value(key("sppower_battery_model_info"));
        if (isDictionary(model)) {
            const QVariantMap m = model.toMap();
            copy(powerInfo_, BATTERY_SEARILNO, m, key("sppower_battery_serial_number"));
            copy(powerInfo_, BATTERY_MANUFACTURER, m, key("sppower_battery_manufacturer"));
            copy(powerInfo_, BATTERY_NAME, m, key("sppower_battery_device_name"));
            copy(powerInfo_, BATTERY_VERSION, m, key("sppower_battery_firmware_version"));
        }
        if (isDictionary(items.at(2)))
            copy(powerInfo_, UPS_INSTALLED, items.at(2).toMap(), key("sppower_ups_installed"));
        charger = items.at(3);
    } else {
        // Also reached with four or more items when the first is not a dictionary; the check below
        // then returns and nothing is stored.
        charger = items.first();
    }
    // The battery and UPS fields stored above remain when the charger item has another shape.
    if (!isDictionary(charger)) return;
    const QVariantMap c = charger.toMap();
    copy(powerInfo_, AC_CHANGE_ID, c, key("sppower_ac_charger_ID"));
    copy(powerInfo_, AC_CHANGEF_MAILY, c, key("sppower_ac_charger_family"));
    copy(powerInfo_, AC_CHANGE_REVESION, c, key("sppower_ac_charger_revision"));
    copy(powerInfo_, AC_CHANGE_SERIALNO, c, key("sppower_ac_charger_serial_number"));
    copy(powerInfo_, AC_CHANGE_WATTS, c, key("sppower_ac_charger_watts"));
}
