/*
 * Takes a picture of a widget, puts it in a small clear window and moves that window between two
 * points with an animation. setImage() comes before flyWithFrom(), because the flight centres the
 * window by the size the image gave it. The animation's completion leads to animationDidEnd(),
 * which clears the flight, hides the window and hands control to the caller's handler.
 */
#include "QxController/QxFlyWindow.h"

#include "platform/dispatch/dispatch.h"
#include "platform/ui/drawing.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

namespace {

// Shows one image scaled to fill the view on both axes.
class FlyImageView : public vb::ui::View {
public:
    using View::View;
    void setImage(const QImage& image) {
        image_ = image;
        setNeedsDisplay();
    }

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        if (!image_.isNull()) vb::ui::drawImage(painter, image_, qtRect(bounds()));
    }

private:
    QImage image_;
};

}  // namespace

QxFlyWindow::QxFlyWindow() : Window(QRectF(0, 0, 64, 64), vb::ui::BorderlessWindowMask) {
    setReleasedWhenClosed(false);
    setMovableByWindowBackground(false);
    setBackgroundColor(Qt::transparent);
    setLevel(vb::ui::FloatingWindowLevel + 3000);
    setOpaque(false);
    setHasShadow(false);
}

QxFlyWindow::~QxFlyWindow() {
    // animation() shares the pointer, so the animation may outlive the window; emptying its
    // completion cuts the tie.
    if (animation_) animation_->setCompletion({});
}

QImage QxFlyWindow::imageWithView(QWidget* view) {
    if (!view || view->size().isEmpty()) return {};
    const qreal scale = view->devicePixelRatioF();
    // Sized in device pixels: a 100 x 50 view at ratio 2 gives 200 x 100. The ratio is set before
    // the painter opens, so painting stays in points.
    QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Without DrawWindowBackground, places the view does not paint itself keep the transparent
    // fill.
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void QxFlyWindow::setImage(const QImage& image) {
    image_ = image;
    const QSizeF size = vb::ui::imagePointSize(image);
    const QRectF f = frame();
    setFrame(QRectF(std::round(f.x()), std::round(f.y()), std::round(size.width()), std::round(size.height())), false);
    // Made once, on the first image, and owned by the content view; later calls only resize it and
    // swap the picture.
    if (!imageView_) {
        imageView_ = new FlyImageView(contentView()->bounds(), contentView());
        imageView_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewWidthSizable | vb::ui::ViewMaxXMargin |
                                        vb::ui::ViewMinYMargin | vb::ui::ViewHeightSizable | vb::ui::ViewMaxYMargin);
    }
    imageView_->setFrameSize(size);
    // The cast holds because imageView_ is assigned only above, with a FlyImageView.
    static_cast<FlyImageView*>(imageView_)->setImage(image);
}

void QxFlyWindow::flyWithFrom(QPointF from, QPointF to, std::function<void()> completionHandler) {
    completionHandler_ = std::move(completionHandler);
    if (animation_) {
        // A new flight replaces the one under way without running its end.
        animation_->setCompletion({});
        animation_->stopAnimation();
        animation_.reset();
    }
    // Set before the window is ordered front, so a fade in does not flash at full opacity.
    setAlphaValue(flyEffect_ == 0 ? 1.0 : 0.0);
    orderFront();

    const QSizeF size = frame().size();
    // Half the size is taken off to centre the window: 64 x 64 flown from (100, 100) starts at
    // (68, 68). The end uses the same size, so the window moves without resizing.
    const QRectF start(from.x() - size.width() / 2, from.y() - size.height() / 2, size.width(), size.height());
    setFrame(start, true);
    const QRectF end(to.x() - size.width() / 2, to.y() - size.height() / 2, size.width(), size.height());

    vb::ui::ViewAnimationTarget target;
    target.target = this;
    target.startFrame = start;
    target.endFrame = end;
    target.effect = flyEffect_ == 1 ? vb::ui::ViewAnimationEffect::FadeIn : vb::ui::ViewAnimationEffect::FadeOut;
    animation_ = vb::ui::ViewAnimation::create({target}, flyDuration_);
    animation_->setAnimationBlockingMode(vb::ui::AnimationBlockingMode::NonblockingThreaded);
    animation_->setContext(this);
    QPointer<QxFlyWindow> self(this);
    animation_->setCompletion([self](bool) {
        if (!self) return;
        // The end is handled on the main thread, at once when it is reported there.
        vb::dispatch::syncMain([self] {
            // Checked again, since the window can go between the report and this call.
            if (self) self->animationDidEnd();
        });
    });
    animation_->startAnimation();
}

void QxFlyWindow::animationDidEnd() {
    // Cleared before the handler runs, so the handler finds no flight under way and may start
    // another.
    animation_.reset();
    orderOut();
    if (completionHandler_) {
        // Moved out first: a handler that calls flyWithFrom() stores a new one, which must not be
        // wiped afterwards. The explicit null is needed because a moved-from std::function has no
        // defined content.
        std::function<void()> handler = std::move(completionHandler_);
        completionHandler_ = nullptr;
        handler();
    }
}
