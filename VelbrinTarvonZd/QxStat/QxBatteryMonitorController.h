#pragma once
// QxBatteryMonitorController: the battery monitor page of the statistics page
// (page 4). On a machine with a battery it shows, from each battery reading
// ("kBatteryStateInfoNotifiaction", user information "object": the reading),
// the charge as a battery picture (repeated small in its mini view) and a
// percentage, the power state, the time left, the times left for five uses,
// the health with a bar, the serial number, cycles, capacities and the date of
// manufacture. Without a battery it shows its no-battery look once and never
// changes; the statistics page then does not show it.
//
// The warning level is the main application's "batteryToWarning" (percent;
// 0 reads as 20) and follows "BatteryToWarningNotification" ("object": the
// new level in percent).
//
// Main thread only.

#include <QPointer>
#include <functional>

#include "VelbrinTarvonZd/QxStat/QxStatMonitorViewController.h"

#include <QLabel>

#include "QxController/QxBackgroundView.h"
#include "QxStat/QxTempColumnChartView.h"

namespace vb {
class NotificationCenter;
}

class QxBatteryMonitorController : public QxStatMonitorViewController {
    Q_OBJECT
public:
    // `center`: the default centre unless given.
    explicit QxBatteryMonitorController(vb::NotificationCenter* center = nullptr, QObject* parent = nullptr);
    explicit QxBatteryMonitorController(vb::NotificationCenter& center) : QxBatteryMonitorController(&center) {}
    ~QxBatteryMonitorController() override;

    // Asks whether the machine has a battery when the view loads
    // (QxStatInfoHelp::checkBatteryExist unless set).
    void setBatteryQuery(std::function<bool()> hasBattery) { hasBattery_ = std::move(hasBattery); }
    void awakeFromNib() override;

    // Whole percent of a fraction: 100 from 1 up, 0 from 0 down, else rounded
    // half up at the first decimal of the percent (0.8449 -> 84, 0.845 -> 85).
    static int convertToPercent(float fraction);
    // Minutes as "h:mm", from 1500 on as "d:hh:mm".
    static QString transfromTimes(qint64 minutes);

    void updateBatteryState(const QVariantMap& reading);

    bool isExistBattery() const { return isExistBattery_; }
    void setIsExistBattery(bool exists) { isExistBattery_ = exists; }
    double warningLevel() const { return level_; }
    void setWarningPercentage(double level) { level_ = level; }

    QxStatBatteryView* batteryView() const { return batteryView_; }
    QxStatBatteryView* batteryIconView() const { return batteryIconView_; }
    QLabel* stateText() const { return stateText_; }
    QLabel* remainingText() const { return remainingText_; }
    QLabel* healthText() const { return healthText_; }
    QLabel* serialText() const { return serialText_; }
    QLabel* cycleText() const { return cycleText_; }
    QLabel* originalMaxTextField() const { return originalMaxTextField_; }
    QLabel* currentMaxTextField() const { return currentMaxTextField_; }
    QLabel* dateTextField() const { return dateTextField_; }
    // 0 current use, 1 internet, 2 music, 3 films, 4 standby.
    QLabel* usageText(int use) const { return use >= 0 && use < 5 ? usageTexts_[use].data() : nullptr; }
    QLabel* nonBatteryText() const { return nonBatteryText_; }
    QxBackgroundView* progressBar() const { return progressBar_; }

protected:
    void buildView(vb::ui::View* view) override;

private:
    vb::NotificationCenter& center_;
    std::function<bool()> hasBattery_;
    bool isExistBattery_ = false;
    double level_ = 0;

    QPointer<QxStatBatteryView> batteryView_, batteryIconView_;
    QPointer<vb::ui::View> stateBox_;
    QPointer<QLabel> stateText_, remainingText_, healthText_, serialText_, cycleText_;
    QPointer<QLabel> originalMaxTextField_, currentMaxTextField_, dateTextField_, nonBatteryText_, alarmView_;
    QPointer<QLabel> usageTexts_[5];
    QPointer<QxBackgroundView> progressBar_;
    QList<QPointer<QWidget>> batteryOnly_;
};
