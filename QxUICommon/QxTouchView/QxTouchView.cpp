/*
 * Turns two-finger touches into a page slide made of two pictures. A pair of fingers going down
 * starts tracking; movement goes through move(), which puts up the pictures and hides the content;
 * a lift picks a closing slide or ends at once. A closing slide finishes in endMove(), which
 * brings the content back, and only then runs the step that tells the delegate of a page change.
 * isAnimation_ spans the slide and keeps a new swipe from starting, while the other tracking state
 * is reset as soon as the fingers lift.
 */
#include "QxTouchView/QxTouchView.h"

#include "platform/system/version.h"
#include "platform/ui/animation.h"
#include "platform/ui/drawing.h"
#include "platform/ui/screenshot.h"

#include <QPainter>
#include <cmath>

using vb::ui::Touch;
using vb::ui::TouchEvent;

// --- image view --------------------------------------------------------------------

void QxTouchImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void QxTouchImageView::drawRect(QPainter& painter, const QRectF&) {
    vb::ui::drawImage(painter, image_, qtRect(bounds()));
}

// --- touch view --------------------------------------------------------------------

QxTouchView::QxTouchView(const QRectF& frame, QWidget* parent) : View(frame, parent) { awakeFromNib(); }

QxTouchView::~QxTouchView() {
    // The moving view is ours whether it is shown or not; deleting it ends a
    // running slide quietly.
    delete moveDisplayView_.data();
}

void QxTouchView::awakeFromNib() {
    if (loaded_) return;
    loaded_ = true;
    const vb::SystemVersion version = vb::systemVersion();
    // 10.6 stops here, while 10.7 and 11.0 go on. The early return leaves currentItem_ and
    // moveDisplayView_ null; with canTouch_ false no swipe starts, so move() does not reach them.
    if (version.majorVersion <= 10 && version.minorVersion <= 6) {
        canTouch_ = false;
        return;
    }
    canTouch_ = true;
    setAcceptsTouchEvents(true);
    setWantsRestingTouches(true);
    touchType_ = TouchTypeNone;
    // move() writes its picture into the current record without a null test, so there must be one
    // before the first swipe.
    currentItem_ = std::make_shared<QxSnapshot>();
    buildMoveDisplayView();
}

QImage QxTouchView::leftShadowImage() {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QStringLiteral("touchShadow1"), 2.0);
}

QImage QxTouchView::rightShadowImage() {
    return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), QStringLiteral("touchShadow2"), 2.0);
}

void QxTouchView::buildMoveDisplayView() {
    const QRectF b = bounds();
    const double width = b.width() + 2 * kShadowMargin;
    // A view 480 wide gets a moving view of 512 starting at -16, so the picture inside covers the
    // bounds exactly. It has no parent until move() adds it, so the destructor must delete it.
    moveDisplayView_ = new vb::ui::View(QRectF(-kShadowMargin, 0, width, b.height()), nullptr);
    moveDisplayView_->hide();
    const QImage left = leftShadowImage();
    const QImage right = rightShadowImage();
    const double leftWidth = vb::ui::imagePointSize(left).width();
    const double rightWidth = vb::ui::imagePointSize(right).width();
    auto* leftShadow = new QxTouchImageView(QRectF(0, 0, leftWidth, b.height()), moveDisplayView_);
    leftShadow->setImage(left);
    leftShadow->setAutoresizingMask(vb::ui::ViewHeightSizable | vb::ui::ViewMaxXMargin);
    auto* rightShadow = new QxTouchImageView(QRectF(width - rightWidth, 0, rightWidth, b.height()), moveDisplayView_);
    rightShadow->setImage(right);
    rightShadow->setAutoresizingMask(vb::ui::ViewHeightSizable | vb::ui::ViewMinXMargin);
}

QImage QxTouchView::snapshot() {
    const qreal scale = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    return vb::ui::renderWidget(this, scale);
}

void QxTouchView::scrollWheel(vb::ui::Event& event) {
    // touchesMovedWithEvent() follows no movement until this is set, and a lift clears it, so each
    // swipe needs a scroll event of its own.
    isScrollWheel_ = true;
    event.accept();
}

// --- tracking the fingers ------------------------------------------------------------

void QxTouchView::touchesBeganWithEvent(TouchEvent& event) {
    event.accept();
    if (!canTouch_ || isAnimation_ || startFingersTouches_) return;
    const QList<Touch> touches = event.touchesMatchingPhase(vb::ui::TouchPhaseTouching, this);
    if (touches.size() != 2) return;
    startFingersTouches_ = touches;
    // The neighbours are dropped here and not at the lift, because the base didSlide steps read
    // them after the closing slide.
    preItem_.reset();
    nextItem_.reset();
}

void QxTouchView::touchesMovedWithEvent(TouchEvent& event) {
    event.accept();
    if (!isScrollWheel_ || !startFingersTouches_) return;
    const QList<Touch> moved = event.touchesMatchingPhase(vb::ui::TouchPhaseMoved, this);
    if (moved.size() != 2) return;
    double travel = 0;
    int found = 0;
    for (const Touch& now : moved)
        for (const Touch& start : *startFingersTouches_)
            if (start.identity() == now.identity()) {
                // Fingers are paired by identity and their mean travel counts: 0.30 to 0.54 and
                // 0.50 to 0.72 give (0.24 + 0.22) / 2 = 0.23.
                travel += now.normalizedPosition().x() - start.normalizedPosition().x();
                ++found;
                break;
            }
    if (found == 0) return;
    // Kept even when move() skips the step as too early, so the lift judges the latest distance.
    moveDistance_ = travel / found;
    move();
}

void QxTouchView::touchesEndedWithEvent(TouchEvent& event) {
    event.accept();
    liftFingers();
}

void QxTouchView::touchesCancelledWithEvent(TouchEvent& event) {
    event.accept();
    liftFingers();
}

void QxTouchView::liftFingers() {
    if (!isAnimation_) {
        // Distance and fixed direction must agree: a swipe begun to the right and lifted at -0.3
        // slides to rest, as does one lifted at exactly 0.2.
        if (moveDistance_ < -kPageChangeTravel && touchType_ == TouchTypeForward)
            slideForward();
        else if (moveDistance_ > kPageChangeTravel && touchType_ == TouchTypeBack)
            slideBack();
        else if (moveDistance_ != 0)
            slideToRest();
        // The fingers came back exactly to their start (or every moving finger
        // replaced a start finger) with the pictures up: the lift still ends the
        // move, so no picture outlives the swipe.
        else if (isMoving_)
            endMove();
    }
    isScrollWheel_ = false;
    isMoving_ = false;
    moveDistance_ = 0;
    touchType_ = TouchTypeNone;
    startFingersTouches_.reset();
}

// --- move steps ------------------------------------------------------------------------

QxSnapshotPtr QxTouchView::fetchPreItem() { return dataSource_ ? dataSource_->preItem(this) : nullptr; }
QxSnapshotPtr QxTouchView::fetchNextItem() { return dataSource_ ? dataSource_->nextItem(this) : nullptr; }

void QxTouchView::move() {
    if (moveDistance_ == 0) return;
    const vb::Clock::TimePoint now = vb::monotonicNow();
    if (moveDate_ && now - *moveDate_ < std::chrono::duration<double>(kMoveStepInterval)) return;
    moveDate_ = now;
    if (delegate_) delegate_->wantsLayer(this, true);

    const QRectF b = bounds();
    if (!isMoving_) {
        imgView1_ = new QxTouchImageView(b);
        imgView2_ = new QxTouchImageView(b);
        // Taken before the two pictures are added, so neither appears in it. The record is shared,
        // so one kept in a subclass's history gets the fresh picture too.
        currentItem_->setSnapshotImage(snapshot());
        imgView2_->setImage(currentItem_->snapshotImage());
        const QRectF frame2 = imgView2_->frame();
        moveDisplayView_->setFrame(frame2.adjusted(-kShadowMargin, 0, kShadowMargin, 0));
        imgView2_->setFrameOrigin(QPointF(kShadowMargin, 0));
        moveDisplayView_->addSubview(imgView2_);
        addSubview(imgView1_);
        addSubview(moveDisplayView_);
        if (moveDistance_ < 0) {
            touchType_ = TouchTypeForward;
            nextItem_ = fetchNextItem();
        } else {
            touchType_ = TouchTypeBack;
            preItem_ = fetchPreItem();
        }
        isMoving_ = true;
    }

    QxSnapshotPtr item;
    if (touchType_ == TouchTypeBack && moveDistance_ >= 0)
        item = preItem_;
    else if (touchType_ == TouchTypeForward && moveDistance_ <= 0)
        item = nextItem_;
    // isMoving_ stays true, so the pictures can return when the fingers do, without asking for the
    // neighbour again.
    if (!item) return cancelMove();

    imgView1_->setImage(item->snapshotImage());
    imgView1_->show();
    // At 0.25 of a 480 wide view the origin is 120 - 16 = 104, which puts the picture itself at
    // 120.
    moveDisplayView_->setFrameOrigin(QPointF(moveDistance_ * b.width() - kShadowMargin, 0));
    moveDisplayView_->show();
    hideContent();
}

void QxTouchView::cancelMove() {
    moveDisplayView_->setFrameOrigin(QPointF(-kShadowMargin, 0));
    showContent();
    if (imgView1_) imgView1_->hide();
    moveDisplayView_->hide();
}

void QxTouchView::hideContent() {
    for (QObject* child : children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow() || widget == imgView1_ || widget == moveDisplayView_) continue;
        if (widget->isHidden()) continue;  // hidden by the page: stays hidden
        widget->hide();
        hiddenContent_.append(widget);
    }
}

void QxTouchView::showContent() {
    // Content deleted or moved to another parent meanwhile is passed over.
    for (const QPointer<QWidget>& widget : std::as_const(hiddenContent_))
        if (widget && widget->parentWidget() == this) widget->show();
    hiddenContent_.clear();
}

// --- closing slides ----------------------------------------------------------------------

void QxTouchView::slide(double targetX, double duration, void (QxTouchView::*finished)()) {
    const QRectF frame = moveDisplayView_->frame();
    isAnimation_ = true;
    vb::ui::animateFrame(moveDisplayView_, QRectF(QPointF(targetX, 0), frame.size()), duration,
                         vb::ui::AnimationCurve::EaseInOut, [this, finished](bool) {
                             // The content is back before the delegate is told of the page. The
                             // call through the member pointer is virtual, so a subclass's
                             // override runs.
                             endMove();
                             if (finished) (this->*finished)();
                         });
}

void QxTouchView::slideBack() {
    if (!preItem_) return endMove();
    const double mw = moveDisplayView_->frame().width(), x = moveDisplayView_->frame().x();
    // The time shrinks with the way already gone: at x = 104 of 512, 0.2 * 408 / 512 is about 0.16
    // s. For a 480 wide view the target is 496, which puts the picture's left edge at 512, outside
    // the view.
    slide(bounds().width() + kShadowMargin, kSlideDuration * (mw - x) / mw, &QxTouchView::didSlideBack);
}

void QxTouchView::slideForward() {
    if (!nextItem_) return endMove();
    const double mw = moveDisplayView_->frame().width(), x = moveDisplayView_->frame().x();
    // For a 480 wide view the target is -528, so the right edge of the 512 wide moving view stops
    // at -16, out of sight.
    slide(-(bounds().width() + 3 * kShadowMargin), kSlideDuration * (mw + x) / mw, &QxTouchView::didSlideForward);
}

void QxTouchView::slideToRest() {
    const double mw = moveDisplayView_->frame().width(), x = moveDisplayView_->frame().x();
    // The page stays the same, so no finished step is passed and the delegate hears only
    // wantsLayer().
    slide(-kShadowMargin, kSlideDuration * (mw - std::abs(x)) / mw, nullptr);
}

void QxTouchView::didSlideBack() {
    if (delegate_) delegate_->goBack(this, preItem_ ? preItem_->info() : QVariant());
}

void QxTouchView::didSlideForward() {
    if (delegate_) delegate_->goForward(this, nextItem_ ? nextItem_->info() : QVariant());
}

void QxTouchView::endMove() {
    if (delegate_) delegate_->wantsLayer(this, false);
    showContent();
    delete imgView1_.data();
    // The moving view itself is only detached below, so it and its shadow strips serve the next
    // swipe.
    delete imgView2_.data();
    isAnimation_ = false;
    if (moveDisplayView_) moveDisplayView_->removeFromSuperview();
}
