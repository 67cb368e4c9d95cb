/*
 * Fades a floating picture in and out as it follows a drag, and separately tracks a mouse drag and
 * reports it to a source. The effect keeps one borderless window whose view paints two images,
 * mixed by a share that tips as the pointer crosses the source rectangle. Call start first: moveTo
 * and end do nothing while the window is hidden. The session holds the mouse through a tiny
 * widget, passes moves and the release on, then deletes itself. Neither half calls the other here.
 */
#include "platform/ui/drag_image.h"

#include "platform/ui/animation.h"
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace vb::ui {

namespace {
constexpr double kFadeIn = 0.125;
constexpr double kCrossFade = 0.2;
constexpr double kSlideBack = 0.15;
constexpr double kFadeOut = 0.125;

// Converts pixels to points: a 200x100 image with ratio 2 measures 100x50. A null image counts as
// empty.
QSizeF pointSize(const QImage& image) {
    if (image.isNull()) return {0, 0};
    return QSizeF(image.size()) / image.devicePixelRatio();
}
}  // namespace

// Draws the two images centred, the inside one at the effect's share over
// the outside one at the rest.
class DragImageView : public View {
public:
    DragImageView(DragImageEffect* effect, QWidget* parent) : View(parent), effect_(effect) {}
    // Shared by on-screen drawing and picture(). At a share of 0.25 the outside image is drawn
    // first at 0.75, then the inside one over it at 0.25.
    void paintImages(QPainter& p, const QRectF& area) const {
        auto draw = [&](const QImage& image, qreal opacity) {
            if (image.isNull() || opacity <= 0) return;
            const QSizeF s = pointSize(image);
            p.setOpacity(opacity);
            p.drawImage(QRectF(area.center() - QPointF(s.width() / 2, s.height() / 2), s), image);
        };
        draw(effect_->outside_image_, 1 - effect_->share_);
        draw(effect_->inside_image_, effect_->share_);
        p.setOpacity(1);
    }

protected:
    void drawRect(QPainter& p, const QRectF&) override { paintImages(p, qtRect(bounds())); }

private:
    // Not owned. Its images and share are read at each paint, so a change shows after a plain
    // update().
    DragImageEffect* effect_;
};

DragImageEffect& DragImageEffect::shared() {
    // Never deleted here, so its window is not torn down during static destruction, when the
    // application object may already be gone.
    static auto* effect = new DragImageEffect;
    return *effect;
}

DragImageEffect::DragImageEffect() = default;

DragImageEffect::~DragImageEffect() {
    // The animation callbacks use window_, so they must stop before it is deleted.
    stopAll();
    delete window_;
}

void DragImageEffect::stopAll() {
    for (auto* a : {&fade_, &cross_, &slide_}) {
        if (*a) {
            // The local copy keeps the animation alive after the member is reset. Clearing the
            // completion before stopping keeps an old drag from triggering a fade-out or hiding
            // the window.
            auto running = *a;
            a->reset();
            running->setCompletion({});
            running->stopAnimation();
        }
    }
    // The slide's own completion normally clears this, but it has just been dropped.
    sliding_ = false;
}

void DragImageEffect::start(const QRectF& sourceRect, QPointF startPoint, QPointF offset, const QImage& insideImage,
                            const QImage& outsideImage, bool slideBack) {
    stopAll();
    if (!window_) {
        window_ = new Window(QRectF(0, 0, 1, 1), BorderlessWindowMask);
        window_->setOpaque(false);
        window_->setBackgroundColor(Qt::transparent);
        window_->setAttribute(Qt::WA_TranslucentBackground);
        window_->setHasShadow(false);
        window_->setLevel(PopUpMenuWindowLevel);
        window_->setIgnoresMouseEvents(true);
        auto* view = new DragImageView(this, window_);
        window_->setContentView(view);
    }
    source_ = sourceRect;
    start_ = startPoint;
    offset_ = offset;
    inside_image_ = insideImage;
    outside_image_ = outsideImage;
    slideBack_ = slideBack;
    // The offset runs from the pointer to the picture's centre, while the inside test uses the
    // pointer itself.
    centre_ = startPoint + offset;
    inside_ = source_.contains(startPoint);
    share_ = inside_ ? 1 : 0;
    placeWindow();
    // Made transparent before it is ordered front, so the picture does not flash at full strength
    // before the fade-in.
    window_->setAlphaValue(0);
    window_->orderFront();
    fade_ = ValueAnimation::create(
        0, 1, [this](double v) { window_->setAlphaValue(v); }, kFadeIn, AnimationCurve::Linear);
    fade_->startAnimation();
}

void DragImageEffect::placeWindow() {
    if (!window_) return;
    const QSizeF a = pointSize(inside_image_), b = pointSize(outside_image_);
    // The window fits the larger image in each direction, and at least 1x1 when both are null.
    // Images of 40x20 and 100x60 centred on (200, 200) give a 100x60 frame with its origin at
    // (150, 170).
    const QSizeF size(std::max({a.width(), b.width(), 1.0}), std::max({a.height(), b.height(), 1.0}));
    window_->setFrame(QRectF(centre_ - QPointF(size.width() / 2, size.height() / 2), size));
    window_->contentView()->update();
}

void DragImageEffect::moveTo(QPointF point) {
    if (!isShown() || sliding_) return;
    centre_ = point + offset_;
    placeWindow();
    const bool inside = source_.contains(point);
    if (inside != inside_) crossFadeTo(inside);
}

void DragImageEffect::crossFadeTo(bool inside) {
    inside_ = inside;
    if (cross_) {
        auto old = cross_;
        cross_.reset();
        old->stopAnimation();
    }
    // Starts from the current share, so crossing back halfway does not jump: a share of 0.6 runs
    // from 0.6 down to 0.
    cross_ = ValueAnimation::create(
        share_, inside ? 1 : 0,
        [this](double v) {
            share_ = v;
            if (window_) window_->contentView()->update();
        },
        kCrossFade, AnimationCurve::Linear);
    cross_->startAnimation();
}

void DragImageEffect::end(unsigned operation) {
    if (!isShown()) return;
    if (slideBack_ && operation == DragOperationNone) {
        // Makes moveTo ignore the pointer, which would otherwise pull the picture off its way
        // back.
        sliding_ = true;
        const QPointF from = centre_, to = start_ + offset_;
        slide_ = ValueAnimation::create(
            0, 1,
            [this, from, to](double t) {
                centre_ = from + (to - from) * t;
                placeWindow();
            },
            kSlideBack, AnimationCurve::EaseOut);
        slide_->setCompletion([this](bool finished) {
            // A slide that was cut short must not start the fade-out.
            if (!finished) return;
            sliding_ = false;
            fadeOut();
        });
        slide_->startAnimation();
        return;
    }
    fadeOut();
}

void DragImageEffect::fadeOut() {
    if (fade_) {
        auto old = fade_;
        fade_.reset();
        old->setCompletion({});
        old->stopAnimation();
    }
    // Starts from the present alpha, so a drag that ends during the fade-in fades from there
    // instead of flashing to full.
    fade_ = ValueAnimation::create(
        window_->alphaValue(), 0, [this](double v) { window_->setAlphaValue(v); }, kFadeOut, AnimationCurve::Linear);
    fade_->setCompletion([this](bool finished) {
        if (!finished) return;
        window_->orderOut();
        window_->setAlphaValue(1);
    });
    fade_->startAnimation();
}

bool DragImageEffect::isShown() const { return window_ && window_->isVisible(); }

qreal DragImageEffect::opacity() const { return window_ ? window_->alphaValue() : 0; }

QImage DragImageEffect::picture(qreal scale) const {
    if (!window_) return {};
    const QSizeF size = window_->frame().size();
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity());
    // The images are mixed in their own layer because paintImages sets the painter's opacity
    // outright and would overwrite the window's. Drawing the finished layer applies that opacity
    // once to the whole mix.
    QImage layer((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::SmoothPixmapTransform);
        static_cast<DragImageView*>(window_->contentView())->paintImages(lp, QRectF(QPointF(0, 0), size));
    }
    p.drawImage(QPointF(0, 0), layer);
    return image;
}

// --- drag session ------------------------------------------------------------------------

namespace {
// The one running session, or null. A session clears it only if it still points to itself, so an
// old one awaiting deletion cannot wipe out its successor.
DragSession* currentSession = nullptr;
}  // namespace

DragSession* DragSession::current() { return currentSession; }

// A session still running is released at its last location first, so its source hears the end
// before the new one hears its beginning. The session deletes itself, so the caller must not.
DragSession* DragSession::begin(DraggingSource* source, QPointF screenPoint, QObject* context) {
    if (currentSession) currentSession->release(currentSession->location_);
    auto* session = new DragSession(source, screenPoint, context);
    currentSession = session;
    if (source) source->draggedImageBeganAt(screenPoint);
    return session;
}

// hasContext_ records whether a context was given, so a null context_ can later be told apart:
// either none was passed, or it has since gone.
DragSession::DragSession(DraggingSource* source, QPointF point, QObject* context)
    : source_(source), context_(context), hasContext_(context != nullptr), location_(point) {
    // The "blank image" of the drag: a point-sized window under the pointer
    // that holds the pointer until the release.
    if (QGuiApplication::platformName() != QLatin1String("offscreen") && QApplication::instance()) {
        grabber_ = new QWidget(
            nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
        grabber_->setAttribute(Qt::WA_TranslucentBackground);
        grabber_->setGeometry(QRect(QCursor::pos(), QSize(1, 1)));
        grabber_->installEventFilter(this);
        // Qt lets only a visible widget grab the mouse, so show comes first.
        grabber_->show();
        grabber_->grabMouse();
    }
}

DragSession::~DragSession() {
    if (currentSession == this) currentSession = nullptr;
    if (grabber_) {
        grabber_->releaseMouse();
        grabber_->removeEventFilter(this);
        delete grabber_;
    }
}

bool DragSession::eventFilter(QObject* watched, QEvent* event) {
    if (watched != grabber_) return false;
    if (event->type() == QEvent::MouseMove) {
        moveTo(macScreenPointFromQt(static_cast<QMouseEvent*>(event)->globalPosition()));
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        release(macScreenPointFromQt(static_cast<QMouseEvent*>(event)->globalPosition()));
        return true;
    }
    return false;
}

void DragSession::moveTo(QPointF screenPoint) {
    if (ended_) return;
    // With its context gone, the session ends without calling the source.
    if (hasContext_ && !context_) return finish();
    if (screenPoint == location_) return;
    location_ = screenPoint;
    if (source_) source_->draggedImageMovedTo(screenPoint);
}

void DragSession::release(QPointF screenPoint) {
    if (ended_) return;
    location_ = screenPoint;
    // Set before the source is called, so a move or release made from within that callback is
    // ignored.
    ended_ = true;
    if (!(hasContext_ && !context_) && source_) source_->draggedImageEndedAt(screenPoint, DragOperationNone);
    finish();
}

void DragSession::finish() {
    ended_ = true;
    if (currentSession == this) currentSession = nullptr;
    // Deletion is deferred because this can run inside the grabber's own event, and the destructor
    // deletes the grabber.
    deleteLater();
}

}  // namespace vb::ui
