#include "QxBaseImageUtil/QxAnimationButton.h"

#include "platform/ui/animation.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QTransform>
#include <cmath>

namespace {

// The start of the turn, -pi/2 as the single-precision value it is given in.
constexpr float kStartRotation = -1.5707963705062866f;

// Draws the button's picture where the animation has it: raised by the drop
// (lowered in a flipped superview, where y runs down) and squeezed about its
// middle by the turn (seen straight on, a turn about the horizontal axis
// shortens the picture by its cosine). The picture may lie outside the
// button's own rectangle.
class EntranceEffect : public QGraphicsEffect {
public:
    EntranceEffect(QxAnimationButton* button, bool down) : QGraphicsEffect(button), button_(button), down_(down) {}

    void setPhase(double t) {
        phase_ = t;
        updateBoundingRect();
        update();
    }

    QRectF boundingRectFor(const QRectF& rect) const override {
        return down_ ? rect.adjusted(0, 0, 0, rect.height()) : rect.adjusted(0, -rect.height(), 0, 0);
    }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (picture.isNull() || !button_) return;
        const QSizeF size = QSizeF(picture.size()) / picture.devicePixelRatio();
        const double drop = QxAnimationButton::dropAt(phase_, size.height());
        const double squeeze = std::cos(QxAnimationButton::rotationAt(phase_));
        const QPointF centre = QPointF(offset) + QPointF(size.width() / 2, size.height() / 2);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        QTransform t;
        t.translate(centre.x(), centre.y() + (down_ ? drop : -drop));
        t.scale(1, squeeze);
        t.translate(-centre.x(), -centre.y());
        painter->setTransform(t, true);
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

private:
    QPointer<QxAnimationButton> button_;
    bool down_;
    double phase_ = 0;
};

}  // namespace

QxAnimationButton::QxAnimationButton(const QRectF& frame, QWidget* parent) : QxButtonBase(frame, parent) {}

QxAnimationButton::~QxAnimationButton() {
    if (!animation_) return;
    animation_->setCompletion({});
    animation_->stopAnimation();
}

double QxAnimationButton::rotationAt(double t) { return double(kStartRotation) * (1 - t); }

bool QxAnimationButton::isAnimating() const { return animation_ && animation_->isAnimating(); }

double QxAnimationButton::animationProgress() const { return isAnimating() ? phase_ : 1.0; }

void QxAnimationButton::showAnimation() {
    if (isAnimating()) return;
    const vb::ui::View* super = superview();
    QPointer<EntranceEffect> effect = new EntranceEffect(this, super && super->isFlipped());
    setGraphicsEffect(effect);  // the button is now drawn through the effect
    phase_ = 0;
    effect->setPhase(0);
    QPointer<QxAnimationButton> self(this);
    animation_ = vb::ui::ValueAnimation::create(
        0, 1,
        [self, effect](double t) {
            if (!self) return;
            self->phase_ = t;
            if (effect) effect->setPhase(t);
        },
        kDuration, vb::ui::AnimationCurve::Linear);
    animation_->setCompletion([self](bool) {
        if (self) self->animationDidStop();
    });
    animation_->startAnimation();
}

void QxAnimationButton::animationDidStop() {
    // Drawn plainly again, with no animation left.
    phase_ = 1;
    setGraphicsEffect(nullptr);
    animation_.reset();
}

void QxAnimationButton::setVisible(bool visible) {
    const bool wasHidden = isHidden();
    QxButtonBase::setVisible(visible);
    if (visible && wasHidden) showAnimation();
}

void QxAnimationButton::viewDidMoveToWindow() {
    QxButtonBase::viewDidMoveToWindow();
    if (window()) showAnimation();
}

bool QxAnimationButton::event(QEvent* event) {
    const bool handled = QxButtonBase::event(event);
    if (event->type() == QEvent::ParentChange && parentWidget()) showAnimation();
    return handled;
}
