/*
 * Stacks image buttons and animates them from a common start to their places. refreshWithItems()
 * swaps the buttons, disables them and starts the animation; animationDidEnd() enables them again.
 * Pointer events, the start and the end all go through mouseEvent(), which sets the alphas.
 * Buttons are held by QPointer, so one deleted elsewhere turns null and is skipped.
 */
#include "QxController/QxPopButtonView.h"

#include "platform/ui/drawing.h"

QxPopButtonItem::QxPopButtonItem(const QRectF& frame, QWidget* parent) : Button(frame, parent) {
    setBordered(false);
    setButtonType(vb::cells::ButtonCell::Toggle);
    setImagePosition(vb::cells::ButtonCell::ImageOnly);
    setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    if (auto* c = buttonCell()) c->setImageDimsWhenDisabled(false);
}

QxPopButtonItem* QxPopButtonItem::itemWithImage(const QImage& image, QObject* target, vb::cells::Action action) {
    // Has no parent yet; it gets one when refreshWithItems() adds it to a view.
    auto* item = new QxPopButtonItem(QRectF(QPointF(0, 0), vb::ui::imagePointSize(image)));
    item->setImage(image);
    item->setTarget(target);
    item->setAction(std::move(action));
    return item;
}

// Tracks the pointer from the start, without waiting for a later update.
QxPopButtonView::QxPopButtonView(const QRectF& frame, QWidget* parent) : View(frame, parent) { updateTrackingAreas(); }

QxPopButtonView::~QxPopButtonView() {
    if (animation_) animation_->setCompletion({});
}

QList<QxPopButtonItem*> QxPopButtonView::items() const {
    QList<QxPopButtonItem*> out;
    for (const auto& i : items_)
        if (i) out.append(i);
    return out;
}

void QxPopButtonView::refreshWithItems(const QList<QxPopButtonItem*>& items) {
    if (animation_) {
        // Emptied before stopping, so the old pop's end cannot enable buttons that are about to
        // move.
        animation_->setCompletion({});
        animation_->stopAnimation();
        animation_.reset();
    }
    for (const auto& old : items_) {
        // A button that is also in the new list is kept and only animated again.
        if (!old || items.contains(old.data())) continue;
        old->removeFromSuperview();
        // Deferred, so a button whose own action causes the refresh is not destroyed while still
        // handling the click.
        old->deleteLater();
    }
    items_.clear();
    for (QxPopButtonItem* item : items) items_.append(item);

    std::vector<vb::ui::ViewAnimationTarget> targets;
    qreal y = 0;
    for (QxPopButtonItem* item : items) {
        if (!item) continue;
        const QSizeF size = item->frame().size();
        // In a view 60 wide, a button 20 wide stands at x 35.
        const qreal x = frame().width() - size.width() - 5;
        const QRectF start(x, 5, size.width(), size.height());
        addSubview(item);
        item->setFrame(start);
        item->show();
        vb::ui::ViewAnimationTarget t;
        t.target = item;
        t.startFrame = start;
        t.endFrame = QRectF(x, y, size.width(), size.height());
        targets.push_back(t);
        // Two buttons 20 high end at y 0 and y 25.
        y += size.height() + 5;
        item->setEnabled(false);
    }
    animation_ = vb::ui::ViewAnimation::create(std::move(targets), 0.5);
    animation_->setAnimationBlockingMode(vb::ui::AnimationBlockingMode::Nonblocking);
    animation_->setContext(this);
    QPointer<QxPopButtonView> self(this);
    animation_->setCompletion([self](bool) {
        if (self) self->animationDidEnd();
    });
    animation_->startAnimation();
    // Sets the alphas for the starting places; animationDidEnd() does it again for the final ones.
    mouseEvent();
}

void QxPopButtonView::animationDidEnd() {
    animation_.reset();
    for (const auto& item : items_)
        if (item) item->setEnabled(true);
    mouseEvent();
}

void QxPopButtonView::updateTrackingAreas() {
    // Old areas go first, so repeated updates leave a single area with the current bounds.
    removeAllTrackingAreas();
    addTrackingArea(bounds(),
                    vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways,
                    this);
}

void QxPopButtonView::mouseEntered(const vb::ui::Event&) { mouseEvent(); }
void QxPopButtonView::mouseExited(const vb::ui::Event&) { mouseEvent(); }
// Needed besides entered and exited, since moving from one button to the next does not leave the
// view.
void QxPopButtonView::mouseMoved(const vb::ui::Event&) { mouseEvent(); }

void QxPopButtonView::mouseEvent() {
    const QPointF p = mouseLocation();
    for (const auto& item : items_) {
        if (!item) continue;
        const QRectF f = item->frame();
        // The far edges are excluded, so two touching frames never both count as under the
        // pointer: a frame from 10 to 30 holds 10 but not 30.
        const bool in = p.x() >= f.left() && p.x() < f.right() && p.y() >= f.top() && p.y() < f.bottom();
        item->setAlphaValue(in ? 1.0 : 0.6);
    }
}
