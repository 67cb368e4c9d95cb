/*
 * Builds the property-list report that the Mac's system_profiler prints, from the host's /proc and
 * /sys text and from the shared readings. machineProfile() calls one builder per data type in a
 * fixed order, and a section whose hardware is absent keeps its place with an empty item list.
 * Builders mostly leave out a key when the host gives no value, so a reader of the report must
 * cope with missing keys. systemProfiler() accepts the single argument -xml and prefers a
 * ready-made report file over the generated one.
 */
#include "platform/task/system_profiler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/readings/readings.h"
#include "platform/task/tool_support.h"
#include "platform/values/plist.h"

namespace vb::task {
namespace {

const char* const kTool = "system_profiler";
constexpr qint64 kMaxHostFile = 1 << 20;  // more than any /sys or /proc text read here

// The host's files under `top`, the folder standing for the host's "/".
class Host {
public:
    // cleanPath drops a trailing slash, so that path() can join by plain concatenation: a top of
    // "/tmp/h/" and "/sys/block/" give "/tmp/h/sys/block/". Host paths passed in must therefore
    // start with a slash.
    explicit Host(const QString& top) : top_(QDir::cleanPath(top)) {}

    QString path(const QString& hostPath) const { return top_ == QLatin1String("/") ? hostPath : top_ + hostPath; }
    // A file that cannot be opened gives the same empty result as an empty one, and callers take
    // emptiness to mean "unknown". Text past the size cap is cut off without notice.
    QByteArray bytes(const QString& hostPath) const {
        QFile f(path(hostPath));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.read(kMaxHostFile);
    }
    // Kernel files end their values with a newline; without the trim, comparisons such as the one
    // with "1" would fail.
    QString text(const QString& hostPath) const { return QString::fromUtf8(bytes(hostPath)).trimmed(); }
    bool exists(const QString& hostPath) const { return QFileInfo::exists(path(hostPath)); }
    // Sorted by name, which makes every "first match" below repeatable. The order is textual, so
    // cpu10 comes before cpu2. A missing folder gives an empty list, and the loops over it simply
    // do not run.
    QStringList entries(const QString& hostPath) const {
        return QDir(path(hostPath)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QString top_;
};

// The outer shape shared by all sections. An empty list still yields a section, with "_items"
// present but empty.
QVariantMap dataType(const char* name, const QVariantList& items) {
    return QVariantMap{{QStringLiteral("_dataType"), QString::fromLatin1(name)}, {QStringLiteral("_items"), items}};
}

// An unknown value leaves its key out altogether instead of storing an empty string, so callers
// can pass a reading on without checking it first.
void putText(QVariantMap& map, const char* key, const QString& value) {
    if (!value.isEmpty()) map.insert(QString::fromLatin1(key), value);
}

// "16 GB" as a memory size reads; below one gigabyte "512 MB".
QString memorySizeText(std::uint64_t bytes) {
    // Units are powers of two and the result is rounded to a whole number: 16,500,000,000 bytes
    // are about 15.37 units of 2^30 and read "15 GB".
    const double gigabytes = double(bytes) / double(1ULL << 30);
    if (gigabytes >= 1) return QStringLiteral("%1 GB").arg(std::llround(gigabytes));
    return QStringLiteral("%1 MB").arg(std::llround(double(bytes) / double(1ULL << 20)));
}

// Three significant digits with trailing zeros dropped: 2.60 reads "2.6 GHz" and 2.593906 reads
// "2.59 GHz".
QString gigahertzText(double gigahertz) { return QStringLiteral("%1 GHz").arg(QString::number(gigahertz, 'g', 3)); }

// The value of `label` in the first block of /proc/cpuinfo that has it.
QString cpuinfoValue(const QByteArray& cpuinfo, const char* label) {
    for (const QByteArray& line : cpuinfo.split('\n')) {
        // The kernel pads labels with tabs before the colon, hence the trim before comparing.
        // Splitting at the first colon keeps later colons as part of the value.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == label) return QString::fromUtf8(line.mid(colon + 1)).trimmed();
    }
    return {};
}

// The processor's speed: the nominal one its name gives ("... @ 2.60GHz"), else
// the highest the kernel's frequency driver knows, else the current one.
QString processorSpeed(const Host& host, const QString& brand, const QByteArray& cpuinfo) {
    static const QRegularExpression nominal(QStringLiteral("@\\s*([0-9]+(?:\\.[0-9]+)?)\\s*GHz"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = nominal.match(brand);
    if (m.hasMatch()) return gigahertzText(m.captured(1).toDouble());
    bool ok = false;
    // The driver's figure is in kilohertz, so 3600000 becomes 3.6 GHz. A missing file reads as
    // empty text, which fails to convert and lets the next source be tried.
    const double kilohertz =
        host.text(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).toDouble(&ok);
    if (ok && kilohertz > 0) return gigahertzText(kilohertz / 1e6);
    // This one is in megahertz, so it is divided by a thousand, not a million.
    const double megahertz = cpuinfoValue(cpuinfo, "cpu MHz").toDouble(&ok);
    if (ok && megahertz > 0) return gigahertzText(megahertz / 1e3);
    return {};
}

// Physical cores and packages: the kernel's topology, else /proc/cpuinfo's
// "physical id" and "core id"; zero when neither tells.
std::pair<int, int> coresAndPackages(const Host& host, const QByteArray& cpuinfo) {
    // Sets do the counting: hardware threads of one core share the same package and core id and
    // collapse into one entry. Core ids can repeat from package to package, so the key joins both.
    // Four threads in package 0 with core ids 0, 1, 0, 1 give "0/0" and "0/1", that is two cores
    // and one package.
    QSet<QString> cores;
    QSet<QString> packages;
    static const QRegularExpression cpuName(QStringLiteral("^cpu[0-9]+$"));
    const QString cpus = QStringLiteral("/sys/devices/system/cpu/");
    for (const QString& cpu : host.entries(cpus)) {
        // The folder also holds entries such as cpufreq and cpuidle, which are not processors.
        if (!cpuName.match(cpu).hasMatch()) continue;
        const QString package = host.text(cpus + cpu + QStringLiteral("/topology/physical_package_id"));
        const QString core = host.text(cpus + cpu + QStringLiteral("/topology/core_id"));
        // Both ids are needed to form a key; a processor lacking either is not counted. As the two
        // sets are filled together, the fallback below starts with both empty.
        if (package.isEmpty() || core.isEmpty()) continue;
        packages.insert(package);
        cores.insert(package + QLatin1Char('/') + core);
    }
    if (cores.isEmpty()) {
        QString package;
        // Reads the file as a run of blocks. The last "physical id" seen applies to the "core id"
        // lines after it, so this depends on the package line coming first in a block; a core id
        // met before any package is ignored.
        for (const QByteArray& raw : cpuinfo.split('\n')) {
            const qsizetype colon = raw.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray label = raw.left(colon).trimmed();
            const QString value = QString::fromUtf8(raw.mid(colon + 1)).trimmed();
            if (label == "physical id") {
                package = value;
                packages.insert(value);
            } else if (label == "core id" && !package.isEmpty()) {
                cores.insert(package + QLatin1Char('/') + value);
            }
        }
    }
    return {int(cores.size()), int(packages.size())};
}

// The level-2 cache of the first processor ("512 KB", "2 MB").
QString levelTwoCache(const Host& host) {
    const QString caches = QStringLiteral("/sys/devices/system/cpu/cpu0/cache/");
    for (const QString& index : host.entries(caches)) {
        if (!index.startsWith(QLatin1String("index"))) continue;
        // Cache entries are numbered by index, not by level, so the level file has to be asked.
        // Entries at another level are passed over.
        if (host.text(caches + index + QStringLiteral("/level")) != QLatin1String("2")) continue;
        QString size = host.text(caches + index + QStringLiteral("/size"));
        // The size is expected in kilobytes with a "K" suffix; an entry written otherwise is
        // skipped instead of guessed at.
        if (!size.endsWith(QLatin1Char('K'))) continue;
        size.chop(1);
        bool ok = false;
        const qint64 kilobytes = size.toLongLong(&ok);
        if (!ok || kilobytes <= 0) continue;
        // Whole megabytes are shown as such: "2048K" gives "2 MB", while "1280K" is not a multiple
        // of 1024 and stays "1280 KB".
        if (kilobytes % 1024 == 0) return QStringLiteral("%1 MB").arg(kilobytes / 1024);
        return QStringLiteral("%1 KB").arg(kilobytes);
    }
    return {};
}

// Combines the shared readings (model, serial, processor name, memory) with details read from the
// host's files. The item is reported even when nothing beyond its name is known.
QVariantMap hardwareType(const Host& host, readings::Readings& r) {
    QVariantMap item{{QStringLiteral("_name"), QStringLiteral("hardware_overview")}};
    if (const auto machine = r.machine()) {
        putText(item, "machine_name", machine->model);
        putText(item, "machine_model", machine->model);
        putText(item, "serial_number", machine->serial);
    }
    const QByteArray cpuinfo = host.bytes(QStringLiteral("/proc/cpuinfo"));
    QString brand;
    int logical = 0;
    if (const auto processor = r.processor()) {
        brand = processor->brand;
        logical = int(processor->cores.size());
    }
    putText(item, "cpu_type", brand);
    putText(item, "current_processor_speed", processorSpeed(host, brand, cpuinfo));
    putText(item, "l2_cache", levelTwoCache(host));
    // Physical cores are preferred for the processor count. The number of logical cores from the
    // readings stands in when neither topology nor cpuinfo gives a core.
    const auto [cores, packages] = coresAndPackages(host, cpuinfo);
    if (cores > 0)
        item.insert(QStringLiteral("number_processors"), qint64(cores));
    else if (logical > 0)
        item.insert(QStringLiteral("number_processors"), qint64(logical));
    if (packages > 0) item.insert(QStringLiteral("packages"), qint64(packages));
    if (const auto memory = r.memory()) putText(item, "physical_memory", memorySizeText(memory->total));
    return dataType("SPHardwareDataType", {item});
}

// The readings give a total and no layout of modules, so one module carries the whole amount. It
// sits in an inner "_items" list, one level below the "memory" item.
QVariantMap memoryType(readings::Readings& r) {
    const auto memory = r.memory();
    if (!memory || memory->total == 0) return dataType("SPMemoryDataType", {});
    const QVariantMap module{{QStringLiteral("_name"), QStringLiteral("System memory")},
                             {QStringLiteral("dimm_size"), memorySizeText(memory->total)}};
    const QVariantMap item{{QStringLiteral("_name"), QStringLiteral("memory")},
                           {QStringLiteral("_items"), QVariantList{module}}};
    return dataType("SPMemoryDataType", {item});
}

// Mount point -> file system type, from /proc/mounts.
QHash<QString, QString> fileSystems(const Host& host) {
    QHash<QString, QString> types;
    for (const QByteArray& line : host.bytes(QStringLiteral("/proc/mounts")).split('\n')) {
        // The fields are device, mount point and type, followed by others not needed here.
        // Splitting on blanks works because a blank inside a name is escaped.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3) continue;
        // Blanks and other characters in a mount point are written as \ooo.
        QByteArray point;
        const QByteArray& raw = fields[1];
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // Turns a backslash and three octal digits back into one byte: "My\040Disk" becomes
            // "My Disk", as octal 40 is 32, a blank. The bound makes sure that all three digits
            // exist. Anything that does not parse, or exceeds one byte such as \777 (511), is kept
            // as written.
            if (raw[i] == '\\' && i + 3 < raw.size()) {
                bool ok = false;
                const int code = raw.mid(i + 1, 3).toInt(&ok, 8);
                if (ok && code < 256) {
                    point.append(char(code));
                    // Skips the three digits; the loop's own step then moves past the backslash.
                    i += 3;
                    continue;
                }
            }
            point.append(raw[i]);
        }
        // Decoded only after all escapes are resolved, since a UTF-8 character may be spread over
        // several escaped bytes.
        const QString mountPoint = QString::fromUtf8(point);
        if (!types.contains(mountPoint)) types.insert(mountPoint, QString::fromUtf8(fields[2]));
    }
    return types;
}

// Keeps what follows the last slash, so "/dev/sda1" gives "sda1", the form in which /sys names it.
QString deviceName(const QString& device) { return device.section(QLatin1Char('/'), -1); }

// The volume that holds the system root: the one with the longest mount point
// above it.
std::optional<readings::Volume> rootVolume(const QList<readings::Volume>& volumes) {
    // Links in the system root are resolved first, because the comparison with mount points below
    // is purely textual.
    const QString top = QDir(root::systemRoot().isEmpty() ? QStringLiteral("/") : root::systemRoot()).canonicalPath();
    std::optional<readings::Volume> best;
    for (const readings::Volume& v : volumes) {
        const QString point = QDir::cleanPath(v.path);
        // The added slash stops "/home" from claiming "/homework". A mount at "/" needs its own
        // test, since appending a slash to it would give "//".
        const bool above = point == QLatin1String("/") || top == point || top.startsWith(point + QLatin1Char('/'));
        // With "/" and "/home" mounted, a root at "/home/u/mac" picks "/home". On equal length the
        // earlier volume stays.
        if (above && (!best || point.size() > QDir::cleanPath(best->path).size())) best = v;
    }
    return best;
}

// Lists the fixed disks from /sys/block and hangs the mounted volumes from the readings under the
// disk they lie on. Without disk readings the disks still appear, with empty volume lists.
QVariantMap serialAtaType(const Host& host, readings::Readings& r) {
    const auto disks = r.disks();
    const QList<readings::Volume> volumes = disks ? disks->volumes : QList<readings::Volume>{};
    const QHash<QString, QString> types = fileSystems(host);
    const auto holding = rootVolume(volumes);
    QVariantList devices;
    QVariantList rootDevice;  // the disk holding the system root comes last
    const QString blocks = QStringLiteral("/sys/block/");
    for (const QString& name : host.entries(blocks)) {
        const QString base = blocks + name;
        // Loop and other virtual block devices have no "device" entry. Optical drives, named sr*,
        // are left to discBurningType().
        if (!host.exists(base + QStringLiteral("/device")) || name.startsWith(QLatin1String("sr"))) continue;
        if (host.text(base + QStringLiteral("/removable")) == QLatin1String("1")) continue;
        QVariantMap device;
        const QString model = host.text(base + QStringLiteral("/device/model"));
        device.insert(QStringLiteral("_name"), model.isEmpty() ? name : model);
        device.insert(QStringLiteral("bsd_name"), name);
        bool ok = false;
        const qint64 sectors = host.text(base + QStringLiteral("/size")).toLongLong(&ok);
        // The kernel counts in units of 512 bytes here whatever the disk's own sector size:
        // 1953525168 gives 1000204886016 bytes. The upper bound keeps the multiplication from
        // overflowing.
        if (ok && sectors >= 0 && sectors <= std::numeric_limits<qint64>::max() / 512)
            device.insert(QStringLiteral("size_in_bytes"), sectors * 512);
        if (host.text(base + QStringLiteral("/queue/rotational")) == QLatin1String("0"))
            device.insert(QStringLiteral("spsata_rotational_rate"), QStringLiteral("Solid State"));
        // The serial number sits in one of two places depending on the kind of disk, so the second
        // is tried when the first is empty.
        QString serial = host.text(base + QStringLiteral("/serial"));
        if (serial.isEmpty()) serial = host.text(base + QStringLiteral("/device/serial"));
        putText(device, "device_serial", serial);
        QVariantList deviceVolumes;
        bool holdsRoot = false;
        for (const readings::Volume& v : volumes) {
            const QString part = deviceName(v.device);
            // The kernel shows a partition as a folder inside its disk's folder, as in
            // /sys/block/sda/sda1. A volume belongs here if such a folder exists or if its file
            // system fills the whole disk without partitions.
            if (part.isEmpty() || (part != name && !host.exists(base + QLatin1Char('/') + part))) continue;
            // The byte counts are unsigned 64-bit and the report's integers signed, so larger
            // values are capped at INT64_MAX instead of turning negative.
            QVariantMap volume{
                {QStringLiteral("_name"), v.name},
                {QStringLiteral("mount_point"), v.path},
                {QStringLiteral("bsd_name"), part},
                {QStringLiteral("size_in_bytes"), qint64(std::min<std::uint64_t>(v.totalBytes, INT64_MAX))},
                {QStringLiteral("free_space_in_bytes"), qint64(std::min<std::uint64_t>(v.freeBytes, INT64_MAX))}};
            // Looked up by exact mount point; a volume that /proc/mounts does not list goes
            // without a file system type.
            putText(volume, "file_system", types.value(v.path));
            deviceVolumes.append(volume);
            // Path and device are both compared, because one device can be mounted at several
            // places.
            if (holding && holding->path == v.path && holding->device == v.device) holdsRoot = true;
        }
        device.insert(QStringLiteral("volumes"), deviceVolumes);
        (holdsRoot ? rootDevice : devices).append(device);
    }
    // Must follow the loop: only then is it known which disk goes to the end, as the disks are
    // visited in name order.
    devices += rootDevice;
    if (devices.isEmpty()) return dataType("SPSerialATADataType", {});
    const QVariantMap controller{{QStringLiteral("_name"), QStringLiteral("disks")},
                                 {QStringLiteral("_items"), devices}};
    return dataType("SPSerialATADataType", {controller});
}

// What /proc/sys/dev/cdrom/info says of each drive: label -> value per drive.
QHash<QString, QHash<QString, QString>> cdromInfo(const Host& host) {
    // The kernel's table has one row per property and one column per drive. All rows are collected
    // first, then turned round: names "sr1 sr0" and a row "Can write CD-R: 1 0" give sr1 the value
    // "1" and sr0 the value "0".
    QList<QPair<QString, QStringList>> rows;
    for (const QByteArray& line : host.bytes(QStringLiteral("/proc/sys/dev/cdrom/info")).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        rows.append({QString::fromUtf8(line.left(colon)).trimmed(),
                     QString::fromUtf8(line.mid(colon + 1))
                         .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)});
    }
    QStringList drives;
    for (const auto& row : rows)
        if (row.first == QLatin1String("drive name")) drives = row.second;
    QHash<QString, QHash<QString, QString>> info;
    // Columns are matched by position, and the second bound covers a row with fewer values than
    // there are drives.
    for (const auto& row : rows)
        for (qsizetype i = 0; i < drives.size() && i < row.second.size(); ++i)
            info[drives[i]].insert(row.first, row.second[i]);
    return info;
}

QVariantMap discBurningType(const Host& host) {
    const auto info = cdromInfo(host);
    QVariantList drives;
    const QString blocks = QStringLiteral("/sys/block/");
    for (const QString& name : host.entries(blocks)) {
        if (!name.startsWith(QLatin1String("sr")) || !host.exists(blocks + name + QStringLiteral("/device"))) continue;
        QVariantMap drive;
        // simplified() collapses the padding in the two names and removes the joining blank when
        // one or both are missing, so a nameless drive falls back to its device name.
        const QString title = (host.text(blocks + name + QStringLiteral("/device/vendor")) + QLatin1Char(' ') +
                               host.text(blocks + name + QStringLiteral("/device/model")))
                                  .simplified();
        drive.insert(QStringLiteral("_name"), title.isEmpty() ? name : title);
        const QHash<QString, QString> flags = info.value(name);
        // Joins the texts of the kinds whose flag is "1": both CD flags set give "-R, -RW". A
        // drive absent from the table has no flags, the result is empty and putText() drops the
        // key. The labels must match the kernel's wording exactly.
        auto writes = [&](std::initializer_list<std::pair<const char*, const char*>> kinds) {
            QStringList out;
            for (const auto& [label, text] : kinds)
                if (flags.value(QString::fromLatin1(label)) == QLatin1String("1")) out << QString::fromLatin1(text);
            return out.join(QStringLiteral(", "));
        };
        putText(drive, "device_cdwrite", writes({{"Can write CD-R", "-R"}, {"Can write CD-RW", "-RW"}}));
        putText(drive, "device_dvdwrite", writes({{"Can write DVD-R", "-R"}, {"Can write DVD-RAM", "-RAM"}}));
        drives.append(drive);
    }
    return dataType("SPDiscBurningDataType", drives);
}

QVariantMap bluetoothType(const Host& host) {
    const QString controllers = QStringLiteral("/sys/class/bluetooth/");
    QString controller;
    // Names with a colon, such as "hci0:1", are connections of a controller, not controllers. The
    // first controller by name is the one reported.
    for (const QString& name : host.entries(controllers))
        if (name.startsWith(QLatin1String("hci")) && !name.contains(QLatin1Char(':'))) {
            controller = name;
            break;
        }
    if (controller.isEmpty()) return dataType("SPBluetoothDataType", {});
    QVariantMap local;
    // The report writes the address in lower case with dashes, so "0A:1B" becomes "0a-1b".
    putText(local, "general_address",
            host.text(controllers + controller + QStringLiteral("/address")).toLower().replace(u':', u'-'));
    const QString switches = QStringLiteral("/sys/class/rfkill/");
    // The first Bluetooth switch found decides the power state, which is on when neither the
    // software nor the hardware block is set. With no such switch the key is left out instead of
    // claiming either state.
    for (const QString& name : host.entries(switches)) {
        if (host.text(switches + name + QStringLiteral("/type")) != QLatin1String("bluetooth")) continue;
        const bool on = host.text(switches + name + QStringLiteral("/soft")) == QLatin1String("0") &&
                        host.text(switches + name + QStringLiteral("/hard")) == QLatin1String("0");
        local.insert(QStringLiteral("device_power"), on ? QStringLiteral("attrib_Yes") : QStringLiteral("attrib_No"));
        break;
    }
    // The item's name doubles as the key under which its details are stored.
    const QVariantMap item{{QStringLiteral("_name"), QStringLiteral("local_device_title")},
                           {QStringLiteral("local_device_title"), local}};
    return dataType("SPBluetoothDataType", {item});
}

// The year of manufacture an EDID block carries, 0 when it is no EDID.
int edidYear(const QByteArray& edid) {
    static const QByteArray header = QByteArray::fromHex("00ffffffffffff00");
    // A base block is 128 bytes and opens with a fixed 8-byte header; checking the size first also
    // makes the access to byte 17 valid. That byte counts years from 1990, so 33 means 2023.
    if (edid.size() < 128 || !edid.startsWith(header)) return 0;
    return 1990 + int(quint8(edid[17]));
}

// Reports the first card that names a vendor, together with its connected outputs, and returns at
// once; further cards are not listed.
QVariantMap displaysType(const Host& host) {
    const QString drm = QStringLiteral("/sys/class/drm/");
    // Cards and their outputs share one folder: "card0" is a card, "card0-HDMI-A-1" one of its
    // outputs. The anchored pattern picks the cards alone.
    static const QRegularExpression cardName(QStringLiteral("^card[0-9]+$"));
    const QStringList entries = host.entries(drm);
    for (const QString& card : entries) {
        if (!cardName.match(card).hasMatch()) continue;
        const QString vendor = host.text(drm + card + QStringLiteral("/device/vendor"));
        if (vendor.isEmpty()) continue;
        QVariantMap item{{QStringLiteral("_name"), card}};
        // The entry is a link to the driver's folder, and the last part of its target is the
        // driver's name. If there is no link the name comes out empty and the card's own name is
        // used.
        const QString driver =
            QFileInfo(QFileInfo(host.path(drm + card + QStringLiteral("/device/driver"))).symLinkTarget()).fileName();
        item.insert(QStringLiteral("sppci_model"), driver.isEmpty() ? card : driver);
        item.insert(QStringLiteral("spdisplays_vendor"), vendor);
        bool ok = false;
        const qint64 vram = host.text(drm + card + QStringLiteral("/device/mem_info_vram_total")).toLongLong(&ok);
        // The file gives bytes, and shifting by 20 turns them into megabytes: 8589934592 reads
        // "8192 MB". Drivers without this file simply yield no memory entry.
        if (ok && vram > 0) item.insert(QStringLiteral("spdisplays_vram"), QStringLiteral("%1 MB").arg(vram >> 20));
        QVariantList displays;
        for (const QString& output : entries) {
            // The dash matters: without it "card1" would also collect the outputs of "card10".
            if (!output.startsWith(card + QLatin1Char('-'))) continue;
            const QString folder = drm + output;
            if (host.text(folder + QStringLiteral("/status")) != QLatin1String("connected")) continue;
            QVariantMap display{{QStringLiteral("_name"), output.mid(card.size() + 1)}};
            // Modes come one per line and the first is used, so "1920x1080" is shown as "1920 x
            // 1080". An output without modes gets no resolution.
            const QString mode = host.text(folder + QStringLiteral("/modes")).section(QLatin1Char('\n'), 0, 0);
            const qsizetype x = mode.indexOf(QLatin1Char('x'));
            if (x > 0)
                display.insert(QStringLiteral("spdisplays_resolution"),
                               mode.left(x) + QStringLiteral(" x ") + mode.mid(x + 1));
            if (const int year = edidYear(host.bytes(folder + QStringLiteral("/edid"))))
                display.insert(QStringLiteral("_spdisplays_display-year"), QString::number(year));
            displays.append(display);
        }
        item.insert(QStringLiteral("spdisplays_ndrvs"), displays);
        return dataType("SPDisplaysDataType", {item});
    }
    return dataType("SPDisplaysDataType", {});
}

QVariantMap softwareType(readings::Readings& r) {
    QVariantMap item{{QStringLiteral("_name"), QStringLiteral("os_overview")}};
    // Looked up under the system root, not through Host, so the version is that of the Mac system
    // in use and not the host's.
    const Dict version =
        readPlistDict(root::hostPath(QStringLiteral("/System/Library/CoreServices/SystemVersion.plist")));
    const QString product = version.value(QStringLiteral("ProductName")).toString();
    const QString number = version.value(QStringLiteral("ProductVersion")).toString();
    const QString build = version.value(QStringLiteral("ProductBuildVersion")).toString();
    // Name and number are both required, the build is optional: "Mac OS X", "10.6.8" and "10K549"
    // give "Mac OS X 10.6.8 (10K549)".
    if (!product.isEmpty() && !number.isEmpty())
        item.insert(
            QStringLiteral("os_version"),
            product + QLatin1Char(' ') + number + (build.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(build)));
    putText(item, "user_name", root::loginName());
    putText(item, "local_host_name", QSysInfo::machineHostName());
    if (const auto disks = r.disks())
        if (const auto volume = rootVolume(disks->volumes)) putText(item, "boot_volume", volume->name);
    return dataType("SPSoftwareDataType", {item});
}

// The power section writes its flags as these words, not as property-list booleans.
QString flagText(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

// Without a battery the whole section is empty, including the charger entry, whose state comes
// from the battery reading.
QVariantMap powerType(readings::Readings& r) {
    const auto battery = r.battery();
    if (!battery) return dataType("SPPowerDataType", {});
    QVariantMap charge{{QStringLiteral("sppower_battery_is_charging"), flagText(battery->charging)}};
    // A negative number stands for "not known" and is left out, here and for the cycle count; zero
    // is a real value and is kept.
    if (battery->maxCapacity >= 0)
        charge.insert(QStringLiteral("sppower_battery_max_capacity"), qint64(battery->maxCapacity));
    QVariantMap health;
    if (battery->cycleCount >= 0)
        health.insert(QStringLiteral("sppower_battery_cycle_count"), qint64(battery->cycleCount));
    QVariantMap model;
    putText(model, "sppower_battery_serial_number", battery->serial);
    const QVariantMap batteryItem{{QStringLiteral("_name"), QStringLiteral("spbattery_information")},
                                  {QStringLiteral("sppower_battery_installed"), QStringLiteral("TRUE")},
                                  {QStringLiteral("sppower_battery_charge_info"), charge},
                                  {QStringLiteral("sppower_battery_health_info"), health},
                                  {QStringLiteral("sppower_battery_model_info"), model}};
    // These settings and the UPS entry below carry nothing but their names.
    const QVariantMap settings{{QStringLiteral("_name"), QStringLiteral("sppower_information")}};
    const QVariantMap ups{{QStringLiteral("_name"), QStringLiteral("sppower_ups_information")}};
    const QVariantMap charger{{QStringLiteral("_name"), QStringLiteral("sppower_ac_charger_information")},
                              {QStringLiteral("sppower_battery_charger_connected"), flagText(battery->externalPower)},
                              {QStringLiteral("sppower_battery_is_charging"), flagText(battery->charging)}};
    return dataType("SPPowerDataType", {batteryItem, settings, ups, charger});
}

}  // namespace

// `hostTop` redirects just the reads made through Host. The shared readings and the system root
// are not affected by it, so a profile made from another folder still mixes in their values.
QVariantList machineProfile(const QString& hostTop) {
    const Host host(hostTop);
    readings::Readings& r = readings::shared();
    return {hardwareType(host, r), memoryType(r),      serialAtaType(host, r), discBurningType(host),
            bluetoothType(host),   displaysType(host), softwareType(r),        powerType(r)};
}

Outcome systemProfiler(const Request& request) {
    // The whole argument list is compared, so a further argument or a data type name gets the
    // usage answer.
    if (request.arguments != QStringList{QStringLiteral("-xml")}) return detail::usage(kTool);
    Outcome outcome;
    // A report file that is present goes out byte for byte, without being parsed, and the host is
    // then not examined at all.
    if (const auto report = detail::readableFile(QString::fromLatin1(kSystemProfilerReport))) {
        QFile f(*report);
        if (!f.open(QIODevice::ReadOnly)) return detail::fail(kTool, QStringLiteral("cannot read the report"));
        outcome.output = f.readAll();
        return outcome;
    }
    QString error;
    outcome.output = writePlist(machineProfile(), PlistFormat::Xml, vb::kOwnPlistBound, &error);
    // Empty output is the sign that writing failed, and `error` then holds the reason.
    if (outcome.output.isEmpty()) return detail::fail(kTool, error);
    return outcome;
}

}  // namespace vb::task
