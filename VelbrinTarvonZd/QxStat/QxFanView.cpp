/*
 * Shows one fan's speed on a gauge and lets its minimum be edited by field or slider; a second
 * view lays such gauges out in a row. Readings enter through the setters, which write to the
 * gauge, the label, the field and the slider. Edits go the other way: both controls end in
 * returnClick(), which asks the delegate and then shows whatever minimum is in force. The flag
 * setDelay_ joins the two paths, as it makes setMinSpeed() drop readings for a while after an
 * edit. Set the valid range before the speeds, because the gauge and the slider are scaled by it.
 */
#include "VelbrinTarvonZd/QxStat/QxFanView.h"

#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Common/QxClickTextFiled.h"
#include "QxPanelView/QxPanelView.h"
#include "QxStat/QxSliderCell.h"
#include "VelbrinTarvonZd/QxStat/QxStatLabel.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/timer.h"
#include "platform/notifications/notification_center.h"

namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

QString rpmText(double value) { return QString::asprintf("%.0f", value); }

}  // namespace

QxFanView::QxFanView(const QRectF& frame, QWidget* parent, vb::NotificationCenter* center)
    : View(frame, parent), center_(center ? *center : vb::NotificationCenter::defaultCenter()) {
    const QRectF r = bounds().adjusted(5, 5, -5, -5);
    const double w = frame.width();
    panelView_ = new QxPanelView(QRectF(0, 50, r.width(), std::max(0.0, r.height() - 50)), this);
    // A random start until the first reading sets the speed.
    panelView_->setProgress(QRandomGenerator::global()->generateDouble());

    // The caption's line sits at the foot of its field, clear of the needle's
    // hub on the gauge's lower edge just above it.
    currentTextField_ = statLabel(this, QRectF(0, 25, r.width(), 20), 11, QColor(60, 60, 60), false,
                                  Qt::AlignHCenter | Qt::AlignBottom);
    currentTextField_->setText(QStringLiteral("Right fan:2010 rpm"));

    minFanView_ = new vb::ui::View(QRectF(w * 0.5 - 60, 20, 120, 26), this);
    minFanView_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin | vb::ui::ViewMaxYMargin);
    clickTextField_ = new QxClickTextFiled(QRectF(0, 0, 50, 26), minFanView_);
    clickTextField_->setAlignment(Qt::AlignCenter);
    clickTextField_->setTextColor(QColor::fromRgbF(0, 150 / 255.0, 1));
    clickTextField_->setAutoresizingMask(vb::ui::ViewMaxXMargin);
    clickTextField_->setStringValue(QStringLiteral("1000"));
    clickTextField_->setAction([this](QxClickTextFiled*) { returnClick(); });
    minTextField_ = statLabel(minFanView_, QRectF(50, 0, 120 - 50, 26), 11, QColor(90, 90, 90));
    minTextField_->setText(QXLOCALESTRING(QStringLiteral("Stats-3-4")));

    slider_ = new QxSliderCell(Qt::Horizontal, this, &center_);
    slider_->setGeometry(qtRect(QRectF(w * 0.5 - 60, 0, 120, 26)).toRect());
    // Without tracking, value() stays put during a drag and only sliderPosition() follows the
    // knob, which is why sliderChanged() reads the position.
    slider_->setTracking(false);
    slider_->setRange(int(minValidSpeed_), int(maxValidSpeed_));
    connect(slider_, &QSlider::sliderReleased, this, [this] { sliderClick(); });
    // No sender is named, so another fan's slider also triggers this; that does no harm, since
    // sliderChanged() reads this view's own slider.
    center_.addObserver(this, QString::fromLatin1(QxSliderCell::kNotificationName), nullptr,
                        [this](const vb::Notification&) { sliderChanged(); });
    setControl(false);
}

QxFanView::~QxFanView() {
    // The observer and the timer both call back into this view, so both are ended before its
    // members go.
    center_.removeObserver(this);
    if (timer_) timer_->invalidate();
}

void QxFanView::showCurrent() {
    currentTextField_->setText(QString::asprintf("%s:%.0f rpm", qUtf8Printable(fanName_), currentSpeed_));
}

void QxFanView::setFanName(const QString& name) {
    fanName_ = name;
    showCurrent();
}

// The gauge takes the speed's share of the range: 2400 rpm within 1000 to 6000 gives 1400 / 5000 =
// 0.28. The range setters do not move the gauge, so a new range shows with the next speed.
void QxFanView::setCurrentSpeed(double speed) {
    currentSpeed_ = finiteOrZero(speed);
    showCurrent();
    const double range = maxValidSpeed_ - minValidSpeed_;
    panelView_->setProgress(range > 0 ? (currentSpeed_ - minValidSpeed_) / range : 0);
}

void QxFanView::setMinSpeed(double speed) {
    speed = finiteOrZero(speed);
    if (setDelay_ || speed == minSpeed_) return;
    minSpeed_ = speed;
    // Setting the value in code does not emit sliderReleased, so a reading is never offered to the
    // delegate as if it were an edit.
    slider_->setValue(int(std::lround(speed)));
    clickTextField_->setStringValue(rpmText(speed));
}

void QxFanView::setMinValidSpeed(double speed) {
    minValidSpeed_ = finiteOrZero(speed);
    slider_->setMinimum(int(std::lround(minValidSpeed_)));
}

void QxFanView::setMaxValidSpeed(double speed) {
    maxValidSpeed_ = finiteOrZero(speed);
    slider_->setMaximum(int(std::lround(maxValidSpeed_)));
}

void QxFanView::setControl(bool on) {
    control_ = on;
    clickTextField_->setHidden(!on);
    minTextField_->setHidden(!on);
    slider_->setHidden(!on);
}

void QxFanView::sliderChanged() { clickTextField_->setStringValue(rpmText(slider_->sliderPosition())); }

void QxFanView::sliderClick() {
    sliderChanged();
    returnClick();
}

// Text that is no number reads as 0 and so becomes the range's lower end; with 1000 to 6000, "abc"
// gives 1000 and "7000" gives 6000. Without a delegate nothing is accepted and the old minimum
// returns.
void QxFanView::returnClick() {
    const double typed = finiteOrZero(clickTextField_->stringValue().trimmed().toDouble());
    const double value = std::max(minValidSpeed_, std::min(typed, maxValidSpeed_));
    if (delegate_ && delegate_->minValueChanged(this, value)) minSpeed_ = value;
    // Both controls are rewritten from minSpeed_, not from the entry, so they agree whether the
    // value was taken, clamped or refused.
    clickTextField_->setStringValue(rpmText(minSpeed_));
    slider_->setValue(int(std::lround(minSpeed_)));
    setDelay_ = true;
    // A further edit restarts the wait, so the hold-off counts from the last edit; an earlier
    // timer left running would end it too soon.
    if (timer_) timer_->invalidate();
    timer_ = vb::Timer::singleShot(
        std::chrono::duration_cast<vb::Timer::Duration>(std::chrono::duration<double>(kHoldOffSeconds)),
        [this] { timeMethod(); }, this);
}

void QxFanView::timeMethod() { setDelay_ = false; }

void QxFanView::viewFrameChanged() {
    // The inset takes 10 points and the gauge starts at 50, so a view lower than 60 gives it no
    // height; the max() calls keep sizes from going negative.
    const QRectF r = bounds().adjusted(5, 5, -5, -5);
    const double w = frame().width();
    panelView_->setFrame(QRectF(0, 50, std::max(0.0, r.width()), std::max(0.0, r.height() - 50)));
    currentTextField_->setGeometry(qtRect(QRectF(0, 35, std::max(0.0, r.width()), 20)).toRect());
    minFanView_->setFrame(QRectF(w * 0.5 - 60, 12, 120, 26));
    slider_->setGeometry(qtRect(QRectF(w * 0.5 - 60, -6, 120, 26)).toRect());
}

void QxFanView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    viewFrameChanged();
}

// --- the row ---------------------------------------------------------------------

void QxFitView::viewFrameChanged() {
    QList<vb::ui::View*> views = subviews();
    const auto n = views.size();
    if (n == 0) return;
    const double w = frame().width(), h = frame().height();
    // The side is the smaller of an equal share of the width and the full height. Three views in
    // 300 by 80 get min(100, 80) = 80 and start at x = 30, 110 and 190, which leaves 30 free at
    // both ends.
    const double s = std::min(w / double(n), h);
    for (qsizetype i = 0; i < n; ++i)
        views[i]->setFrame(QRectF(w * 0.5 - (double(n) * 0.5 - double(i)) * s, h * 0.5 - s * 0.5, s, s));
}

void QxFitView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    viewFrameChanged();
}
