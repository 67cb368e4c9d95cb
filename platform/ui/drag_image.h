#pragma once
// Dragging a picture across the screen: the floating image that follows the
// pointer (the drag-image effect) and the drag session that reports the
// pointer's way from the first drag step to the release.
//
//   // in a view's mouseDragged:
//   vb::ui::DragSession::begin(this, event.screenLocation(), this);
//   // the session calls back (screen points, Mac coordinates):
//   void draggedImageBeganAt(QPointF p) override {
//       vb::ui::DragImageEffect::shared().start(strip, p, {0, 0}, inside, outside, true);
//   }
//   void draggedImageMovedTo(QPointF p) override { vb::ui::DragImageEffect::shared().moveTo(p); }
//   void draggedImageEndedAt(QPointF p, unsigned op) override { ...; vb::ui::DragImageEffect::shared().end(op); }
//
// The effect is one borderless, transparent window without shadow above all
// other windows, which takes no pointer events. It holds two images, the one
// for the pointer inside the source rectangle and the one for outside, centred
// on the pointer plus the offset: it fades in over 0.125 s when started, and
// cross-fades to the other image over 0.2 s whenever the pointer crosses the
// source rectangle's edge. Ended with slide-back on and no operation it
// slides back to the starting point (0.15 s) and then fades out (0.125 s);
// otherwise it just fades out. Everything runs on the dispatch clock, so tests
// step it with a ManualClock.
//
// The session holds the pointer (a 1 x 1 point window at the pointer grabs
// it) from begin() to the release; no drop target ever takes the drag, so the
// operation is always DragOperationNone. Tests script a drag with moveTo()
// and release().

#include "platform_ui_export.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <memory>

namespace vb::ui {

class Window;
class Animation;

enum DragOperation : unsigned { DragOperationNone = 0 };

class PLATFORM_UI_EXPORT DragImageEffect : public QObject {
    Q_OBJECT
public:
    static DragImageEffect& shared();
    ~DragImageEffect() override;

    // Screen rectangle and points in Mac coordinates. A start while a drag
    // is shown replaces it at once.
    void start(const QRectF& sourceRect, QPointF startPoint, QPointF offset, const QImage& insideImage,
               const QImage& outsideImage, bool slideBack);
    void moveTo(QPointF point);
    void setSlideBack(bool slideBack) { slideBack_ = slideBack; }
    bool slideBack() const { return slideBack_; }
    void end(unsigned operation);

    // --- state, for tests ----------------------------------------------------------
    // The window shows (from start until its fade-out ends).
    bool isShown() const;
    Window* window() const { return window_; }
    // The window's opacity now.
    qreal opacity() const;
    // The share of the inside image now (1 inside, 0 outside, between while
    // cross-fading).
    qreal insideShare() const { return share_; }
    // Where the images' centre is now (screen, Mac coordinates).
    QPointF centre() const { return centre_; }
    bool pointerInside() const { return inside_; }
    bool isSlidingBack() const { return sliding_; }
    // The picture as it is drawn now, at `scale` device pixels a point.
    QImage picture(qreal scale = 1.0) const;

private:
    DragImageEffect();
    void placeWindow();
    void crossFadeTo(bool inside);
    void fadeOut();
    void stopAll();
    friend class DragImageView;

    Window* window_ = nullptr;
    QRectF source_;
    QPointF start_, offset_, centre_;
    QImage inside_image_, outside_image_;
    bool slideBack_ = false;
    bool inside_ = false;
    bool sliding_ = false;
    qreal share_ = 0;
    std::shared_ptr<Animation> fade_, cross_, slide_;
};

// What a drag reports to its source (Mac screen coordinates).
class PLATFORM_UI_EXPORT DraggingSource {
public:
    virtual ~DraggingSource() = default;
    // Operations a target may do; the suite's sources answer none.
    virtual unsigned draggingSourceOperationMaskForLocal(bool local) {
        (void)local;
        return DragOperationNone;
    }
    virtual void draggedImageBeganAt(QPointF screenPoint) { (void)screenPoint; }
    virtual void draggedImageMovedTo(QPointF screenPoint) { (void)screenPoint; }
    virtual void draggedImageEndedAt(QPointF screenPoint, unsigned operation) { (void)screenPoint, (void)operation; }
};

class PLATFORM_UI_EXPORT DragSession : public QObject {
    Q_OBJECT
public:
    // Starts a drag at `screenPoint` and reports its beginning at once. The
    // drag ends quietly (nothing more is reported) when `context`, the
    // source's owner, goes away; null ties it to nothing. One drag at a time:
    // a drag under way is ended (released where it is) first.
    static DragSession* begin(DraggingSource* source, QPointF screenPoint, QObject* context);
    // The drag under way, or null.
    static DragSession* current();
    ~DragSession() override;

    // The pointer moved (reported when it changed) and was released: the end
    // is reported and the session goes.
    void moveTo(QPointF screenPoint);
    void release(QPointF screenPoint);
    QPointF location() const { return location_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DragSession(DraggingSource* source, QPointF point, QObject* context);
    void finish();

    DraggingSource* source_;
    QPointer<QObject> context_;
    bool hasContext_;
    QPointF location_;
    QWidget* grabber_ = nullptr;
    bool ended_ = false;
};

}  // namespace vb::ui
