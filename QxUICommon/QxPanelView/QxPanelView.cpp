/*
 * Wraps a sector layer in a view and animates it to each new progress. setProgress() stores the
 * target and attaches the animation; the layer's display handler calls update(), and drawRect()
 * renders the layer. When the animation stops, the layer's own value takes the stored target.
 */
#include "QxPanelView/QxPanelView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {
const QString kProgressKey = QStringLiteral("progress");
}

QxPanelView::QxPanelView(const QRectF& frame, QWidget* parent)
    : vb::ui::View(frame, parent), layer_(std::make_unique<QxSectorLayer>()) {
    layer_->setFrame(bounds());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) layer_->setContentsScale(screen->devicePixelRatio());
    layer_->setBgColor(QColor::fromRgbF(209 / 255.0f, 209 / 255.0f, 209 / 255.0f, 1.0f));
    layer_->setFillColor(QColor::fromRgbF(140 / 255.0f, 191 / 255.0f, 219 / 255.0f, 1.0f));
    layer_->setDisplayHandler([this] { update(); });
}

// The handler captures this and the layer is destroyed after this body, so the handler is detached
// first.
QxPanelView::~QxPanelView() { layer_->setDisplayHandler(nullptr); }

void QxPanelView::setProgress(double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == progress_) return;
    const double old = progress_;
    progress_ = progress;
    QxProgressAnimation animation;
    animation.toValue = progress;
    // The distance counts from the previous target, not from the value on screen: 0.25 to 0.75
    // takes 1 s.
    animation.duration = 2 * std::fabs(old - progress);
    animation.fillForwards = true;
    animation.removedOnCompletion = true;
    animation.didStop = [this](bool finished) { animationDidStop(finished); };
    layer_->addAnimation(animation, kProgressKey);
}

void QxPanelView::animationDidStop(bool finished) {
    (void)finished;
    layer_->setProgress(progress_);
}

void QxPanelView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    (void)dirtyRect;
    painter.save();
    painter.translate(qtRect(layer_->frame()).topLeft());
    layer_->render(painter);
    painter.restore();
}

void QxPanelView::resizeEvent(QResizeEvent* event) {
    vb::ui::View::resizeEvent(event);
    viewFrameChanged();
}

void QxPanelView::viewFrameChanged() { layer_->setFrame(bounds()); }

void QxPanelView::viewDidMoveToWindow() { update(); }
