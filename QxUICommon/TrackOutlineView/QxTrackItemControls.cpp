/*
 * Draws and drives two small views of a tree row. The toggle button turns a press and release into
 * performClick(), which flips the state that drawRect() reads and then runs the action. The
 * running mark paints a fixed ring of spokes and leaves the turning to the animation held in
 * spin_, which startAnimation() sets and stopAnimation() clears.
 */
#include "TrackOutlineView/QxTrackItemControls.h"

#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"

#include <QPainter>
#include <cmath>

using namespace vb::ui;

// --- toggle button ------------------------------------------------------------------

QxTrackToggleButton::QxTrackToggleButton(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

// Any state other than 0 goes back to 0. The action runs last, so it sees the new state and
// nothing here touches the button afterwards.
void QxTrackToggleButton::performClick() {
    state_ = state_ == 0 ? 1 : 0;
    update();
    if (action_) action_(this);
}

void QxTrackToggleButton::mouseDown(Event& event) { event.accept(); }

void QxTrackToggleButton::mouseUp(Event& event) {
    if (mouse(convertPointFromWindow(event.locationInWindow()), bounds())) performClick();
}

void QxTrackToggleButton::drawRect(QPainter& p, const QRectF&) {
    const QImage& picture = state_ == 0 ? image_ : alternateImage_;
    if (!picture.isNull()) {
        const QSizeF size = imagePointSize(picture);
        const QRectF r((bounds().width() - size.width()) / 2, (bounds().height() - size.height()) / 2, size.width(),
                       size.height());
        drawImage(p, picture, qtRect(r));
        return;
    }
    const QString& text = state_ == 0 ? title_ : alternateTitle_;
    if (text.isEmpty()) return;
    p.setFont(font_);
    p.setPen(color_);
    p.drawText(qtRect(bounds()), Qt::AlignCenter | Qt::TextDontClip, text);
}

// --- running mark ---------------------------------------------------------------------

QxTrackRunningMark::QxTrackRunningMark(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

QxTrackRunningMark::~QxTrackRunningMark() { stopAnimation(); }

void QxTrackRunningMark::startAnimation() {
    if (isSpinning()) return;
    spin_ = spin(this, 1.0);
}

void QxTrackRunningMark::stopAnimation() {
    if (!spin_) return;
    // spin_ is emptied before the animation stops, so isSpinning() is already false if stopping
    // calls back. Resetting the rotation leaves the mark upright.
    auto running = std::move(spin_);
    running->stopAnimation();
    setFrameCenterRotation(0);
}

bool QxTrackRunningMark::isSpinning() const { return spin_ && spin_->isAnimating(); }

void QxTrackRunningMark::drawRect(QPainter& p, const QRectF&) {
    const QRectF r = qtRect(bounds());
    const QPointF c = r.center();
    const double outer = std::min(r.width(), r.height()) / 2 - 0.5;
    const double inner = outer * 0.45;
    p.save();
    p.translate(c);
    for (int i = 0; i < 12; ++i) {
        // The leading spoke is darkest; the ones behind it fade.
        QColor spoke(64, 64, 64);
        // Alpha falls from 1.0 at i = 0 to 0.3125 at i = 11.
        spoke.setAlphaF(0.25f + 0.75f * float(12 - i) / 12.0f);
        p.setPen(QPen(spoke, outer * 0.22, Qt::SolidLine, Qt::RoundCap));
        // Starts at twelve o'clock and steps 30 degrees clockwise, since the painter's y grows
        // downwards.
        const double a = -M_PI / 2 - double(i) * M_PI / 6;
        p.drawLine(QPointF(std::cos(a) * inner, std::sin(a) * inner),
                   QPointF(std::cos(a) * outer, std::sin(a) * outer));
    }
    p.restore();
}
