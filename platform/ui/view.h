#pragma once
// View: the base of the suite's views on Qt Widgets.
//
// A view has a frame in its parent's coordinates, given Mac style (origin at the
// parent's bottom-left, y up) unless the parent view is flipped; isFlipped()
// says how the view's own coordinates run. The kit converts once, in
// setFrame(), and keeps the exact fractional frame for frame().
//
//   class Badge : public vb::ui::View {
//       bool isFlipped() const override { return true; }
//       void drawRect(QPainter& p, const QRectF& dirty) override {
//           p.fillRect(qtRect(bounds()), Qt::red);     // view rect -> painter rect
//       }
//   };
//   auto* badge = new Badge(parentView);
//   badge->setFrame({10, 10, 20, 16});
//
// Painting: drawRect() gets a painter in Qt's widget coordinates (top-left, y
// down) so text stays upright; qtRect()/qtPoint() turn the view's own
// coordinates into the painter's. Events reach mouseDown()/mouseUp()/... in the
// view's own coordinates through convertPointFromWindow(event.locationInWindow()).
//
// Tracking areas and cursor rectangles are watched per window, so a view's area
// keeps reporting while the pointer is over one of its subviews.

#include "platform_ui_export.h"

#include "platform/ui/event.h"
#include "platform/ui/geometry.h"

#include <QColor>
#include <QCursor>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>
#include <memory>

class QPainter;

namespace vb::ui {

class View;
class TouchEvent;

// Receives the events of tracking areas it owns (a view, a window controller).
class PLATFORM_UI_EXPORT TrackingOwner {
public:
    virtual ~TrackingOwner() = default;
    virtual void mouseEntered(const Event& event) { (void)event; }
    virtual void mouseExited(const Event& event) { (void)event; }
    virtual void mouseMoved(const Event& event) { (void)event; }
    virtual void cursorUpdate(const Event& event) { (void)event; }
};

enum TrackingAreaOption : unsigned {
    TrackingMouseEnteredAndExited = 0x01,
    TrackingMouseMoved = 0x02,
    TrackingCursorUpdate = 0x04,
    TrackingActiveWhenFirstResponder = 0x10,
    TrackingActiveInKeyWindow = 0x20,
    TrackingActiveInActiveApp = 0x40,
    TrackingActiveAlways = 0x80,
    TrackingAssumeInside = 0x100,
    TrackingInVisibleRect = 0x200,
    TrackingEnabledDuringMouseDrag = 0x400,
};

// A rectangle of a view (in the view's coordinates) whose pointer enter, exit
// and moves go to its owner. TrackingInVisibleRect follows the view's bounds.
// The activity options are kept but every area is active (the suite uses
// "always").
class PLATFORM_UI_EXPORT TrackingArea {
public:
    TrackingArea(const QRectF& rect, unsigned options, TrackingOwner* owner, QVariant userInfo = {});
    QRectF rect() const { return rect_; }
    unsigned options() const { return options_; }
    TrackingOwner* owner() const { return owner_; }
    QVariant userInfo() const { return userInfo_; }
    bool isInside() const { return inside_; }

private:
    friend class View;
    friend struct InputRouter;
    QRectF rect_;
    unsigned options_;
    TrackingOwner* owner_;
    QVariant userInfo_;
    bool inside_ = false;
};

class PLATFORM_UI_EXPORT View : public QWidget, public TrackingOwner {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);
    View(const QRectF& frame, QWidget* parent);
    ~View() override;

    // --- geometry -----------------------------------------------------------
    virtual bool isFlipped() const { return false; }
    void setFrame(const QRectF& frame);
    QRectF frame() const;
    void setFrameOrigin(QPointF origin);
    void setFrameSize(QSizeF size);
    QRectF bounds() const { return QRectF(0, 0, frame_.width(), frame_.height()); }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }

    View* superview() const;
    QList<View*> subviews() const;
    void addSubview(View* view);
    void removeFromSuperview();

    // Own coordinates <-> Qt widget coordinates (identity when flipped).
    QPointF qtPoint(QPointF viewPoint) const;
    QRectF qtRect(const QRectF& viewRect) const;
    QPointF viewPointFromQt(QPointF widgetPoint) const;
    QRectF viewRectFromQt(const QRectF& widgetRect) const;
    // Between views of the same window; a null view means the window's
    // coordinates (origin bottom-left of the top-level widget, y up).
    QPointF convertPoint(QPointF point, const View* fromView) const;
    QPointF convertPointToView(QPointF point, const View* toView) const;
    QRectF convertRect(const QRectF& rect, const View* fromView) const;
    QPointF convertPointFromWindow(QPointF windowPoint) const { return convertPoint(windowPoint, nullptr); }
    // Pointer position now, in this view's coordinates.
    QPointF mouseLocation() const;

    // The deepest visible view (this one or a descendant) whose frame contains
    // `point`, given in the superview's coordinates; null when outside.
    virtual View* hitTest(QPointF pointInSuperview);
    // mouseInRect() with this view's flipping.
    bool mouse(QPointF point, const QRectF& rect) const { return mouseInRect(point, rect, isFlipped()); }

    // --- look ----------------------------------------------------------------
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return background_; }
    // 0..1; below 1 the view and its subviews are composited at that opacity.
    void setAlphaValue(qreal alpha);
    qreal alphaValue() const { return alpha_; }
    // Turns the view's own drawing about its centre (degrees, counter-clockwise).
    void setFrameCenterRotation(qreal degrees);
    qreal frameCenterRotation() const { return rotation_; }
    // Clips the view's own drawing (not its subviews) to a rounded rectangle.
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return cornerRadius_; }
    void setNeedsDisplay(bool needed = true);
    void setNeedsDisplayInRect(const QRectF& viewRect);
    void display();  // paints at once

    // --- tracking, cursors, touches -------------------------------------------
    TrackingArea* addTrackingArea(const QRectF& rect, unsigned options, TrackingOwner* owner = nullptr,
                                  QVariant userInfo = {});
    void removeTrackingArea(TrackingArea* area);
    void removeAllTrackingAreas();
    QList<TrackingArea*> trackingAreas() const;
    // Called when the view's size or place changes; subclasses rebuild areas.
    virtual void updateTrackingAreas() {}

    void addCursorRect(const QRectF& rect, const QCursor& cursor);
    void discardCursorRects();
    // Called when cursor rectangles are needed again (after a size change).
    virtual void resetCursorRects() {}
    struct CursorRect {
        QRectF rect;
        QCursor cursor;
    };
    QList<CursorRect> cursorRects() const { return cursorRects_; }

    void setAcceptsTouchEvents(bool on);
    bool acceptsTouchEvents() const { return acceptsTouches_; }
    void setWantsRestingTouches(bool on) { wantsResting_ = on; }
    bool wantsRestingTouches() const { return wantsResting_; }

    // --- responders (defaults pass the event to the parent) -------------------
    virtual void mouseDown(Event& event) { event.ignore(); }
    virtual void mouseUp(Event& event) { event.ignore(); }
    virtual void mouseDragged(Event& event) { event.ignore(); }
    virtual void rightMouseDown(Event& event) { event.ignore(); }
    virtual void rightMouseUp(Event& event) { event.ignore(); }
    virtual void otherMouseDown(Event& event) { event.ignore(); }
    virtual void otherMouseUp(Event& event) { event.ignore(); }
    virtual void scrollWheel(Event& event) { event.ignore(); }
    virtual void keyDown(Event& event) { event.ignore(); }
    virtual void keyUp(Event& event) { event.ignore(); }
    virtual void touchesBeganWithEvent(TouchEvent& event);
    virtual void touchesMovedWithEvent(TouchEvent& event);
    virtual void touchesEndedWithEvent(TouchEvent& event);
    virtual void touchesCancelledWithEvent(TouchEvent& event);
    virtual void beginGestureWithEvent(Event& event) { event.ignore(); }
    virtual void endGestureWithEvent(Event& event) { event.ignore(); }
    virtual bool acceptsFirstResponder() const { return false; }
    // Arrow keys reach these through the default keyDown handling of the kit.
    virtual void moveUp() {}
    virtual void moveDown() {}
    virtual void moveLeft() {}
    virtual void moveRight() {}

    // Delivers a touch event to this view, or up to the first superview that
    // accepts touches; false when none does.
    bool deliverTouches(TouchEvent& event);

protected:
    virtual void drawRect(QPainter& painter, const QRectF& dirtyRect);
    // The view moved into (or out of, null) a window.
    virtual void viewDidMoveToWindow() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyFrame();
    void sizeChanged(QSizeF oldSize);
    qreal parentHeight() const;
    bool parentFlipped() const;
    QRect expectedGeometry() const;

    mutable QRectF frame_;
    quint64 deliveredPress_ = 0;
    unsigned autoresizingMask_ = ViewNotSizable;
    bool autoresizesSubviews_ = true;
    QColor background_;
    qreal alpha_ = 1.0;
    qreal rotation_ = 0;
    qreal cornerRadius_ = 0;
    bool acceptsTouches_ = false;
    bool wantsResting_ = false;
    std::vector<std::unique_ptr<TrackingArea>> areas_;
    QList<CursorRect> cursorRects_;
    bool cursorRectsValid_ = false;
    QPointer<QWidget> lastWindow_;

    friend struct InputRouter;
};

}  // namespace vb::ui
