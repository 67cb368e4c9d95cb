/*
 * Turns temperature readings into coloured columns, texts and a warning line, and fan readings
 * into a row of gauges that can send a minimum speed back. Observers for the threshold, the
 * warning flags and the unit run from construction; the one for readings is added in awakeFromNib,
 * once buildView has made the widgets it fills. A reading goes through retrieveTempInfor, which
 * keeps values in Celsius for the columns and colours, converts them for the texts and the
 * warning, and passes the same map to updateFan. Fan clicks and new minimums leave through
 * replaceable callbacks, so the page itself never drives a fan.
 */
#include "VelbrinTarvonZd/QxStat/QxTempMonitorController.h"

#include <QEvent>
#include <QLabel>
#include <QThread>
#include <cmath>
#include <optional>

#include "Common/QxClickTextFiled.h"
#include "QxBaseImageUtil/QxFillImageView.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatInfoHelp.h"
#include "QxStat/QxStatClientMonitor.h"
#include "QxStat/QxTempColumnChartView.h"
#include "VelbrinTarvonZd/QxPage/QxLinkCell.h"
#include "VelbrinTarvonZd/QxStat/QxStatLabel.h"
#include "outside/QxUtility/QxColorUtils.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

#include "platform/defaults/keys.h"
namespace {

QString text(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

QImage image(const char* name) {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QString::fromLatin1(name), 2.0);
}

// The payload travels in userInfo under one shared key; a notification without it yields an
// invalid QVariant, which converts to 0, false or an empty map.
QVariant objectOf(const vb::Notification& n) { return n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)); }

// A reading's number as a double, 0 when it is not a finite number.
double number(const QVariantMap& d, const char* key) {
    const double value = d.value(QString::fromLatin1(key)).toDouble();
    return std::isfinite(value) ? value : 0;
}

// A whole-degree temperature, nothing when the reading lacks the key.
std::optional<int> temperature(const QVariantMap& d, const char* key) {
    const QString k = QString::fromLatin1(key);
    if (!d.contains(k)) return std::nullopt;
    const double value = d.value(k).toDouble();
    // A key that is present but not finite counts as a measured 0, not as an absent sensor.
    if (!std::isfinite(value)) return 0;
    // The clamp comes before the cast because converting a double outside int's range is
    // undefined. The cast truncates, so 45.9 becomes 45.
    return int(std::clamp(value, -1000.0, 1000.0));
}

QString degrees(std::optional<int> shown, const QString& unit) {
    return shown ? QString::asprintf("%d", *shown) + unit : QStringLiteral("--");
}

// Text and column colour of a sensor that the reading does not mention.
const QColor kAbsentColor(150, 150, 150);
const QColor kWarningColor(209, 65, 2);

}  // namespace

// The default callbacks look up their shared clients only when called, so constructing the page
// touches neither the statistics client nor the usage reporter.
QxTempMonitorController::QxTempMonitorController(vb::NotificationCenter* center, QObject* parent)
    : QxStatMonitorViewController(QStringLiteral("Stats-0-3"), QStringLiteral("statMiniTemp"), parent),
      center_(center ? *center : vb::NotificationCenter::defaultCenter()),
      hasBattery_([] { return QxStatInfoHelp::checkBatteryExist(); }),
      setFanMinSpeed_(
          [](float speed, int index) { QxStatClientMonitor::shareMonitor()->setFanMinSpeed(speed, index); }),
      fanControl_([](bool on) { QxStatClientMonitor::shareMonitor()->fanControlSwitch(on); }),
      sendUserAction_(
          [] { QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience()); }) {
    // The preferences' settings are followed from the start.
    center_.addObserver(this, QStringLiteral("SensorToWarningNotification"), nullptr,
                        [this](const vb::Notification& n) {
                            // Set-up reads a stored 0 as 90; a 0 announced later means the same.
                            const qint64 value = objectOf(n).toLongLong();
                            warningValues_ = value == 0 ? kDefaultWarning : double(value);
                        });
    center_.addObserver(this, QStringLiteral("OpenToWarningeNotification"), nullptr, [this](const vb::Notification& n) {
        const bool on = objectOf(n).toBool();
        // One announcement sets all five flags together. retrieveTempInfor does not consult them;
        // its warning line depends on the threshold alone.
        cpuWarning_ = batteryWarning_ = graphicsWarning_ = diskWarning_ = warning_ = on;
    });
    center_.addObserver(this, QStringLiteral("TempChangedNotification"), nullptr, [this](const vb::Notification& n) {
        isCelsius_ = objectOf(n).toBool();
        if (tempView_) tempView_->update();
    });
}

// Removes the observers added here and in awakeFromNib. Their lambdas capture this, so a
// notification posted after destruction would otherwise reach a dead object.
QxTempMonitorController::~QxTempMonitorController() { center_.removeObserver(this); }

// Replaces both commands at once. Either may be empty, because the callers test them before the
// call.
void QxTempMonitorController::setFanCommands(std::function<void(float, int)> setMinSpeed,
                                             std::function<void(bool)> control) {
    setFanMinSpeed_ = std::move(setMinSpeed);
    fanControl_ = std::move(control);
}

int QxTempMonitorController::shownValue(int celsius, bool celsiusUnit) {
    if (celsiusUnit) return celsius;
    // 37 gives 98.6 and shows 98. Truncation goes towards zero, so -18 gives -0.4 and shows 0.
    return int(float(celsius) * 1.8f + 32.0f);
}

void QxTempMonitorController::buildView(vb::ui::View* view) {
    const QColor dark(50, 50, 50), grey(120, 120, 120);
    // Coordinates run upwards from the lower left corner, so this box, starting at 205, lies above
    // the fan box, which starts at 10.
    fillUpImageView_ = new QxFillImageView(QRectF(10, 205, 558, 185), view);
    fillDownImageView_ = new QxFillImageView(QRectF(10, 10, 558, 188), view);
    tempView_ = new QxTempColumnChartView(QRectF(40, 222, 195, 150), view);

    const char* names[] = {"Stats-3-8-1", "Stats-3-8-2", "Stats-3-8-3"};
    QPointer<QLabel>* values[] = {&cpuField_, &gpuField_, &diskField_};
    for (int i = 0; i < 3; ++i) {
        // The rows go downwards from the processor: 330, 298, 266.
        const double y = 330 - i * 32;
        statLabel(view, QRectF(290, y, 80, 24), 13, grey)->setText(text(names[i]));
        *values[i] = statLabel(view, QRectF(370, y, 120, 24), 20, dark, true);
    }
    warningText_ = statLabel(view, QRectF(290, 228, 270, 34), 12, kWarningColor);
    warningText_->setWordWrap(true);

    fitView_ = new QxFitView(QRectF(10, 40, 558, 158), view);
    fitView_->setAutoresizingMask(vb::ui::ViewWidthSizable);
    // A child of the page and not of fitView_, whose subviews are taken to be gauges only.
    adjustFanImageView_ = new QLabel(view);
    const QImage pointer = image("adjustFanPointer");
    adjustFanImageView_->setPixmap(QPixmap::fromImage(pointer));
    // The picture's size is in device pixels; dividing by its ratio gives the widget size, so 40
    // pixels at ratio 2 take 20.
    adjustFanImageView_->resize(pointer.size() / pointer.devicePixelRatio());

    fanControlButton_ = new vb::cells::Button(QRectF(189, 12, 200, 24), view);
    fanControlButton_->setCell(std::make_unique<QxLinkCell>(QString()));
    fanControlButton_->setBordered(false);
    // As a toggle, the button carries the wanted position in its state, which
    // fanControlSwitchClick reads and updateFan overwrites.
    fanControlButton_->setButtonType(vb::cells::ButtonCell::PushOnPushOff);
    fanControlButton_->setAction([this](QObject*) { fanControlSwitchClick(); });
}

// Needs the widgets from buildView. Everything is put into its unmeasured state here, so the page
// is presentable before the first reading.
void QxTempMonitorController::awakeFromNib() {
    QxStatMonitorViewController::awakeFromNib();
    fillUpImageView_->setBackImage(image("backBox"));
    fillDownImageView_->setBackImage(image("backBox"));
    // Asked once per load and kept; later readings rely on this answer and not on whether they
    // carry a battery value.
    isExistBattery_ = hasBattery_ ? hasBattery_() : false;
    // Without defaults the members keep their initial values, Celsius and 90.
    if (vb::UserDefaults* settings = defaults()) {
        isCelsius_ = settings->boolForKey(QxKey::tempSelectedType);
        const qint64 threshold = settings->integerForKey(QxKey::sensorToWarning);
        warningValues_ = threshold == 0 ? kDefaultWarning : double(threshold);
    }
    center_.addObserver(this, QStringLiteral("kTempInfoNotifiaction"), nullptr, [this](const vb::Notification& n) {
        const QVariantMap reading = objectOf(n).toMap();
        // From another thread the call is queued on this object's thread with its own copy of the
        // map. Qt drops it if the page is destroyed first.
        if (QThread::currentThread() == thread())
            retrieveTempInfor(reading);
        else
            QMetaObject::invokeMethod(this, [this, reading] { retrieveTempInfor(reading); });
    });
    warningText_->clear();
    // Nothing measured yet: every column as for an absent sensor.
    tempView_->setDisplayUnit(isCelsius_ ? QStringLiteral("\u00BAC") : QStringLiteral("\u00BAF"));
    for (int c = 0; c < 4; ++c) tempView_->setTemp(QxTempColumnChartView::Column(c), std::nullopt);
    for (QLabel* field : {cpuField_.data(), gpuField_.data(), diskField_.data()}) field->setText(QStringLiteral("--"));
    adjustFanImageView_->hide();
    refreshFanControlSwitch();
    view()->installEventFilter(this);
}

bool QxTempMonitorController::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only watched, not consumed: the base class still gets the event.
    if (watched == view() && event->type() == QEvent::Resize) viewFrameChanged();
    return QxStatMonitorViewController::eventFilter(watched, event);
}

void QxTempMonitorController::setTextField(QLabel* field, const QString& value) { field->setText(value); }

void QxTempMonitorController::setTextField(QLabel* field, const QColor& color) { setStatLabelColor(field, color); }

void QxTempMonitorController::retrieveTempInfor(const QVariantMap& d) {
    if (!isViewLoaded()) return;
    using Column = QxTempColumnChartView::Column;
    std::optional<int> celsius[4];
    celsius[Column::Cpu] = temperature(d, "CpuTemp");
    celsius[Column::Gpu] = temperature(d, "NorthbgTemp");
    celsius[Column::Disk] = temperature(d, "HddTemp");
    celsius[Column::Battery] = isExistBattery_ ? temperature(d, "BatteryTemp") : std::optional<int>(0);
    std::optional<int>& disk = celsius[Column::Disk];
    // nHddTemp must be read before the loop below stores new values. With 41 on show, a reading of
    // 0 keeps 41, while 130 is turned into 0 by the next line.
    if (disk && *disk == 0) disk = tempView_->nHddTemp();
    if (disk && *disk > 120) disk = 0;

    for (int c = 0; c < 4; ++c) tempView_->setTemp(Column(c), celsius[c]);
    tempView_->setIsExistBattery(isExistBattery_);

    // Indexed with the same c as the columns, so this order has to match the first three Column
    // values; the battery has no text field and is left out by c < 3.
    QLabel* fields[] = {cpuField_, gpuField_, diskField_};
    for (int c = 0; c < 4; ++c) {
        // The colour is chosen from the Celsius value, so switching the unit does not change it.
        const QColor color = celsius[c] ? QxColorUtils::currentTempColor(*celsius[c]) : kAbsentColor;
        tempView_->setColumnColor(Column(c), color);
        if (c < 3) setTextField(fields[c], color);
    }

    const QString unit = isCelsius_ ? QStringLiteral("\u00BAC") : QStringLiteral("\u00BAF");
    std::optional<int> shown[4];
    // Only the texts and the warning use converted values. An absent sensor stays empty and so
    // shows "--" and cannot warn.
    for (int c = 0; c < 4; ++c)
        if (celsius[c]) shown[c] = shownValue(*celsius[c], isCelsius_);
    tempView_->setDisplayUnit(unit);

    updateFan(d);

    // The last sensor at or above the threshold, in this order, is named.
    const struct {
        Column column;
        const char* name;
    } order[] = {{Column::Cpu, "Stats-3-8-1"},
                 {Column::Battery, "Stats-3-8-4"},
                 {Column::Gpu, "Stats-3-8-2"},
                 {Column::Disk, "Stats-3-8-3"}};
    const char* warned = nullptr;
    int warnedValue = 0;
    for (const auto& sensor : order) {
        const std::optional<int>& value = shown[sensor.column];
        // Both sides are in the unit on show. With a threshold of 90, a 40 degree Celsius sensor
        // compares as 40 in Celsius but as 104 in Fahrenheit. With processor 95 and disk 92, the
        // later disk entry is the one named.
        if (value && double(*value) >= warningValues_) {
            warned = sensor.name;
            warnedValue = *value;
        }
    }
    if (warned) {
        QString format = text("Stats-50-5");
        const qsizetype first = format.indexOf(QLatin1String("%@"));
        if (first >= 0) format.replace(first, 2, text(warned));
        // The search resumes behind the inserted name, so a placeholder inside the name is not
        // filled. "%@ is at %@" with "CPU" continues at 3 and becomes "CPU is at 95ºC".
        const qsizetype second = format.indexOf(QLatin1String("%@"), first < 0 ? 0 : first + text(warned).size());
        if (second >= 0) format.replace(second, 2, QString::asprintf("%d", warnedValue) + unit);
        setTextField(warningText_, format);
        setTextField(warningText_, kWarningColor);
    } else {
        // A machine whose reading has no temperature at all gets no clean bill.
        bool anySensor = false;
        for (const char* key : {"CpuTemp", "NorthbgTemp", "HddTemp", "BatteryTemp"})
            anySensor = anySensor || d.contains(QString::fromLatin1(key));
        setTextField(warningText_, text(anySensor ? "Stats-3-7" : "Stats-3-10"));
        // Set each time, since the label would otherwise keep the warning colour of an earlier
        // reading.
        setTextField(warningText_, QColor(120, 120, 120));
    }
    for (int c = 0; c < 3; ++c) setTextField(fields[c], degrees(shown[c], unit));
}

// Gauges are matched by "fanId", so a known fan is only updated; a fan missing from this reading
// keeps its gauge and last values.
void QxTempMonitorController::updateFan(const QVariantMap& d) {
    const bool on = d.value(QStringLiteral("fanSwitch")).toBool();
    const QVariantList fans = d.value(QStringLiteral("fanArray")).toList();
    bool added = false;
    for (qsizetype i = 0; i < fans.size(); ++i) {
        const QVariantMap fan = fans[i].toMap();
        const QString id = fan.value(QStringLiteral("fanId")).toString();
        // Null for an unknown id and also for a gauge that has been destroyed; both cases build a
        // new one.
        QPointer<QxFanView> gauge = fanViewDic_.value(id);
        if (!gauge) {
            gauge = new QxFanView(QRectF(0, 0, 100, 100), nullptr, &center_);
            gauge->setFanName(id);
            gauge->setDelegate(this);
            // The position in "fanArray" becomes the index that minValueChanged sends with a new
            // minimum. It is assigned once, when the gauge is made.
            gauge->setIdx(int(i));
            fanViewDic_.insert(id, gauge);
            fitView_->addSubview(gauge);
            gauge->show();
            added = true;
        }
        // A key the fan lacks reads as 0. If both limits are 0, minValueChanged refuses every
        // value.
        gauge->setMinValidSpeed(number(fan, "fanMinValidSpeed"));
        gauge->setMaxValidSpeed(number(fan, "fanMaxValidSpeed"));
        gauge->setMinSpeed(number(fan, "fanMinSpeed"));
        gauge->setCurrentSpeed(number(fan, "fanSpeed"));
        gauge->setControl(on);
    }
    if (added) {
        // A new gauge takes its place in the row at once, not at the next resize.
        fitView_->viewFrameChanged();
        // Comes after the row layout, because the pointer is placed from the middle gauge's
        // position.
        viewFrameChanged();
    }
    adjustFanImageView_->setHidden(!on || fanViewDic_.isEmpty());
    // The reported switch wins over the button: a click that did not take effect is undone by the
    // next reading. The title is derived from the state, so it is refreshed afterwards.
    fanControlButton_->setState(on ? 1 : 0);
    refreshFanControlSwitch();
}

void QxTempMonitorController::refreshFanControlSwitch() {
    QFont font = vb::ui::look::font(vb::ui::look::Label);
    font.setPixelSize(15);
    fanControlButton_->buttonCell()->setFont(font);
    // The title names what a click will do, the opposite of the current state.
    fanControlButton_->setTitle(text(fanControlButton_->state() == 1 ? "Stats-turn off" : "Stats-turn on"));
    fanControlButton_->update();
}

void QxTempMonitorController::fanControlSwitchClick() {
    // The state read here is the position asked for; the title follows at once, without waiting
    // for a reading to confirm it.
    if (fanControl_) fanControl_(fanControlButton_->state() == 1);
    refreshFanControlSwitch();
}

bool QxTempMonitorController::minValueChanged(QxFanView* fanView, double value) {
    const double low = fanView->minValidSpeed(), high = fanView->maxValidSpeed();
    // Written as !(high > low) so that a NaN limit is refused too. A NaN value would pass both
    // comparisons, hence the separate finite test.
    if (!(high > low) || !std::isfinite(value) || value > high || value < low) return false;
    // With a range of 1200 to 6000, 6000 is sent as 5998, while 5999 goes out unchanged.
    if (value == high) value -= 2;
    if (setFanMinSpeed_) setFanMinSpeed_(float(value), fanView->idx());
    if (sendUserAction_) sendUserAction_();
    return true;
}

void QxTempMonitorController::viewFrameChanged() {
    if (!isViewLoaded() || !fitView_) return;
    const QList<vb::ui::View*> gauges = fitView_->subviews();
    if (gauges.isEmpty()) return;
    // One gauge gives index 0, two or three give index 1. The cast holds only while fitView_
    // contains nothing but QxFanView objects.
    auto* middle = static_cast<QxFanView*>(gauges[gauges.size() / 2]);
    QxClickTextFiled* field = middle->clickTextField();
    // The middle of the field's lower edge (the field is flipped), in the page.
    const QPointF at = view()->convertPoint(QPointF(field->bounds().width() / 2, field->bounds().height()), field);
    const QSize size = adjustFanImageView_->size();
    const int x = int(at.x() - size.width() / 2.0);
    // Upward coordinates: the pointer's top edge ends 10 below the field. A field edge at (300,
    // 60) and a 20 by 12 pointer give x 290 and y 38.
    const int y = int(at.y() - size.height()) - 10;
    // The label is a plain widget: its y-up origin is its lower-left corner.
    adjustFanImageView_->move(view()->qtRect(QRectF(x, y, size.width(), size.height())).topLeft().toPoint());
}
