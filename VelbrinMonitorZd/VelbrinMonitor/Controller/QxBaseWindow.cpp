/*
 * Handles mouse input and the pop-up of a borderless window. Qt mouse events are converted and
 * passed to virtual handlers that subclasses extend, while enter and exit arrive through Tracker.
 * popup() swaps the content view for a PopupView showing a snapshot and enlarges the window around
 * it; animateTo() and animationDidStop() then chain three scale steps. restoreViews() undoes the
 * swap, and animationLayer_ being set marks a pop-up in progress throughout.
 */
#include "QxBaseWindow.h"

#include "platform/ui/animation.h"
#include "platform/ui/layer.h"
#include "platform/ui/screen.h"
#include "platform/ui/screenshot.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The content while the pop-up runs: draws its root layer.
class PopupView : public vb::ui::View {
public:
    using View::View;
    // Owns the snapshot layer that animationLayer_ points to, so that pointer must be cleared when
    // this view goes.
    vb::ui::Layer root;

protected:
    void drawRect(QPainter& p, const QRectF&) override { root.render(p); }
};

// The snapshot with a soft shadow (opacity 0.5, radius 4) around it.
class SnapshotLayer : public vb::ui::Layer {
public:
    void drawInContext(QPainter& p) const override {
        const QRectF r = bounds();
        p.save();
        p.setPen(Qt::NoPen);
        // Fills from the widest outline inwards with alpha 7, 10, 15 and 31 (127.5 / 4 / i, cut to
        // an integer). The fills overlap, so the shadow darkens towards the edge.
        for (int i = 4; i >= 1; --i) {
            p.setBrush(QColor(0, 0, 0, int(0.5 * 255 / 4 / i)));
            p.drawRoundedRect(r.adjusted(-i, -i + 1, i, i + 1), i, i);
        }
        p.restore();
        p.drawImage(r, snapshot);
    }
    QImage snapshot;
};

constexpr const char* kPopupKey = "popup";
}  // namespace

// Forwards the content view's tracking area to the window.
class QxBaseWindow::Tracker : public vb::ui::TrackingOwner {
public:
    explicit Tracker(QxBaseWindow* window) : window_(window) {}
    void mouseEntered(const vb::ui::Event& e) override { window_->mouseEntered(e); }
    void mouseExited(const vb::ui::Event& e) override { window_->mouseExited(e); }

private:
    QxBaseWindow* window_;
};

QxBaseWindow::QxBaseWindow(const QRectF& contentRect, unsigned, QWidget* parent)
    : Window(contentRect, vb::ui::BorderlessWindowMask, parent), tracker_(std::make_unique<Tracker>(this)) {
    setOpaque(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

QxBaseWindow::~QxBaseWindow() {
    // The completion is removed before stopping, so animationDidStop() does not run on a window
    // being destroyed.
    if (step_) {
        auto step = std::move(step_);
        step->setCompletion({});
        step->stopAnimation();
    }
    // The areas hold a bare pointer to tracker_, so they are removed while it still exists.
    if (contentView()) contentView()->removeAllTrackingAreas();
}

// The constructor adds no tracking area, so enter and exit are not reported until this has run.
void QxBaseWindow::awakeFromNib() {
    setBackgroundColor(Qt::transparent);
    if (auto* content = contentView())
        content->addTrackingArea(
            content->bounds(),
            vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways | vb::ui::TrackingInVisibleRect,
            tracker_.get());
}

// --- events -------------------------------------------------------------------------------

void QxBaseWindow::mouseEntered(const vb::ui::Event& event) {
    if (delegate_) delegate_->wndMouseEntered(event);
}

void QxBaseWindow::mouseExited(const vb::ui::Event& event) {
    if (delegate_) delegate_->wndMouseExited(event);
}

void QxBaseWindow::mouseDown(vb::ui::Event& event) {
    if (!canDrag_) return;
    initialLocation_ = event.locationInWindow();
    statusBarRect_ = vb::ui::screen::menuBarStrip();
}

void QxBaseWindow::mouseDragged(vb::ui::Event& event) {
    if (!canDrag_) return;
    setCursor(Qt::OpenHandCursor);
    const QRectF frame = this->frame();
    // The location is relative to the window, which follows the pointer. Pressed at (10, 10) and
    // now at (15, 12), a window at (100, 100) moves to (105, 102), which brings the pointer back
    // to (10, 10) inside it.
    QPointF origin = frame.topLeft() + (event.locationInWindow() - initialLocation_);
    // With y up, this puts the top edge at the top of the visible area: visible y 0 and height 775
    // give a 200 high window y = 575. The x movement is kept.
    if (QRectF(origin, frame.size()).intersects(statusBarRect_)) {
        const QRectF visible = vb::ui::screen::visibleFrame();
        origin.setY(visible.y() + visible.height() - frame.height());
    }
    setFrameOrigin(origin);
}

void QxBaseWindow::mouseUp(vb::ui::Event&) {
    if (canDrag_) setCursor(Qt::ArrowCursor);
}

void QxBaseWindow::rightMouseUp(vb::ui::Event&) {}

void QxBaseWindow::mousePressEvent(QMouseEvent* qt) {
    vb::ui::Event e;
    if (!vb::ui::Event::fromQt(qt, this, &e)) return qt->ignore();
    if (e.type() == vb::ui::LeftMouseDown) mouseDown(e);
    // Other buttons are accepted too, so that their release comes back to this window.
    qt->accept();
}

void QxBaseWindow::mouseMoveEvent(QMouseEvent* qt) {
    vb::ui::Event e;
    if (!(qt->buttons() & Qt::LeftButton) || !vb::ui::Event::fromQt(qt, this, &e)) return qt->ignore();
    mouseDragged(e);
}

void QxBaseWindow::mouseReleaseEvent(QMouseEvent* qt) {
    vb::ui::Event e;
    if (!vb::ui::Event::fromQt(qt, this, &e)) return qt->ignore();
    if (e.type() == vb::ui::LeftMouseUp) mouseUp(e);
    if (e.type() == vb::ui::RightMouseUp) rightMouseUp(e);
}

// --- pop-up ---------------------------------------------------------------------------------

QTransform QxBaseWindow::transformForScale(qreal s, qreal h) {
    // The top edge stays fixed when y is measured from the layer's middle: for s = 0.8 and h = 200
    // the shift is 20, and the top at 100 goes to 80 + 20 = 100.
    if (s == 1) return QTransform();
    // Scale first, then move (y up): x' = s x, y' = s y + (h 0.5 - h s 0.5).
    return QTransform(s, 0, 0, s, 0, h * 0.5 - h * s * 0.5);
}

// Ends the step silently, unlike interruptPopup(), which leaves the completion in place. The
// caller must restore the views itself.
void QxBaseWindow::stopStep() {
    if (!step_) return;
    auto step = std::move(step_);
    step->setCompletion({});
    step->stopAnimation();
}

void QxBaseWindow::popup() {
    // A pop-up still running is undone first; otherwise its PopupView would be taken for the real
    // content. The delegate gets no animationStop() for it.
    if (animationLayer_) {
        stopStep();
        restoreViews();
    }
    if (isVisible()) orderOut();

    vb::ui::View* content = contentView();
    if (!content) return;
    QWidget* focus = QApplication::focusWidget();
    oldFirstResponder_ = (focus && focus->window() == this) ? focus : nullptr;
    const QRectF visible = content->bounds();
    // Taken before the swap, while the real content is still in the window.
    QImage snapshot = vb::ui::renderWidget(content, 2.0);

    auto* view = new PopupView(this);
    view->root.setDisplayHandler([view] { view->update(); });
    animationView_ = view;
    oldContentView_ = replaceContentView(view);
    originalWidowFrame_ = frame();
    const QRectF f = originalWidowFrame_;
    // Doubles the size about the same centre, leaving room for the 1.25 step and the shadow: (100,
    // 100, 300, 200) becomes (-50, 0, 600, 400). The snapshot is offset by (150, 100), so it stays
    // where the content was.
    setFrame(f.adjusted(-f.width() / 2, -f.height() / 2, f.width() / 2, f.height() / 2), false);

    originalLayerFrame_ = visible.translated(f.width() / 2, f.height() / 2);
    view->root.setFrame(QRectF(QPointF(0, 0), frame().size()), false);
    auto layer = std::make_unique<SnapshotLayer>();
    layer->snapshot = snapshot;
    layer->setFrame(originalLayerFrame_, false);
    // Scaled about the top edge (y up).
    layer->setAnchorPoint(QPointF(0.5, 1.0));
    layer->setValue(vb::ui::Layer::kScale, 0.01, false);
    animationLayer_ = view->root.addSublayer(std::move(layer));
    orderFront();

    growing_ = true;
    animateTo(1.25, 0.2);
}

void QxBaseWindow::animateTo(qreal scale, double duration) {
    vb::ui::Layer* layer = animationLayer_;
    // Starts from the current scale, so each step continues where the previous one ended.
    const double from = layer->value(vb::ui::Layer::kScale);
    step_ = vb::ui::ValueAnimation::create(
        from, scale, [layer](double v) { layer->setValue(vb::ui::Layer::kScale, v, false); }, duration,
        vb::ui::AnimationCurve::Linear);
    step_->setContext(this);
    step_->setCompletion([this](bool finished) { animationDidStop(finished); });
    step_->startAnimation();
}

void QxBaseWindow::animationDidStop(bool finished) {
    if (!animationLayer_) return;
    if (!finished) {
        animationLayer_->setValue(vb::ui::Layer::kScale, 1.0, false);
        restoreViews();
        return;
    }
    // The flags name the step that just ended: growing leads to 0.8, shrinking to 1.0, and neither
    // means the last step is over. A full run takes 0.2 + 0.1 + 0.1 s.
    if (growing_) {
        growing_ = false;
        shrinking_ = true;
        animateTo(0.8, 0.1);
    } else if (shrinking_) {
        shrinking_ = false;
        animateTo(1.0, 0.1);
    } else {
        // Views go back first, so the delegate finds the real content in place. An interrupted run
        // does not reach this call.
        restoreViews();
        if (delegate_) delegate_->animationStop();
    }
}

void QxBaseWindow::interruptPopup() {
    if (!step_) return;
    step_->stopAnimation();  // reported as not finished
}

void QxBaseWindow::restoreViews() {
    if (oldContentView_) {
        // Painting is held back so that the frame change and the view swap appear as one.
        setUpdatesEnabled(false);
        setFrame(originalWidowFrame_, false);
        vb::ui::View* popupView = replaceContentView(oldContentView_);
        if (popupView) popupView->deleteLater();
        oldContentView_->show();
        if (oldFirstResponder_) oldFirstResponder_->setFocus();
        oldContentView_ = nullptr;
        oldFirstResponder_ = nullptr;
        setUpdatesEnabled(true);
    }
    animationView_ = nullptr;
    animationLayer_ = nullptr;
    step_.reset();
    growing_ = shrinking_ = false;
}

QImage QxBaseWindow::picture(qreal scale) { return vb::ui::renderWidget(this, scale); }
