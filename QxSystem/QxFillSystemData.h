#pragma once
// The system profile's display groups: runs the profiler once and turns its
// dictionaries into up to eight groups, one per hardware area, each a header
// line ("label :  value") with an icon and the area's detail lines, whose
// labels are padded with blanks so that the values of a group line up.
//
//   QxFillSystemData fill;
//   fill.initSytemDataInfo();                          // blocks: call off the main thread
//   if (auto cpu = fill.systemDataWithDict(MACHINE_CPU_INFO)) show(cpu->displayName());
//
// Labels are the "Hardware-1-<n>" texts of the main bundle's table
// "Localizable_System"; icons are the main bundle's images, 16 x 16. Labels
// are measured in Liberation Sans (Helvetica's metrics) at 12 points through a
// QxTextMeasurer, which tests replace. A group whose building meets a value of
// an unexpected kind is logged as "system Exception <reason>" and left out;
// the others stand.

#include "qxsystem_export.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

#include "QxSystem/QxSystemData.h"
#include "QxSystem/QxSystemProfiler.h"

// The group keys; each constant's value is its own name.
QXSYSTEM_EXPORT extern const QString MACHINE_MODEL_INFO;
QXSYSTEM_EXPORT extern const QString MACHINE_CPU_INFO;
QXSYSTEM_EXPORT extern const QString MACHINE_MEMORY_INFO;
QXSYSTEM_EXPORT extern const QString MACHINE_DISK_INFO;
QXSYSTEM_EXPORT extern const QString MACHINE_CDROOM_INFO;
QXSYSTEM_EXPORT extern const QString MACHINE_BLUETOOTH_INFO;
QXSYSTEM_EXPORT extern const QString MACHINE_DISPLAY_INFO;
QXSYSTEM_EXPORT extern const QString MACHINE_POWER_INFO;

// Widths of texts as the profile lays them out.
class QXSYSTEM_EXPORT QxTextMeasurer {
public:
    virtual ~QxTextMeasurer() = default;
    virtual double widthOfString(const QString& text) const = 0;
};

// Liberation Sans at 12 points (one point per pixel). Needs the application
// object of Qt Gui.
class QXSYSTEM_EXPORT QxFontMeasurer : public QxTextMeasurer {
public:
    QxFontMeasurer();
    double widthOfString(const QString& text) const override;

private:
    QFont font_;
};

class QXSYSTEM_EXPORT QxFillSystemData {
public:
    // Without a measurer, QxFontMeasurer.
    explicit QxFillSystemData(std::shared_ptr<const QxTextMeasurer> measurer = nullptr);

    // Builds the groups once (fillDataToSystemData); later calls do nothing.
    void initSytemDataInfo();
    // The group of a key; null when it was not built or nothing was built yet.
    std::shared_ptr<QxSystemData> systemDataWithDict(const QString& key) const;
    // True when the machine has a power source (the readings' battery).
    bool checkBatteryExist() const;

    // Builds every group afresh: a new profiler that runs the tool again.
    void fillDataToSystemData();
    void fillSystemInfo();
    void fillCpuInfo();
    void fillMemeroyInfo();
    void fillDiskInfo();
    void fillDeviceInfo();
    void fillBluethInfo();
    void fillDisplayInfo();
    void fillPowerInfo();

    // One detail line: the label padded to `length`, then the field's value
    // text (see the .cpp). Raises QxSystemException for a value of a kind it
    // cannot show.
    QString profilerInfo(const QString& field, const QString& name, const QVariantMap* dic, std::int32_t length) const;
    // The aligned line; nothing when the value is nothing.
    std::optional<QString> splitStringBySpace(const QString& str1, const std::optional<QString>& str2,
                                              std::int32_t length) const;

    // The profiler of the latest build (null before the first).
    const QxSystemProfiler* systemProfiler() const { return systemProfiler_.get(); }
    // The main bundle's image of a group ("system", "processor", ...).
    const QImage& systemImage() const { return systemImage_; }
    const QImage& totalImage() const { return totalImage_; }

private:
    QString label(int number) const;
    std::int32_t columnWidth(std::initializer_list<int> labels) const;
    double measure(const QString& text) const { return measurer_->widthOfString(text); }
    template <typename Build>
    void buildGroup(const QString& key, Build build);
    // A detail line: a field of the group's dictionary and its label number.
    struct DetailLine {
        const QString* field;
        int label;
    };
    std::shared_ptr<QxSystemData> detailedGroup(const QString& header, const QImage& image, const QVariantMap& dic,
                                                std::int32_t width, std::initializer_list<DetailLine> lines) const;

    std::shared_ptr<const QxTextMeasurer> measurer_;
    QImage systemImage_, processorImage_, memoeryImage_, diskImage_, cdromImage_, bluetoothImage_, displayImage_,
        batteryImage_, totalImage_;
    std::unique_ptr<QxSystemProfiler> systemProfiler_;
    std::optional<QHash<QString, std::shared_ptr<QxSystemData>>> resultDict_;
};
