/*
 * Lays out, paints and hit-tests memory slices around a round button, with a small spinner for the
 * busy state. A drawing pass rebuilds the path kept in each slice, and hovering tests the pointer
 * against those same paths, so it goes by the last layout. The highlight flag lives in the slice
 * too, and a change of it asks for a repaint. Button, caption and spinner are child widgets made
 * once in the constructor and lie over the painted chart.
 */
#include "QxStat/QxStatPieChartView.h"

#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <cmath>
#include <numbers>

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"
#include "platform/ui/event.h"

VB_REGISTER_LIBRARY_BUNDLE()

namespace {

QImage bundleImage(const QString& name) { return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), name, 2.0); }

// One image for every chart, read on the first drawing pass of any of them.
const QImage& chartBottom() {
    static const QImage image = bundleImage(QStringLiteral("chartBottom"));
    return image;
}

// Pixels divided by the pixel ratio give points: 64 pixels at a ratio of 2 cover 32 points.
QSizeF pointSize(const QImage& image) { return QSizeF(image.size()) / image.devicePixelRatio(); }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

QxStatSpinner::QxStatSpinner(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

void QxStatSpinner::startAnimation() {
    // A second start keeps the running timer; starting another would overwrite its identifier, and
    // the first could no longer be stopped.
    if (!timer_) timer_ = startTimer(80);
}

void QxStatSpinner::stopAnimation() {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

void QxStatSpinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return View::timerEvent(event);
    // Twelve steps of 30 degrees make a full turn, which at 80 ms a step takes 960 ms.
    step_ = (step_ + 1) % 12;
    update();
}

void QxStatSpinner::drawRect(QPainter& painter, const QRectF&) {
    const QRectF b = qtRect(bounds()).adjusted(3, 3, -3, -3);
    QPen pen(QColor(110, 110, 110), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // drawArc() counts in sixteenths of a degree, counter-clockwise when positive, so the negative
    // start turns the arc clockwise: step 3 begins at -90 degrees, passed as -1440.
    painter.drawArc(b, -step_ * 30 * 16, 270 * 16);
}

QxStatPieChartView::QxStatPieChartView(const QRectF& frame, QWidget* parent) : View(frame, parent) {
    slicesArray_.reserve(10);
    const double w = frame.width(), h = frame.height();

    titleView_ = new QLabel(this);
    titleView_->setAlignment(Qt::AlignCenter);
    titleView_->setTextInteractionFlags(Qt::NoTextInteraction);
    // The label covers the middle of the chart; letting the mouse through keeps it from taking
    // events meant for what lies beneath.
    titleView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = titleView_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.2, 0.2, 0.2));
    titleView_->setPalette(palette);
    QFont font = titleView_->font();
    font.setPixelSize(14);
    titleView_->setFont(font);
    titleView_->setGeometry(QRect(int(w / 2 - 50), int(h / 2 - 20), 100, 40));
    titleView_->setText(QXLOCALESTRING(QStringLiteral("Stats-2-11")));

    const QImage top = bundleImage(QStringLiteral("charttop"));
    const QSizeF size = pointSize(top);
    purgeButton_ = new vb::cells::Button(QRectF(QPointF(w / 2 - size.width() / 2, h / 2 - size.height() / 2), size));
    addSubview(purgeButton_);
    purgeButton_->setButtonType(vb::cells::ButtonCell::Toggle);
    purgeButton_->setBordered(false);
    purgeButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    purgeButton_->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    purgeButton_->buttonCell()->setImageDimsWhenDisabled(false);
    purgeButton_->setImage(top);
    purgeButton_->buttonCell()->setAlternateImage(bundleImage(QStringLiteral("charttop_alt")));

    // The hit circle of the button, around the centre.
    const QPointF c = getCenterPoint();
    const double radius = size.width() / 2;
    buttonPath_.moveTo(w / 2 - radius, h / 2);
    buttonPath_.addEllipse(c, radius, radius);
    buttonPath_.closeSubpath();

    // Kept as a hidden subview outside the purge state.
    loadingView_ = new QxStatSpinner(QRectF(0, 0, 25, 25));
    addSubview(loadingView_);
    loadingView_->hide();
    updateTrackingAreas();
}

void QxStatPieChartView::updateSlices(const QList<QxStatPieSliceRef>& slices) {
    slicesArray_.clear();
    // Null entries are dropped here, so the layout, drawing and hover loops can use each slice
    // unchecked.
    for (const QxStatPieSliceRef& slice : slices)
        if (slice) slicesArray_.append(slice);
}

void QxStatPieChartView::addAction(vb::cells::Action action) { purgeButton_->setAction(std::move(action)); }

QPointF QxStatPieChartView::getCenterPoint() const {
    const QRectF b = bounds();
    return QPointF(b.x() + b.width() / 2, b.y() + b.height() / 2);
}

void QxStatPieChartView::layoutSlices() {
    const QPointF c = getCenterPoint();
    // A width of 180 and the default divisor 2.5 give a radius of 72; pushed out by 4, a slice
    // reaches 76 of the 90 points to the edge.
    const double r = bounds().width() / hwanOfSize_;
    double acc = 0;
    for (const QxStatPieSliceRef& slice : slicesArray_) {
        // fPercent is a fraction of 1, and acc is the sum of the slices before this one. With the
        // default offset of 90, shares of 0.25 and 0.5 give a first slice from 90 to 180 degrees
        // with its middle at 135, and a second from 180 to 360 with its middle at 270.
        const double p = slice->fPercent;
        const double start = acc * 360 + offsetAngel_;
        const double end = (acc + p) * 360 + offsetAngel_;
        const double middle = start + p * 180;
        // The slice gets a tip of its own, which opens a gap to its neighbours. For an offset of 4
        // and a middle of 135 degrees it lies about 2.83 left of the centre and 2.83 above it.
        const QPointF own = c + centerOffset_ * QPointF(std::cos(radians(middle)), std::sin(radians(middle)));
        QPainterPath path(own);
        path.lineTo(own + r * QPointF(std::cos(radians(start)), std::sin(radians(start))));
        // QPainterPath's angles run the other way in y-up coordinates.
        path.arcTo(QRectF(own.x() - r, own.y() - r, 2 * r, 2 * r), -start, -(end - start));
        path.lineTo(own);
        slice->path = path;
        acc += p;
    }
}

void QxStatPieChartView::drawRect(QPainter& painter, const QRectF&) {
    if (drawBackground_) drawChartBackground(painter);
    // Laying out on each pass lets new slices, a resize or a changed offset take effect with the
    // next repaint.
    layoutSlices();
    painter.save();
    // The slices' paths are y-up: flip them onto the painter.
    painter.translate(0, bounds().height());
    // Together with the translation this maps y to height - y: at a height of 180, a path's y of
    // 30 is painted at 150.
    painter.scale(1, -1);
    for (const QxStatPieSliceRef& slice : slicesArray_)
        painter.fillPath(slice->path, slice->hightLight ? slice->hightLightColor : slice->color);
    // The flip must end before the image is drawn, or it would come out upside down.
    painter.restore();
    const QImage& bottom = chartBottom();
    const QPointF c = getCenterPoint();
    const QSizeF size = pointSize(bottom);
    painter.drawImage(qtRect(QRectF(QPointF(c.x() - size.width() / 2, c.y() - size.height() / 2), size)), bottom);
}

void QxStatPieChartView::setCaption(const QString& text) {
    if (titleView_->text() != text) titleView_->setText(text);
}

QString QxStatPieChartView::captionText() const { return titleView_->text(); }

void QxStatPieChartView::hoverAt(QPointF point) {
    // The button is tested first, so it wins where its circle overlaps the slices' inner parts.
    if (buttonPath_.contains(point)) {
        setCaption(QXLOCALESTRING(QStringLiteral("Stats-2-11")));
        return;
    }
    bool changed = false;
    // The loop goes on after a hit because the slice just left needs its highlight cleared as
    // well; moving from one slice to the next flips two flags but asks for one repaint.
    for (const QxStatPieSliceRef& slice : slicesArray_) {
        const bool inside = slice->path.contains(point);
        if (inside) setCaption(QStringLiteral("%1\n%2").arg(slice->name, slice->getMemorySize()));
        if (inside != slice->hightLight) {
            slice->hightLight = inside;
            changed = true;
        }
    }
    if (changed) update();
}

void QxStatPieChartView::hoverEnded() {
    bool changed = false;
    for (const QxStatPieSliceRef& slice : slicesArray_) {
        changed = changed || slice->hightLight;
        slice->hightLight = false;
    }
    if (changed) update();
    setCaption(QXLOCALESTRING(QStringLiteral("Stats-2-11")));
}

void QxStatPieChartView::updateTrackingAreas() {
    // Without this, another area would pile up on the bounds with each call.
    removeAllTrackingAreas();
    addTrackingArea(bounds(),
                    vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways,
                    this);
}

void QxStatPieChartView::mouseMoved(const vb::ui::Event& event) {
    hoverAt(convertPointFromWindow(event.locationInWindow()));
}

void QxStatPieChartView::mouseExited(const vb::ui::Event&) { hoverEnded(); }

void QxStatPieChartView::startAnimation() {
    const QRectF f = frame();
    // Centred anew at each start, since the frame may have changed: in a 180 point square the
    // spinner's corner is at 77.5, 77.5.
    loadingView_->setFrame(QRectF(QPointF(f.width() / 2 - 12.5, f.height() / 2 - 12.5), QSizeF(25, 25)));
    loadingView_->show();
    loadingView_->raise();
    titleView_->hide();
    loadingView_->startAnimation();
    // A click leaves a toggle button switched on, so it is set back to off before it is disabled.
    purgeButton_->setState(0);
    purgeButton_->setEnabled(false);
}

void QxStatPieChartView::stopAnimation() {
    titleView_->show();
    // Hiding alone would leave the timer running.
    loadingView_->stopAnimation();
    loadingView_->hide();
    purgeButton_->setEnabled(true);
}
