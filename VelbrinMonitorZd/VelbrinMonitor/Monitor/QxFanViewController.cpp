/*
 * Keeps one fan's limits, minimum and current speed in step with a label, a bar, a slider and an
 * entry field. Typed and slider input both end in returnClick, which reads the field, clamps the
 * number and asks the delegate; miniSpeed_ changes there only if the delegate accepts. Values set
 * from code go through refreshSlider instead and do not reach the delegate. The limits should be
 * set before the current speed, because the bar is worked out only in setRealSpeed.
 */
#include "QxFanViewController.h"

#include "QxMiniFanSliderCell.h"
#include "QxMonitorImages.h"

#include "Common/QxClickTextFiled.h"
#include "QxController/QxScoreView.h"
#include "platform/bundles/resources.h"

#include <QLabel>
#include <algorithm>
#include <cmath>

namespace {
QLabel* label(vb::ui::View* view, const QRectF& frame) {
    auto* l = new QLabel(view);
    l->setGeometry(view->qtRect(frame).toRect());
    QFont font = l->font();
    font.setPointSizeF(11);
    l->setFont(font);
    return l;
}
}  // namespace

QxFanViewController::QxFanViewController() {
    view_ = new vb::ui::View(QRectF(0, 0, 240, kRowHeight), nullptr);
    realSpeedLabel_ = label(view_, QRectF(10, 27, 220, 18));
    minSpeedLabel_ = label(view_, QRectF(10, 2, 55, 20));
    minSpeedLabel_->setText(QXLOCALESTRING(QStringLiteral("Fan-1-1")));

    clickTextField_ = new QxClickTextFiled(QRectF(65, -2, 50, 25), view_);
    clickTextField_->setAlignment(Qt::AlignCenter);
    clickTextField_->setTextColor(QColor(0, 150, 0));
    clickTextField_->setSelectable(false);
    clickTextField_->setEditable(false);
    clickTextField_->setAutoresizingMask(vb::ui::ViewMaxXMargin);
    clickTextField_->setStringValue(QStringLiteral("1000"));
    clickTextField_->setAction([this](QxClickTextFiled*) { returnClick(); });

    slider_ = new QxMiniFanSliderCell(view_);
    slider_->setGeometry(view_->qtRect(QRectF(120, 3, 110, 20)).toRect());
    connect(slider_, &QSlider::sliderReleased, this, &QxFanViewController::sliderClick);
    // Qt emits actionTriggered before the slider's value is updated, so the call is queued; run
    // directly, sliderClick would read the old value.
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        // Steps from the keyboard or the track end at once; a drag at its release.
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(
                this, [this] { sliderClick(); }, Qt::QueuedConnection);
    });

    progressView_ = new QxScoreView(QRectF(10, 8, 220, 8), view_);
    progressView_->setBgImg(QxMonitorImage(QStringLiteral("fanProgressBg")));
    progressView_->setShowImg(QxMonitorImage(QStringLiteral("fanProgressShow")));
    progressView_->setProgress(0);

    // Observing this slider alone keeps other rows' knob movements out of this row's field.
    sliderMoved_ =
        vb::NotificationCenter::defaultCenter().observe(QString::fromLatin1(kQxSliderCellChangedNotification), slider_,
                                                        [this](const vb::Notification&) { sliderCellDidChanged(); });
    setRealSpeed(0);
}

QxFanViewController::~QxFanViewController() {
    // The subscription ends first because its callback uses this row.
    sliderMoved_ = {};
    if (view_ && !view_->parent()) delete view_;
}

void QxFanViewController::refreshSlider() {
    // Signals are blocked so that a change made by code is not taken for the user's. The range is
    // set before the value because QSlider clamps: with a range still at 0..0, a value of 2000
    // would become 0.
    const QSignalBlocker quiet(slider_);
    slider_->setRange(int(std::lround(sysMinSpeed_)), int(std::lround(std::max(sysMinSpeed_, sysMaxSpeed_))));
    slider_->setValue(int(std::lround(miniSpeed_)));
}

void QxFanViewController::setFanName(const QString& name) {
    const QString next = name.isNull() ? QStringLiteral("NONAME") : name;
    if (next == fanName_) return;
    fanName_ = next;
    refreshSlider();
    setRealSpeed(realSpeed_);
}

void QxFanViewController::setSysMinSpeed(double speed) {
    if (speed == sysMinSpeed_) return;
    sysMinSpeed_ = speed;
    refreshSlider();
}

void QxFanViewController::setSysMaxSpeed(double speed) {
    if (speed == sysMaxSpeed_) return;
    sysMaxSpeed_ = speed;
    refreshSlider();
}

void QxFanViewController::setMiniSpeed(double speed) {
    if (speed == miniSpeed_) return;
    miniSpeed_ = speed;
    refreshSlider();
}

void QxFanViewController::setRealSpeed(double speed) {
    realSpeed_ = speed;
    realSpeedLabel_->setText(QStringLiteral("%1:%2").arg(fanName_, QString::asprintf("%.0f", speed)));
    // A range without room draws an empty bar.
    float progress = 0;
    // With limits 1200 and 6000, a speed of 2400 gives 1200 / 4800 = 0.25. Speeds outside the
    // limits show an empty or a full bar.
    if (sysMaxSpeed_ > sysMinSpeed_) progress = float(realSpeed_ - sysMinSpeed_) / float(sysMaxSpeed_ - sysMinSpeed_);
    if (!std::isfinite(progress) || progress < 0) progress = 0;
    progressView_->setProgress(std::min(progress, 1.0f));
}

void QxFanViewController::setClosed(bool closed) {
    // closed_ starts as false, so without closedApplied_ a first setClosed(false) would return
    // early and leave the bar visible along with the slider.
    if (closedApplied_ && closed == closed_) return;
    closed_ = closed;
    closedApplied_ = true;
    slider_->setHidden(closed);
    minSpeedLabel_->setHidden(closed);
    clickTextField_->setHidden(closed);
    progressView_->setHidden(!closed);
}

void QxFanViewController::returnClick() {
    bool number = false;
    double v = clickTextField_->stringValue().trimmed().toDouble(&number);
    if (!number || !std::isfinite(v)) v = sysMinSpeed_;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With limits 1200 and 6000, 7000 becomes 6000, and text that is no number is
    // offered as 1200.
    v = std::clamp(v, sysMinSpeed_, std::max(sysMinSpeed_, sysMaxSpeed_));
    if (delegate_ && delegate_->minValueChanged(this, v)) miniSpeed_ = v;
    // Written back in either case: an accepted value appears rounded, and a refused one, or one
    // with no delegate set, gives way to the old minimum.
    clickTextField_->setStringValue(QString::asprintf("%.0f", miniSpeed_));
    refreshSlider();
}

void QxFanViewController::sliderClick() {
    // The field must take the slider's value first, since returnClick reads only the field.
    sliderCellDidChanged();
    returnClick();
}

void QxFanViewController::sliderCellDidChanged() {
    clickTextField_->setStringValue(QString::asprintf("%.0f", double(slider_->value())));
}
