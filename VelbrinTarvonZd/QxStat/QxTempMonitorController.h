#pragma once
// QxTempMonitorController: the temperatures and fans monitor page of the
// statistics page (page 2). For every temperature reading
// ("kTempInfoNotifiaction", user information "object": the reading) it shows
// the processor, graphics, disk and battery temperatures as coloured columns
// and texts in the chosen unit, a warning line naming the last sensor (in the
// order processor, battery, graphics, disk) at or above the warning threshold,
// and one gauge per fan ("fanArray"), made once per "fanId" and never
// removed. While fan control is on ("fanSwitch") each gauge offers the fan's
// minimum speed, which goes to the monitor; the link under the gauges
// switches fan control.
//
// A sensor whose key the reading lacks shows "--", no bar, and takes no part
// in the warning; without a battery the battery value is 0 and its column
// hidden. A disk value of 0 keeps the disk value on show; above 120 it is 0.
//
// It follows, on the centre it is given, from its creation:
//  "SensorToWarningNotification" ("object": whole degrees in the unit on
//  show; 0 reads as 90) — the warning threshold;
//  "OpenToWarningeNotification" ("object": a boolean) — every warning flag
//  (processor, battery, graphics, disk and the general one), kept as state;
//  "TempChangedNotification" ("object": a boolean, true for Celsius) — the
//  unit, used from the next reading.
//
// Main thread only; readings from another thread are handed over without
// waiting.

#include <QMap>
#include <QPointer>
#include <functional>

#include "VelbrinTarvonZd/QxStat/QxFanView.h"
#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

class QLabel;
class QxTempColumnChartView;
class QxFillImageView;
namespace vb {
class NotificationCenter;
namespace cells {
class Button;
}
}  // namespace vb

class QxTempMonitorController : public QxStatMonitorViewController, public QxFanViewDelegate {
    Q_OBJECT
public:
    static constexpr double kDefaultWarning = 90;

    // `center`: the default centre unless given.
    explicit QxTempMonitorController(vb::NotificationCenter* center = nullptr, QObject* parent = nullptr);
    explicit QxTempMonitorController(vb::NotificationCenter& center) : QxTempMonitorController(&center) {}
    ~QxTempMonitorController() override;

    // Asks whether the machine has a battery when the view loads
    // (QxStatInfoHelp::checkBatteryExist unless set).
    void setBatteryQuery(std::function<bool()> hasBattery) { hasBattery_ = std::move(hasBattery); }
    // Where the fan commands go (the statistics client's unless set).
    void setFanCommands(std::function<void(float speed, int index)> setMinSpeed, std::function<void(bool on)> control);
    // The usage report of an accepted minimum (QxUserSystemClient unless set).
    void setUserActionSender(std::function<void()> send) { sendUserAction_ = std::move(send); }

    void awakeFromNib() override;

    // The reading, on the main thread.
    void retrieveTempInfor(const QVariantMap& reading);
    void updateFan(const QVariantMap& reading);
    void refreshFanControlSwitch();
    void fanControlSwitchClick();
    // QxFanViewDelegate: refuses values outside the fan's range (and every
    // value of a range whose maximum is not above its minimum); the top of the
    // range goes out 2 lower.
    bool minValueChanged(QxFanView* fanView, double minValue) override;
    // Places the pointer under the middle gauge's minimum field.
    void viewFrameChanged();

    // The shown value of a Celsius temperature in the unit (Fahrenheit:
    // t × 1.8 + 32 in single precision, truncated).
    static int shownValue(int celsius, bool celsiusUnit);

    double warningValues() const { return warningValues_; }
    qint64 warningThreshold() const { return qint64(warningValues_); }
    bool isCelsius() const { return isCelsius_; }
    bool celsius() const { return isCelsius_; }
    bool isExistBattery() const { return isExistBattery_; }
    bool cpuWarning() const { return cpuWarning_; }
    bool batteryWarning() const { return batteryWarning_; }
    bool graphicsWarning() const { return graphicsWarning_; }
    bool diskWarning() const { return diskWarning_; }
    bool warning() const { return warning_; }

    QxTempColumnChartView* tempView() const { return tempView_; }
    QLabel* cpuField() const { return cpuField_; }
    QLabel* gpuField() const { return gpuField_; }
    QLabel* diskField() const { return diskField_; }
    QLabel* warningText() const { return warningText_; }
    QxFitView* fitView() const { return fitView_; }
    QLabel* adjustFanImageView() const { return adjustFanImageView_; }
    vb::cells::Button* fanControlButton() const { return fanControlButton_; }
    QxFanView* fanView(const QString& fanId) const { return fanViewDic_.value(fanId); }
    int fanCount() const { return int(fanViewDic_.size()); }

protected:
    void buildView(vb::ui::View* view) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTextField(QLabel* field, const QString& text);
    void setTextField(QLabel* field, const QColor& color);

    vb::NotificationCenter& center_;
    std::function<bool()> hasBattery_;
    std::function<void(float, int)> setFanMinSpeed_;
    std::function<void(bool)> fanControl_;
    std::function<void()> sendUserAction_;
    bool isCelsius_ = true;
    double warningValues_ = kDefaultWarning;
    bool isExistBattery_ = false;
    bool cpuWarning_ = false, batteryWarning_ = false, graphicsWarning_ = false, diskWarning_ = false;
    bool warning_ = false;
    QMap<QString, QPointer<QxFanView>> fanViewDic_;

    QPointer<QxTempColumnChartView> tempView_;
    QPointer<QLabel> cpuField_, gpuField_, diskField_, warningText_, adjustFanImageView_;
    QPointer<QxFillImageView> fillUpImageView_, fillDownImageView_;
    QPointer<QxFitView> fitView_;
    QPointer<vb::cells::Button> fanControlButton_;
};
