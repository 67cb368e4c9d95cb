/*
 * Keeps a widget's place as a fractional, normally y-up rectangle and rounds it to Qt pixels only
 * when the widget is placed. setFrame() stores the rectangle, applyFrame() places the widget,
 * sizeChanged() carries a new size down to the child views, and frame() takes over whatever Qt did
 * by itself. Input and paint events enter through Qt's overrides, are converted, and go on to
 * virtual handlers whose accept or ignore is handed back to Qt. Views also register with a shared
 * InputRouter, whose press serial separates a repeated double-click event from a new press.
 */
#include "platform/ui/view.h"

#include "platform/ui/input_router.h"
#include "platform/ui/touch.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

namespace vb::ui {

// With TrackingAssumeInside set, the area starts out as already entered; otherwise inside_ is
// false until it is changed.
TrackingArea::TrackingArea(const QRectF& rect, unsigned options, TrackingOwner* owner, QVariant userInfo)
    : rect_(rect),
      options_(options),
      owner_(owner),
      userInfo_(std::move(userInfo)),
      inside_(options & TrackingAssumeInside) {}

View::View(QWidget* parent) : QWidget(parent) {
    // The router holds a plain pointer, so the destructor has to take it out again.
    InputRouter::instance().views.append(this);
    frame_ = QRectF(QPointF(0, 0), QSizeF(size()));
    if (parent) frame_ = macRectFromQt(QRectF(geometry()), parentHeight(), parentFlipped());
}

// Virtual calls made during this constructor run View's own versions, so a subclass's
// updateTrackingAreas() is not reached by this first setFrame().
View::View(const QRectF& frame, QWidget* parent) : View(parent) { setFrame(frame); }

View::~View() { InputRouter::instance().views.removeAll(this); }

// --- geometry -------------------------------------------------------------------

View* View::superview() const { return qobject_cast<View*>(parentWidget()); }

// The order is that of QObject::children(), which for widgets runs from the bottom of the stack to
// the top; hitTest() relies on it. Child windows are left out because they are not placed inside
// this view.
QList<View*> View::subviews() const {
    QList<View*> out;
    for (QObject* o : children())
        if (auto* v = qobject_cast<View*>(o); v && !v->isWindow()) out.append(v);
    return out;
}

void View::addSubview(View* view) {
    if (!view) return;
    // Read before reparenting: afterwards frame() would see a place that no longer fits and work
    // out a new frame against the new parent.
    const QRectF frame = view->frame();
    view->setParent(this);
    view->setFrame(frame);
    // setParent() leaves the widget hidden, so it has to be shown again.
    view->show();
}

// Without a parent the view is no longer deleted by Qt along with one, so the caller has to keep
// or delete it.
void View::removeFromSuperview() {
    hide();
    setParent(nullptr);
}

qreal View::parentHeight() const {
    // Uses the parent view's fractional height, not its pixel height, so that rounding does not
    // add up through nested views.
    if (const View* pv = superview()) return pv->frame().height();
    return parentWidget() ? parentWidget()->height() : 0;
}

bool View::parentFlipped() const {
    const View* pv = superview();
    return pv && pv->isFlipped();
}

// Tells where Qt should have the widget if frame_ is still current. For a window or a parentless
// view only the size counts, and the present position is kept.
QRect View::expectedGeometry() const {
    if (isWindow() || !parentWidget())
        return QRect(geometry().topLeft(), pixelRect(QRectF(QPointF(), frame_.size())).size());
    return pixelRect(qtRectFromMac(frame_, parentHeight(), parentFlipped()));
}

// The comparison is made in whole pixels, so the fractional frame_ survives as long as the widget
// sits where that frame would put it. This const getter may therefore rewrite frame_, which is why
// the field is mutable.
QRectF View::frame() const {
    // Qt may have placed the widget itself (a layout, setGeometry); the frame
    // then follows what Qt did.
    if (geometry() != expectedGeometry()) {
        if (isWindow() || !parentWidget())
            frame_.setSize(QSizeF(size()));
        else
            frame_ = macRectFromQt(QRectF(geometry()), parentHeight(), parentFlipped());
    }
    return frame_;
}

void View::setFrame(const QRectF& frame) {
    const QSizeF old = this->frame().size();
    // Must be stored before applyFrame(), which derives the target from it. A resize event sent
    // during that call then finds frame_ already up to date, and sizeChanged() is left to the line
    // below.
    frame_ = frame;
    applyFrame();
    if (old != frame.size()) sizeChanged(old);
}

void View::setFrameOrigin(QPointF origin) { setFrame(QRectF(origin, frame().size())); }
// topLeft() is just the frame's x and y, which in an unflipped parent is the lower-left corner.
// With y 10, going from height 20 to 30 leaves y at 10 and moves the upper edge from 30 to 40.
void View::setFrameSize(QSizeF size) { setFrame(QRectF(frame().topLeft(), size)); }

void View::applyFrame() {
    const QRect target = expectedGeometry();
    if (isWindow())
        resize(target.size());
    else
        setGeometry(target);
}

// Children need placing again even if their own frames stay the same. In an unflipped parent
// growing from 100 to 150 high, a child at y 10 and 20 high has to go from Qt y 70 to 120.
void View::sizeChanged(QSizeF oldSize) {
    const QSizeF newSize = frame_.size();
    for (View* child : subviews()) {
        // The stored frame: the child's Qt place is stale until re-applied.
        const QRectF childFrame = child->frame_;
        if (autoresizesSubviews_ && oldSize != newSize && child->autoresizingMask_ != ViewNotSizable)
            child->setFrame(autoresizedFrame(childFrame, child->autoresizingMask_, oldSize, newSize));
        else
            child->applyFrame();  // an unflipped parent moves it in Qt's terms
    }
    cursorRectsValid_ = false;
    updateTrackingAreas();
}

void View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Has to be read before frame(), which may overwrite frame_ with Qt's size and lose the old
    // one.
    const QSizeF old = frame_.size();
    const QSizeF now = frame().size();  // takes a size Qt gave on its own
    if (old != now) sizeChanged(old);
}

void View::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Called for its side effect: a place chosen by Qt is copied into frame_.
    frame();
}

void View::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only fills in a missing focus policy; one that was set explicitly stays.
    if (acceptsFirstResponder() && focusPolicy() == Qt::NoFocus) setFocusPolicy(Qt::StrongFocus);
    // Reports the first show and any show after the top-level widget changed, but not a plain hide
    // and show.
    if (window() != lastWindow_) {
        lastWindow_ = window();
        viewDidMoveToWindow();
    }
}

QPointF View::qtPoint(QPointF p) const { return qtPointFromMac(p, frame().height(), isFlipped()); }
QRectF View::qtRect(const QRectF& r) const { return qtRectFromMac(r, frame().height(), isFlipped()); }
QPointF View::viewPointFromQt(QPointF p) const { return macPointFromQt(p, frame().height(), isFlipped()); }
QRectF View::viewRectFromQt(const QRectF& r) const { return macRectFromQt(r, frame().height(), isFlipped()); }

// Goes through Qt coordinates of the top-level widget: up from the source view, across the screen
// if the windows differ, then down into this view. With a null source in a window 300 high, a y of
// 40 becomes 260 before mapping down.
QPointF View::convertPoint(QPointF point, const View* from) const {
    QWidget* top = window();
    QPointF topPoint;
    if (from) {
        topPoint = from->mapTo(from->window(), from->qtPoint(point));
        if (from->window() != top) topPoint = top->mapFromGlobal(from->window()->mapToGlobal(topPoint));
    } else {
        topPoint = QPointF(point.x(), top->height() - point.y());
    }
    return viewPointFromQt(this == top ? topPoint : mapFrom(top, topPoint));
}

QPointF View::convertPointToView(QPointF point, const View* to) const {
    if (to) return to->convertPoint(point, this);
    QWidget* top = window();
    const QPointF topPoint = this == top ? qtPoint(point) : mapTo(top, qtPoint(point));
    return QPointF(topPoint.x(), top->height() - topPoint.y());
}

QRectF View::convertRect(const QRectF& rect, const View* from) const {
    const QPointF a = convertPoint(rect.topLeft(), from);
    const QPointF b = convertPoint(rect.bottomRight(), from);
    // Corners swap when the two systems run in opposite directions: y 10 to 30 in a view 100 high
    // becomes 90 to 70, which is put back in order as 70 to 90.
    return QRectF(a, b).normalized();
}

QPointF View::mouseLocation() const { return viewPointFromQt(mapFromGlobal(QCursor::pos())); }

View* View::hitTest(QPointF pointInSuperview) {
    // Hidden only when hidden on purpose (a window not yet shown counts as shown).
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) return nullptr;
    const View* sv = superview();
    const bool superFlipped = sv ? sv->isFlipped() : false;
    const QRectF f = frame();
    // Tested before any child, so a child reaching beyond this frame cannot be hit out there.
    if (!mouseInRect(pointInSuperview, f, superFlipped)) return nullptr;
    // Into this view's own coordinates.
    QPointF local(pointInSuperview.x() - f.x(), pointInSuperview.y() - f.y());
    // With a frame at (10, 10) and 50 high, the point (30, 20) becomes (20, 10), or (20, 40) if
    // only one of the two views is flipped.
    if (superFlipped != isFlipped()) local.setY(f.height() - local.y());
    const QList<View*> subs = subviews();
    // Goes backwards because later children are stacked higher, so the topmost one wins.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

// --- look -----------------------------------------------------------------------

void View::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void View::setAlphaValue(qreal alpha) {
    alpha = std::clamp<qreal>(alpha, 0, 1);
    if (alpha == alpha_) return;
    alpha_ = alpha;
    if (isWindow()) {
        // A top-level widget has its opacity set by the window system and needs no effect.
        setWindowOpacity(alpha);
        return;
    }
    if (alpha >= 1) {
        // Passing null also makes Qt delete the effect, so a full alpha goes back to direct
        // painting.
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    // An existing opacity effect is reused; any other kind of effect on the view is replaced, and
    // Qt deletes it.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

void View::setFrameCenterRotation(qreal degrees) {
    rotation_ = degrees;
    update();
}

void View::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

void View::setNeedsDisplay(bool needed) {
    // False does not cancel a repaint that has already been asked for.
    if (needed) update();
}
// The extra pixel on each side leaves room for antialiased edges.
void View::setNeedsDisplayInRect(const QRectF& r) { update(pixelRect(qtRect(r)).adjusted(-1, -1, 1, 1)); }
void View::display() { repaint(); }

void View::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    if (background_.isValid() && background_.alpha() > 0) painter.fillRect(qtRect(dirtyRect), background_);
}

void View::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (cornerRadius_ > 0) {
        QPainterPath clip;
        // Set before the rotation, so the clip stays upright while the drawing turns inside it.
        clip.addRoundedRect(rect(), cornerRadius_, cornerRadius_);
        painter.setClipPath(clip);
    }
    if (rotation_ != 0) {
        // Counter-clockwise on screen, as a y-up coordinate system turns.
        const QPointF c = QRectF(rect()).center();
        painter.translate(c);
        painter.rotate(-rotation_);
        painter.translate(-c);
    }
    drawRect(painter, viewRectFromQt(QRectF(event->rect())));
}

// --- tracking and cursors ----------------------------------------------------------

TrackingArea* View::addTrackingArea(const QRectF& rect, unsigned options, TrackingOwner* owner, QVariant userInfo) {
    // The view owns the area; the returned pointer is good until the area is removed or the view
    // is destroyed.
    areas_.push_back(std::make_unique<TrackingArea>(rect, options, owner, std::move(userInfo)));
    return areas_.back().get();
}

void View::removeTrackingArea(TrackingArea* area) {
    // Matches by address, so null or another view's area removes nothing.
    std::erase_if(areas_, [area](const auto& a) { return a.get() == area; });
}

void View::removeAllTrackingAreas() { areas_.clear(); }

QList<TrackingArea*> View::trackingAreas() const {
    QList<TrackingArea*> out;
    for (const auto& a : areas_) out.append(a.get());
    return out;
}

void View::addCursorRect(const QRectF& rect, const QCursor& cursor) {
    cursorRects_.append({rect, cursor});
    cursorRectsValid_ = true;
}

void View::discardCursorRects() {
    cursorRects_.clear();
    cursorRectsValid_ = false;
}

// --- events ---------------------------------------------------------------------------

namespace {
// Converts the Qt event, runs the handler, and copies its verdict back. An ignored event is passed
// by Qt to the parent widget, which is how unhandled input climbs the view tree.
template <class Fn>
void dispatchMouse(View* view, QMouseEvent* qt, Fn handler) {
    Event e;
    if (!Event::fromQt(qt, view->window(), &e)) return;
    handler(e);
    qt->setAccepted(e.isAccepted());
}
}  // namespace

void View::mousePressEvent(QMouseEvent* qt) {
    // Noted for mouseDoubleClickEvent(), which compares it with the current serial.
    deliveredPress_ = InputRouter::instance().pressSerial;
    dispatchMouse(this, qt, [&](Event& e) {
        if (qt->button() == Qt::LeftButton)
            mouseDown(e);
        else if (qt->button() == Qt::RightButton)
            rightMouseDown(e);
        else
            otherMouseDown(e);
    });
}

void View::mouseReleaseEvent(QMouseEvent* qt) {
    dispatchMouse(this, qt, [&](Event& e) {
        if (qt->button() == Qt::LeftButton)
            mouseUp(e);
        else if (qt->button() == Qt::RightButton)
            rightMouseUp(e);
        else
            otherMouseUp(e);
    });
}

void View::mouseMoveEvent(QMouseEvent* qt) {
    // Looks at buttons(), the buttons held, because a move event has no button of its own. Moves
    // without the left button go on to the parent.
    if (!(qt->buttons() & Qt::LeftButton)) {
        qt->ignore();
        return;
    }
    dispatchMouse(this, qt, [&](Event& e) { mouseDragged(e); });
}

void View::mouseDoubleClickEvent(QMouseEvent* qt) {
    // The second press of a double click. When Qt already delivered it as a
    // press, this extra event is not for the views; otherwise it is the press.
    if (deliveredPress_ == InputRouter::instance().pressSerial) return qt->accept();
    mousePressEvent(qt);
}

void View::wheelEvent(QWheelEvent* qt) {
    Event e;
    if (!Event::fromQt(qt, window(), &e)) return;
    scrollWheel(e);
    qt->setAccepted(e.isAccepted());
}

void View::keyPressEvent(QKeyEvent* qt) {
    Event e;
    if (!Event::fromQt(qt, window(), &e)) return;
    switch (qt->key()) {
    case Qt::Key_Up:
        // Accepted before the move method runs, so an arrow key is consumed even by the empty
        // defaults. Arrow keys do not reach keyDown() from here.
        e.accept();
        moveUp();
        break;
    case Qt::Key_Down:
        e.accept();
        moveDown();
        break;
    case Qt::Key_Left:
        e.accept();
        moveLeft();
        break;
    case Qt::Key_Right:
        e.accept();
        moveRight();
        break;
    default: keyDown(e); break;
    }
    qt->setAccepted(e.isAccepted());
}

void View::keyReleaseEvent(QKeyEvent* qt) {
    Event e;
    if (!Event::fromQt(qt, window(), &e)) return;
    keyUp(e);
    qt->setAccepted(e.isAccepted());
}

void View::touchesBeganWithEvent(TouchEvent& event) { event.ignore(); }
void View::touchesMovedWithEvent(TouchEvent& event) { event.ignore(); }
void View::touchesEndedWithEvent(TouchEvent& event) { event.ignore(); }
void View::touchesCancelledWithEvent(TouchEvent& event) { event.ignore(); }

void View::setAcceptsTouchEvents(bool on) {
    acceptsTouches_ = on;
    // Without this attribute Qt does not send touch events to the widget.
    setAttribute(Qt::WA_AcceptTouchEvents, on);
}

bool View::deliverTouches(TouchEvent& event) {
    View* target = this;
    while (target && !target->acceptsTouches_) target = target->superview();
    if (!target) return false;
    // Without resting touches a finger that rests counts as lifted, and one
    // that begins resting is not reported.
    QList<Touch> touches;
    // If one finger moves, a second has just come to rest and a third was resting before, the
    // target gets the first unchanged, the second as ended, and nothing for the third.
    for (const Touch& t : event.allTouches()) {
        if (!target->wantsResting_ && t.isResting()) {
            // A finger that comes to rest (its change arrives as a move) ends
            // here; resting fingers are otherwise not reported.
            if (t.phase() == TouchPhaseMoved)
                touches.append(Touch(t.identity(), t.normalizedPosition(), TouchPhaseEnded, true, t.deviceSize()));
            continue;
        }
        touches.append(t);
    }
    TouchEvent filtered(event.window(), event.locationInWindow(), touches);
    filtered.setModifierFlags(event.modifierFlags());
    auto has = [&](unsigned phase) { return !filtered.touchesMatchingPhase(phase).isEmpty(); };
    // One event may hold several phases, so up to four handlers run in this order, each with the
    // full filtered event.
    if (has(TouchPhaseBegan)) target->touchesBeganWithEvent(filtered);
    if (has(TouchPhaseMoved)) target->touchesMovedWithEvent(filtered);
    if (has(TouchPhaseEnded)) target->touchesEndedWithEvent(filtered);
    if (has(TouchPhaseCancelled)) target->touchesCancelledWithEvent(filtered);
    // True means that a target was found, even if its handlers ignored the event or no touch was
    // left.
    return true;
}

bool View::event(QEvent* ev) {
    switch (ev->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* te = static_cast<QTouchEvent*>(ev);
        // Anything but a touchpad, such as a touch screen, is left to Qt's own handling.
        if (!acceptsTouches_ || !te->device() || te->device()->type() != QInputDevice::DeviceType::TouchPad) break;
        // The pointer's position serves as the event's location, turned to y up for the window.
        const QPointF local = mapTo(window(), mapFromGlobal(QCursor::pos()));
        TouchEvent touches = touchEventFromQt(*te, window(), QPointF(local.x(), window()->height() - local.y()));
        if (ev->type() == QEvent::TouchCancel) {
            QList<Touch> cancelled;
            for (const Touch& t : touches.allTouches())
                cancelled.append(
                    Touch(t.identity(), t.normalizedPosition(), TouchPhaseCancelled, t.isResting(), t.deviceSize()));
            touches = TouchEvent(window(), touches.locationInWindow(), cancelled);
        }
        deliverTouches(touches);
        // Qt sends the updates and the end of a touch sequence only to a widget that accepted its
        // beginning.
        ev->accept();
        return true;
    }
    default: break;
    }
    return QWidget::event(ev);
}

}  // namespace vb::ui
