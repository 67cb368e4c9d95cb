/*
 * Turns the system profiler's dictionaries into groups of labelled, aligned text lines, one group
 * per kind of hardware, stored by key. A fill creates the profiler and an empty result, loads the
 * profile, then runs one fill method per group; each measures its labels for a common column width
 * and formats its fields through profilerInfo. An unexpected value type throws, and buildGroup
 * catches it, so one bad group is logged and left out while the others are still filled. Callers
 * must run initSytemDataInfo before systemDataWithDict can return a group.
 */
#include "QxSystem/QxFillSystemData.h"

#include <QFontMetricsF>
#include <QImageReader>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/readings/readings.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

// Keys under which the groups are stored, and which systemDataWithDict takes.
const QString MACHINE_MODEL_INFO = QStringLiteral("MACHINE_MODEL_INFO");
const QString MACHINE_CPU_INFO = QStringLiteral("MACHINE_CPU_INFO");
const QString MACHINE_MEMORY_INFO = QStringLiteral("MACHINE_MEMORY_INFO");
const QString MACHINE_DISK_INFO = QStringLiteral("MACHINE_DISK_INFO");
const QString MACHINE_CDROOM_INFO = QStringLiteral("MACHINE_CDROOM_INFO");
const QString MACHINE_BLUETOOTH_INFO = QStringLiteral("MACHINE_BLUETOOTH_INFO");
const QString MACHINE_DISPLAY_INFO = QStringLiteral("MACHINE_DISPLAY_INFO");
const QString MACHINE_POWER_INFO = QStringLiteral("MACHINE_POWER_INFO");

namespace {

// The string table for the numbered labels as well as for Yes and No.
const QString kTable = QStringLiteral("Localizable_System");

// A value the profile cannot show; its group is left out.
class QxSystemException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the building of the current group: the exception passes through the formatting methods up
// to buildGroup, which logs this message.
[[noreturn]] void raise(const QString& field, const QVariant& value) {
    throw QxSystemException(QStringLiteral("the value of \"%1\" is a %2, not a text or number")
                                .arg(field, QString::fromLatin1(value.typeName()))
                                .toStdString());
}

// Disk makers told apart by the model in the header line: example data of our
// own, first match wins.
struct MakerSuffix {
    const char* model;
    const char* suffix;
};
// The search stops at the first model found, so an entry whose model text contains another's must
// come before it.
const MakerSuffix kDiskMakers[] = {
    {"EXAMPLE SSD AA", " (Maker A)"},
    {"EXAMPLE SSD BB", " (Maker B)"},
};

// The size of a memory module in gigabytes: the number a text begins with, in
// its unit ("512 MB" is half a gigabyte; no unit counts gigabytes), or a
// number as it stands.
double moduleGigabytes(const QVariant& size) {
    // A module without a size adds nothing to the total, whereas a size of a wrong type drops the
    // whole memory group.
    if (!size.isValid()) return 0;
    if (vb::isPlistNumber(size)) return vb::read::real(size);
    if (!vb::read::isString(size)) raise(DIMM_SIZE, size);
    const QString text = size.toString().trimmed();
    qsizetype end = 0;
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.')) ++end;
    bool ok = false;
    const double number = text.left(end).toDouble(&ok);
    // Text that does not begin with a number, or has a malformed one such as "1.2.3", counts as 0.
    if (!ok) return 0;
    // Upper case and a prefix match let "mb" or "MBytes" count as MB. 512 MB gives 512 / 1024 =
    // 0.5.
    const QString unit = text.mid(end).trimmed().toUpper();
    if (unit.startsWith(QLatin1String("KB"))) return number / (1024.0 * 1024.0);
    if (unit.startsWith(QLatin1String("MB"))) return number / 1024.0;
    if (unit.startsWith(QLatin1String("TB"))) return number * 1024.0;
    return number;
}

// The single-precision value of a byte count given as a number or a text.
float floatValue(const QString& field, const QVariant& value) {
    if (vb::isPlistNumber(value)) return float(vb::read::real(value));
    if (!vb::read::isString(value)) raise(field, value);
    bool ok = false;
    const QString text = value.toString().trimmed();
    qsizetype end = 0;
    // Signs and exponents are taken too, unlike in moduleGigabytes, so "5e11 bytes" reads as 5e11.
    // Text without a leading number gives 0.
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.' || text[end] == u'-' || text[end] == u'+' ||
                                 text[end] == u'e' || text[end] == u'E'))
        ++end;
    const float f = text.left(end).toFloat(&ok);
    return ok ? f : 0.0f;
}

// Converting a double outside int's range is undefined in C++, so such values are pinned to the
// limits and NaN becomes 0. Other values lose their fraction toward zero: -2.7 gives -2.
int truncatedInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(value);
}

// Gives a null image when the resource has no path or cannot be read; the group is then built
// without a picture.
QImage groupImage(const char* name) {
    const QString path = vb::imageResourcePath(vb::mainBundleIdentifier(), QString::fromLatin1(name));
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    reader.setScaledSize(QSize(16, 16));
    return reader.read();
}

}  // namespace

// The default measurer. Column alignment depends on these widths, so the lines align only where
// they are shown in a font of the same metrics. The style hint asks for another sans serif face if
// the named one is not installed.
QxFontMeasurer::QxFontMeasurer() : font_(QStringLiteral("Liberation Sans")) {
    font_.setPixelSize(12);
    font_.setStyleHint(QFont::SansSerif);
    font_.setHintingPreference(QFont::PreferNoHinting);
}

double QxFontMeasurer::widthOfString(const QString& text) const { return QFontMetricsF(font_).horizontalAdvance(text); }

// A null measurer is replaced by the font-based one, so measure always has an object to ask. The
// images are loaded once here and reused by every fill.
QxFillSystemData::QxFillSystemData(std::shared_ptr<const QxTextMeasurer> measurer)
    : measurer_(measurer ? std::move(measurer) : std::make_shared<QxFontMeasurer>()),
      systemImage_(groupImage("system")),
      processorImage_(groupImage("processor")),
      memoeryImage_(groupImage("memoery")),
      diskImage_(groupImage("disk_silver_apple")),
      cdromImage_(groupImage("drive_cdrom")),
      bluetoothImage_(groupImage("bluetooth")),
      displayImage_(groupImage("display")),
      batteryImage_(groupImage("battery")),
      totalImage_(groupImage("overview")) {}

void QxFillSystemData::initSytemDataInfo() {
    // The presence of the result marks the fill as done, even if some groups were left out, so
    // later calls do not load the profile again.
    if (!resultDict_) fillDataToSystemData();
}

std::shared_ptr<QxSystemData> QxFillSystemData::systemDataWithDict(const QString& key) const {
    // Null means either that nothing was filled yet or that the group was left out; callers need
    // to check for it.
    return resultDict_ ? resultDict_->value(key) : nullptr;
}

bool QxFillSystemData::checkBatteryExist() const { return vb::readings::shared().battery().ok(); }

void QxFillSystemData::fillDataToSystemData() {
    systemProfiler_ = std::make_unique<QxSystemProfiler>();
    // Created before the fill methods run, since buildGroup inserts into it. On a repeated fill
    // this also discards the earlier groups.
    resultDict_.emplace();
    // The fill methods read the profiler's dictionaries, so the profile has to be loaded before
    // the first of them.
    systemProfiler_->initSystemProfilerInfo();
    fillSystemInfo();
    fillCpuInfo();
    fillMemeroyInfo();
    fillDiskInfo();
    // Without disc burning data the group is not built at all, so its key stays absent rather than
    // holding empty lines.
    if (!systemProfiler_->discBurningInfo().isEmpty()) fillDeviceInfo();
    fillBluethInfo();
    fillDisplayInfo();
    if (checkBatteryExist()) fillPowerInfo();
}

QString QxFillSystemData::label(int number) const {
    return vb::mainResourceBundle().localizedString(QStringLiteral("Hardware-1-%1").arg(number), QString(), kTable);
}

std::int32_t QxFillSystemData::columnWidth(std::initializer_list<int> labels) const {
    std::int32_t width = 0;
    // Truncated to whole units, the same way splitStringBySpace measures a label before comparing
    // it with this width.
    for (int number : labels) width = std::max(width, truncatedInt(measure(label(number))));
    return width;
}

// Joins a label and a value so that values start at one column for all labels measured into
// `length`. If each character is 6 wide and length is 60, a label 30 wide gets " : " and six
// blanks, one 48 wide gets three, and one 60 wide takes the other branch; all three values start
// at 84. Length 0 means no alignment, as used for headers. The result is empty only when str2 is.
std::optional<QString> QxFillSystemData::splitStringBySpace(const QString& str1, const std::optional<QString>& str2,
                                                            std::int32_t length) const {
    if (!str2) return std::nullopt;
    QString line = str1;
    if (truncatedInt(measure(str1)) < length) {
        line += QStringLiteral(" : ");
        // Blanks are added until the line is wider than this, so the padded lines end one blank
        // past the widest label plus separator, where the four-character separator of the other
        // branch ends too.
        const double target = double(length) + measure(QStringLiteral(" : "));
        // Bounded so that a measurer that gives blanks no width cannot hold
        // the build up.
        for (int blanks = 0; double(truncatedInt(measure(line))) <= target && blanks < 4096; ++blanks)
            line += QLatin1Char(' ');
    } else {
        line += QStringLiteral(" :  ");
    }
    return line + *str2;
}

// Formats one field as label and value. A missing dictionary or field leaves the value blank but
// keeps the label, so the line still appears. The fields with their own format are tested by name
// before the general types; otherwise a disk size held as a number would print as a raw byte
// count.
QString QxFillSystemData::profilerInfo(const QString& field, const QString& name, const QVariantMap* dic,
                                       std::int32_t length) const {
    QString text;
    const QVariant value = dic ? dic->value(field) : QVariant();
    if (value.isValid()) {
        if (field == DISK_TOTAL_SIZE) {
            // Decimal gigabytes with the fraction cut: 500107862016 bytes gives "500GB".
            text = QStringLiteral("%1GB").arg(truncatedInt(double(floatValue(field, value) / 1000000000.0f)));
        } else if (field == BLUETOOTH_AUTHENTICATION || field == BLUETOOTH_DISCOVERABLE || field == BLUETOOTH_POWER) {
            // Only the exact text "attrib_No" reads as No; any other valid value reads as Yes.
            const bool no = vb::read::isString(value) && value.toString() == QLatin1String("attrib_No");
            text = vb::mainResourceBundle().localizedString(no ? QStringLiteral("No") : QStringLiteral("Yes"),
                                                            QString(), kTable);
        } else if (vb::isPlistNumber(value)) {
            text = QString::number(truncatedInt(vb::read::real(value)));
        } else if (vb::read::isFlag(value)) {
            text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        } else if (vb::read::isString(value)) {
            text = value.toString();
        } else {
            // Arrays, dictionaries and other types have no one-line form, so the group is given
            // up.
            raise(field, value);
        }
    }
    while (text.startsWith(QLatin1Char(' '))) text.remove(0, 1);
    // The dereference relies on text being passed as a present value, even when it is an empty
    // string.
    return *splitStringBySpace(name, text, length);
}

// Runs one group's builder and stores the result only once it has returned, so a group that fails
// halfway is never visible. Exceptions derived from std::exception are logged and end here, which
// lets fillDataToSystemData go on with the next group.
template <typename Build>
void QxFillSystemData::buildGroup(const QString& key, Build build) {
    try {
        std::shared_ptr<QxSystemData> group = build();
        resultDict_->insert(key, std::move(group));
    } catch (const std::exception& e) {
        vb::log("system Exception %s", e.what());
    }
}

// Builds a group whose lines all come from one dictionary, in the order listed. Each entry pairs a
// field with the number of its label, and `width` should cover all those labels so that the values
// align.
std::shared_ptr<QxSystemData> QxFillSystemData::detailedGroup(const QString& header, const QImage& image,
                                                              const QVariantMap& dic, std::int32_t width,
                                                              std::initializer_list<DetailLine> lines) const {
    auto group = std::make_shared<QxSystemData>(header, image);
    for (const DetailLine& line : lines) group->addObject(profilerInfo(*line.field, label(line.label), &dic, width));
    return group;
}

void QxFillSystemData::fillSystemInfo() {
    buildGroup(MACHINE_MODEL_INFO, [&] {
        const QVariantMap& system = systemProfiler_->systemInfo();
        const QVariantMap& software = systemProfiler_->softwareInfo();
        // Covers the labels of both dictionaries, so the hardware and software lines share one
        // value column.
        const std::int32_t w = columnWidth({3, 4, 5, 6, 7, 8});
        auto group = detailedGroup(profilerInfo(MACHINE_MODEL, label(4), &system, 0), systemImage_, system, w,
                                   {{&MACHINE_NAME, 3}});
        // These come from the software dictionary, so they are added here rather than through
        // detailedGroup, which reads a single one.
        for (const DetailLine& line : {DetailLine{&SOFTWARE_USERNAME, 5}, DetailLine{&SOFTWARE_OS_VERSION, 6},
                                       DetailLine{&SOFTWARE_LOCAL_HOST_NAME, 7}, DetailLine{&SOFTWARE_BOOT_VOLUME, 8}})
            group->addObject(profilerInfo(*line.field, label(line.label), &software, w));
        return group;
    });
}

void QxFillSystemData::fillCpuInfo() {
    buildGroup(MACHINE_CPU_INFO, [&] {
        const QVariantMap& cpu = systemProfiler_->cpuInfo();
        return detailedGroup(profilerInfo(CPU_CPU_TYPE, label(9), &cpu, 0), processorImage_, cpu,
                             columnWidth({9, 10, 11, 12, 13}),
                             {{&CPU_CURRENT_PROCESSOR_SPEED, 10},
                              {&CPU_L2_CACHE, 11},
                              {&CPU_NUMBER_PROCESSORS, 12},
                              {&CPU_PACKAGES, 13}});
    });
}

void QxFillSystemData::fillMemeroyInfo() {
    buildGroup(MACHINE_MEMORY_INFO, [&] {
        const std::int32_t w = columnWidth({15, 52, 16, 17, 18});
        QStringList lines;
        double gigabytes = 0;
        // A missing array is accepted and gives a group with the header "0GB" and no lines; a
        // value that is not an array drops the group.
        const QVariant modules = systemProfiler_->dimmInfo().value(DIMM_ARRAY);
        if (modules.isValid() && !vb::read::isArray(modules)) raise(DIMM_ARRAY, modules);
        const QVariantList entries = modules.toList();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // One malformed module drops the whole group, so a total that misses a module is not
            // shown.
            if (!vb::read::isDictionary(entries[i])) raise(DIMM_ARRAY, entries[i]);
            const QVariantMap entry = entries[i].toMap();
            // Each module gives five lines, in this order.
            lines << profilerInfo(DIMM_NAME, label(15), &entry, w) << profilerInfo(DIMM_SIZE, label(52), &entry, w)
                  << profilerInfo(DIMM_SPEED, label(16), &entry, w) << profilerInfo(DIMM_STATUS, label(17), &entry, w)
                  << profilerInfo(DIMM_TYPE, label(18), &entry, w);
            gigabytes += moduleGigabytes(entry.value(DIMM_SIZE));
            // An empty line separates modules and is not added after the last.
            if (i + 1 < entries.size()) lines << QString();
        }
        // The sum is rounded down only at the end: two modules of 512 MB show as 1GB, and one of
        // 512 MB with one of 1 GB also shows as 1GB.
        const QString total = QStringLiteral("%1GB").arg(truncatedInt(std::floor(gigabytes)));
        auto group = std::make_shared<QxSystemData>(*splitStringBySpace(label(14), total, 0), memoeryImage_);
        group->addObjectFromArray(lines);
        return group;
    });
}

void QxFillSystemData::fillDiskInfo() {
    buildGroup(MACHINE_DISK_INFO, [&] {
        const QVariantMap& disk = systemProfiler_->diskInfo();
        QString header = profilerInfo(DISK_NAME, label(19), &disk, 0);
        // Searches the finished header, label included, and adds the suffix after the model text.
        for (const MakerSuffix& maker : kDiskMakers)
            if (header.contains(QLatin1String(maker.model))) {
                header += QLatin1String(maker.suffix);
                break;
            }
        return detailedGroup(
            header, diskImage_, disk, columnWidth({19, 20, 21, 22, 23}),
            {{&DISK_SERIAL, 20}, {&DISK_BSD_NAME, 21}, {&DISK_SPSATA_RATE, 22}, {&DISK_TOTAL_SIZE, 23}});
    });
}

void QxFillSystemData::fillDeviceInfo() {
    buildGroup(MACHINE_CDROOM_INFO, [&] {
        const QVariantMap& disc = systemProfiler_->discBurningInfo();
        // The header takes its label at width 0, so it is not padded to the column of the lines
        // below.
        return detailedGroup(profilerInfo(DISC_DEVICE_NAME, label(44), &disc, 0), cdromImage_, disc,
                             columnWidth({44, 45, 46, 47, 48}),
                             {{&DISC_DEVICE_CACHE, 45},
                              {&DISC_DEVICE_CDWRITE, 46},
                              {&DISC_DEVICE_DVDWRITE, 47},
                              {&DISC_DEVICE_STRATEGS, 48}});
    });
}

void QxFillSystemData::fillBluethInfo() {
    buildGroup(MACHINE_BLUETOOTH_INFO, [&] {
        const QVariantMap& bluetooth = systemProfiler_->bluetoothInfo();
        return detailedGroup(profilerInfo(BLUETOOTH_ADDRESS, label(24), &bluetooth, 0), bluetoothImage_, bluetooth,
                             columnWidth({24, 25, 26, 27, 28}),
                             {{&BLUETOOTH_MFG, 25},
                              {&BLUETOOTH_AUTHENTICATION, 26},
                              {&BLUETOOTH_DISCOVERABLE, 27},
                              {&BLUETOOTH_POWER, 28}});
    });
}

void QxFillSystemData::fillDisplayInfo() {
    buildGroup(MACHINE_DISPLAY_INFO, [&] {
        const QVariantMap& display = systemProfiler_->displayInfo();
        const std::int32_t w = columnWidth({29, 30, 31, 32, 33, 34});
        auto group = detailedGroup(profilerInfo(DISPLAY_SPPCI_MODEL, label(29), &display, 0), displayImage_, display, w,
                                   {{&DISPLAY_DISPLAY_VRAM, 30}, {&DISPLAY_DISPLAY_VENDOR, 31}});
        // A line of one blank sets the graphics card's lines apart from those of the displays; it
        // is added even when no display follows.
        group->addObject(QStringLiteral(" "));
        const QVariant displays = display.value(DISPLAY_DISPLAY_ARRAY);
        if (displays.isValid() && !vb::read::isArray(displays)) raise(DISPLAY_DISPLAY_ARRAY, displays);
        for (const QVariant& e : displays.toList()) {
            if (!vb::read::isDictionary(e)) raise(DISPLAY_DISPLAY_ARRAY, e);
            const QVariantMap entry = e.toMap();
            // Fields a display does not have are skipped, unlike elsewhere, where profilerInfo
            // would print the label with a blank value. Each display therefore adds between zero
            // and three lines.
            for (const DetailLine& line :
                 {DetailLine{&DISPLAY_DISPLAY_YEAR, 32}, DetailLine{&DISPLAY_DISPLAY_RESOLUTION, 33},
                  DetailLine{&DISPLAY_DISPLAY_DEPATH, 34}})
                if (entry.contains(*line.field))
                    group->addObject(profilerInfo(*line.field, label(line.label), &entry, w));
        }
        return group;
    });
}

void QxFillSystemData::fillPowerInfo() {
    buildGroup(MACHINE_POWER_INFO, [&] {
        const QVariantMap& power = systemProfiler_->powerInfo();
        return detailedGroup(profilerInfo(BATTERY_HEALTH, label(35), &power, 0), batteryImage_, power,
                             columnWidth({35, 36, 37, 38, 39, 40, 41}),
                             {{&BATTERY_MAXCAPACITY, 36},
                              {&BATTERY_CYCLECOUNT, 37},
                              {&BATTERY_SEARILNO, 38},
                              {&BATTERY_MANUFACTURER, 40},
                              {&BATTERY_NAME, 39},
                              {&BATTERY_VERSION, 41}});
    });
}
