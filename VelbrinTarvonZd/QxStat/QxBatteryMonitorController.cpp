/*
 * Turns battery readings into the texts, bars and pictures of a page, or shows a fixed notice when
 * there is no battery. The warning level is followed from construction on, but readings are
 * subscribed to in awakeFromNib, once buildView has made the widgets and the battery query has
 * said yes. A reading that arrives on another thread is passed to the controller's own thread
 * before updateBatteryState touches a widget. Several fields use -1 for an unknown value, and
 * updateBatteryState decides field by field what stands in its place.
 */
#include "VelbrinTarvonZd/QxStat/QxBatteryMonitorController.h"

#include <QDateTime>
#include <QLabel>
#include <QThread>

#include "QxController/QxBackgroundView.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatInfoHelp.h"
#include "QxStat/QxTempColumnChartView.h"
#include "VelbrinTarvonZd/QxStat/QxStatLabel.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/drawing.h"

#include "platform/defaults/keys.h"
#include "platform/values/typed_read.h"
namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QImage image(const char* name) {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(name), 2.0);
}

// A notification without the object gives an invalid QVariant, which then reads as 0 or as an
// empty map instead of failing.
QVariant objectOf(const vb::Notification& n) { return n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)); }

}  // namespace

// The centre is held by reference, so one passed in must outlive the controller. The battery query
// is only stored here and runs in awakeFromNib, so setBatteryQuery has to be called before the
// view loads.
QxBatteryMonitorController::QxBatteryMonitorController(vb::NotificationCenter* center, QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-5"), QStringLiteral("statMiniBattery"), parent),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()),
      hasBattery_([] { return QxStatInfoHelp::checkBatteryExist(); }) {
    // The preferences' warning level is followed from the start, battery or not.
    center_.addObserver(this, QStringLiteral("BatteryToWarningNotification"), nullptr,
                        [this](const vb::Notification& n) { level_ = objectOf(n).toLongLong() / 100.0; });
}

// The handlers capture this, so they have to leave the centre before the members are destroyed.
QxBatteryMonitorController::~QxBatteryMonitorController() { center_.removeObserver(this); }

int QxBatteryMonitorController::convertToPercent(float fraction) {
    if (fraction >= 1) return 100;
    if (fraction <= 0) return 0;
    // Works in tenths of a percent and rounds on the last digit: 0.996 becomes 996, and 99 plus 1
    // gives 100, while 0.843 becomes 843 and stays at 84.
    const int n = int(fraction * 1000);
    return n / 10 + (n % 10 > 4 ? 1 : 0);
}

QString QxBatteryMonitorController::transfromTimes(qint64 t) {
    // The switch comes at 1500 and not at 1440, so the first hour past a full day still reads in
    // hours: 1499 gives "24:59", 1500 gives "1:01:00".
    if (t >= 1500) return QString::asprintf("%d:%02d:%02d", int(t / 1440), int((t / 60) % 24), int(t % 60));
    return QString::asprintf("%d:%02d", int(t / 60), int(t % 60));
}

void QxBatteryMonitorController::buildView(vb::ui::View* view) {
    const QColor dark(50, 50, 50), grey(120, 120, 120);
    batteryView_ = new QxStatBatteryView(QRectF(40, 250, 200, 100), view);
    stateBox_ = new vb::ui::View(QRectF(40, 190, 240, 50), view);
    stateText_ = statLabel(stateBox_, QRectF(37, 18, 200, 22), 18, dark, true);
    remainingText_ = statLabel(stateBox_, QRectF(37, 2, 200, 16), 12, grey);
    alarmView_ = statLabel(view, QRectF(40, 168, 240, 16), 11, grey);

    // Health, serial, cycles, capacities and date, label over value.
    const char* keys[] = {"Stats-5-1", "Stats-5-2", "Stats-5-3", "Stats-5-4", "Stats-5-5", "Stats-5-6"};
    // Entry i receives the value label beside caption keys[i], so both arrays must keep the same
    // order.
    QPointer<QLabel>* values[] = {&healthText_,           &serialText_,          &cycleText_,
                                  &originalMaxTextField_, &currentMaxTextField_, &dateTextField_};
    // Rows go down in steps of 30, from y 352 for the health to y 202 for the date.
    for (int i = 0; i < 6; ++i) {
        const double y = 352 - i * 30;
        // Only the captions are collected for hiding. The value labels need no hiding, since
        // updateBatteryState returns before filling them when there is no battery.
        batteryOnly_ << statLabel(view, QRectF(310, y, 120, 16), 11, grey);
        static_cast<QLabel*>(batteryOnly_.last().data())->setText(text(keys[i]));
        *values[i] = statLabel(view, QRectF(430, y, 140, 16), 12, dark);
    }
    progressBar_ = new QxBackgroundView(QRectF(310, 340, 110, 8), view);

    // Times left for the five uses.
    const char* uses[] = {"Stats-5-7", "Stats-5-8", "Stats-5-9", "Stats-5-10", "Stats-5-11"};
    for (int i = 0; i < 5; ++i) {
        const double x = 20 + i * 110;
        batteryOnly_ << statLabel(view, QRectF(x, 70, 105, 16), 11, grey);
        static_cast<QLabel*>(batteryOnly_.last().data())->setText(text(uses[i]));
        usageTexts_[i] = statLabel(view, QRectF(x, 50, 105, 18), 13, dark);
    }
    nonBatteryText_ = statLabel(view, QRectF(0, 180, 578, 30), 16, grey);
    nonBatteryText_->setAlignment(Qt::AlignCenter);
    nonBatteryText_->setText(text("Stats-5-12"));

    // The small picture in the mini view, over its icon's place.
    batteryIconView_ = new QxStatBatteryView(QRectF(38, 27, 40, 20), minView());
}

void QxBatteryMonitorController::awakeFromNib() {
    QxStatMonitorViewController::awakeFromNib();
    nonBatteryText_->hide();
    batteryView_->show();
    // Asked once per load. The answer decides whether readings are subscribed to at all, and an
    // unset query counts as no battery.
    isExistBattery_ = hasBattery_ ? hasBattery_() : false;
    auto* mini = qobject_cast<QxStatMiniView*>(minView());
    if (isExistBattery_) {
        if (mini) mini->setIcon(QImage());
        progressBar_->setMiddleImage(image("progressBar"));
        progressBar_->setBgImage(image("progressBar_bg"));
        setStatLabelColor(alarmView_, QColor::fromRgbF(209 / 255.0, 65 / 255.0, 2 / 255.0));
        // Missing defaults or a stored 0 end up as 0.2, and a stored 35 as 0.35. The result
        // replaces a level set before the load.
        const qint64 level = defaults() ? defaults()->integerForKey(QxKey::batteryToWarning) : 0;
        level_ = level / 100.0;
        if (level_ == 0) level_ = 0.2;
        center_.addObserver(this, QStringLiteral("kBatteryStateInfoNotifiaction"), nullptr,
                            [this](const vb::Notification& n) {
                                // The map is taken out of the notification first, because the
                                // queued call below may run after the notification is gone.
                                const QVariantMap reading = objectOf(n).toMap();
                                if (QThread::currentThread() == thread())
                                    updateBatteryState(reading);
                                else
                                    QMetaObject::invokeMethod(this, [this, reading] { updateBatteryState(reading); });
                            });
        return;
    }
    // The no-battery look, for good.
    if (mini) mini->setIcon(image("battery_no"));
    batteryIconView_->hide();
    batteryView_->hide();
    stateText_->clear();
    remainingText_->clear();
    progressBar_->hide();
    for (const QPointer<QWidget>& widget : batteryOnly_)
        if (widget) widget->hide();
    nonBatteryText_->show();
}

void QxBatteryMonitorController::updateBatteryState(const QVariantMap& d) {
    // Protects the label accesses below, which do not check for null, when the method is called
    // directly before the view is loaded.
    if (!isViewLoaded() || !isExistBattery_) return;
    const QVariant serial = d.value(QStringLiteral("batSerial"));
    // Only a numeric -1 means that there is no serial number; a serial that is the string "-1" is
    // shown as it stands.
    serialText_->setText(serial.toLongLong() == -1 && !vb::read::isString(serial) ? text("Stats-50-3")
                                                                                  : serial.toString());
    batteryView_->setPercentage(d.value(QStringLiteral("percentage")).toFloat());
    batteryView_->setIsCharging(d.value(QStringLiteral("isCharging")).toBool());
    batteryView_->setExternalPlug(d.value(QStringLiteral("externalPlug")).toBool());
    batteryView_->update();
    // The small picture copies its state from the large one rather than from the reading, so the
    // two cannot differ.
    batteryIconView_->setPercentage(batteryView_->percentage());
    batteryIconView_->setIsCharging(batteryView_->isCharging());
    batteryIconView_->setExternalPlug(batteryView_->externalPlug());
    batteryIconView_->update();

    // The order is that of usageTexts_ and of the indexes usageText() takes.
    static const char* const keys[] = {"batRemain", "internetRemain", "musicRemain", "movieRemain", "standyRemain"};
    QString times[5];
    for (int i = 0; i < 5; ++i) {
        const qint64 minutes = d.value(QString::fromLatin1(keys[i])).toLongLong();
        // An unknown time is shown as "0:00".
        times[i] = transfromTimes(minutes == -1 ? 0 : minutes);
    }
    const QString s1 = text("Stats-50-1"), s2 = text("Stats-50-2");
    const QVariant cycles = d.value(QStringLiteral("batCycle"));
    cycleText_->setText(cycles.toLongLong() == -1 ? QString() : cycles.toString());

    // The default of -1 matters: without it a missing key would read as 0 and be shown as a real
    // time of 00:00.
    const qint64 t = d.value(QStringLiteral("batRemainTime"), -1).toLongLong();
    const int percent = convertToPercent(batteryView_->percentage());
    stateText_->setText(QStringLiteral("%1%").arg(percent));
    // Only the size is reused. The position is set anew in both branches, so repeated readings do
    // not make the label drift.
    const QRect stateRect = stateText_->geometry();
    if (batteryView_->externalPlug()) {
        stateText_->setGeometry(stateBox_->qtRect(QRectF(37, 27, stateRect.width(), stateRect.height())).toRect());
        const QString state = batteryView_->isCharging() ? s2 : s1;
        remainingText_->setText(batteryView_->isCharging() && t == -1 ? QString() : QStringLiteral("(%1)").arg(state));
        // On external power the computed times do not apply, so all five are overwritten with the
        // power state.
        for (QString& time : times) time = QStringLiteral("n/a - %1").arg(state);
    } else {
        stateText_->setGeometry(stateBox_->qtRect(QRectF(37, 18, stateRect.width(), stateRect.height())).toRect());
        remainingText_->clear();
        // With 84 percent and 125 minutes left this reads "84%(02:05)"; with an unknown time the
        // plain percentage set above stays.
        if (t != -1) stateText_->setText(QString::asprintf("%d%%(%02d:%02d)", percent, int(t / 60), int(t % 60)));
    }

    const float health = d.value(QStringLiteral("health")).toFloat();
    // The bar takes the rounded percentage, so that it agrees with the number in healthText_.
    progressBar_->setPercentage(float(convertToPercent(health)) / 100.0f);
    progressBar_->update();
    healthText_->setText(QStringLiteral("%1%").arg(convertToPercent(health)));
    for (int i = 0; i < 5; ++i) usageTexts_[i]->setText(times[i]);

    // A missing capacity becomes -1 and leaves its field empty, instead of claiming 0 mAh.
    const qint64 design = d.value(QStringLiteral("batDesignCapacity"), -1).toLongLong();
    const qint64 maximum = d.value(QStringLiteral("batMaxCapacity"), -1).toLongLong();
    originalMaxTextField_->setText(design == -1 ? QString() : QStringLiteral("%1 mAh").arg(design));
    currentMaxTextField_->setText(maximum == -1 ? QString() : QStringLiteral("%1 mAh").arg(maximum));
    const QDateTime date = d.value(QStringLiteral("manufactureDate")).toDateTime();
    dateTextField_->setText(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString());
}
