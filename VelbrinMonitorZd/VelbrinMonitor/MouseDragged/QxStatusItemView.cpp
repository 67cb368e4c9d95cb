/*
 * Handles the status item's mouse input and lets it be dragged out of the menu bar to become the
 * mini window. Clicks, hovering and scrolling go to delegates, if set. A drag renders both
 * pictures first, then the session's callbacks move the image and settle the drop.
 */
#include "QxStatusItemView.h"

#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/screen.h"
#include "platform/ui/screenshot.h"

// `p` is the window's centre. If the window would touch the strip, it is lowered until its top
// edge meets the top of the visible frame: a frame from 0 to 800 and a height of 100 give y = 750.
// x is left alone.
QPointF dropPointBelowStrip(QPointF p, QSizeF size, const QRectF& strip) {
    const QRectF window(p.x() - size.width() / 2, p.y() - size.height() / 2, size.width(), size.height());
    if (window.intersects(strip)) {
        const QRectF visible = vb::ui::screen::visibleFrame();
        p.setY(visible.y() + visible.height() - size.height() * 0.5);
    }
    return p;
}

QxStatusItemView::QxStatusItemView(const QRectF& frame, QWidget* parent) : QxTouchSliderView(frame, parent) {}

QImage QxStatusItemView::imageWithView(QWidget* view) {
    if (!view) return {};
    return vb::ui::renderWidget(view, 2.0);
}

void QxStatusItemView::updateTrackingAreas() {
    removeAllTrackingAreas();
    addTrackingArea(bounds(), vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
}

void QxStatusItemView::mouseDown(vb::ui::Event&) {}

void QxStatusItemView::mouseUp(vb::ui::Event&) {
    if (delegate_) delegate_->mouseUp(this);
}

void QxStatusItemView::mouseEntered(const vb::ui::Event&) {
    if (delegate_) delegate_->mouseEnter(this);
}

void QxStatusItemView::mouseExited(const vb::ui::Event&) {
    if (delegate_) delegate_->mouseExist(this);
}

void QxStatusItemView::scrollWheel(vb::ui::Event& event) {
    QxTouchSliderViewDelegate* delegate = sliderDelegate();
    const qreal dx = event.scrollingDeltaX(), dy = event.scrollingDeltaY();
    if (!delegate || (dx == 0 && dy == 0)) return;
    // Either axis is enough for true: dy = 3 with dx = 1 still passes true, dy = 3 alone passes
    // false.
    delegate->crossSlider(dy < 0 || dx > 0);
}

void QxStatusItemView::mouseDragged(vb::ui::Event& event) {
    if (vb::ui::DragSession::current()) return;
    startDragAt(event.screenLocation());
}

void QxStatusItemView::startDragAt(QPointF screenPoint) {
    insideImage_ = imageWithView(this);
    outsideImage_ = imageWithView(miniWndView_);
    vb::ui::DragSession::begin(this, screenPoint, this);
}

void QxStatusItemView::draggedImageBeganAt(QPointF p) {
    // The strip is kept for the whole drag, so the drop is judged by the same rectangle the effect
    // was started with.
    statusBarRect_ = vb::ui::screen::menuBarStrip();
    vb::ui::DragImageEffect::shared().start(statusBarRect_, p, QPointF(0, 0), insideImage_, outsideImage_, true);
}

void QxStatusItemView::draggedImageMovedTo(QPointF p) { vb::ui::DragImageEffect::shared().moveTo(p); }

void QxStatusItemView::draggedImageEndedAt(QPointF p, unsigned operation) {
    auto& effect = vb::ui::DragImageEffect::shared();
    if (!statusBarRect_.contains(p)) {
        const QSizeF size = miniWndView_ ? miniWndView_->frame().size() : QSizeF();
        p = dropPointBelowStrip(p, size, statusBarRect_);
        auto& defaults = vb::UserDefaults::standard();
        // Stored before the notifications go out, so that an observer reading the flag finds the
        // new value.
        defaults.setObject(0, QxKey::DisplayWndFlag);
        auto& center = vb::NotificationCenter::defaultCenter();
        center.postNotificationName(QString::fromLatin1(kResetMinWndPos), nullptr, {{"object", p}});
        center.postNotificationName(QString::fromLatin1(kRefreshNotification), nullptr);
        effect.setSlideBack(false);
        defaults.synchronize();
    }
    effect.end(operation);
}
