#pragma once
// QxTouchView: a container around a page's content that changes pages with a
// two-finger horizontal swipe on the trackpad, as a browser goes back and
// forward.
//
//   auto* touch = new QxTouchView({0, 0, 640, 480}, page);   // or QxStackTouchView
//   touch->addSubview(content);
//   touch->setDataSource(page);      // preItem() / nextItem(): the neighbours
//   touch->setDelegate(page);        // goBack() / goForward(): show that page
//
// While the fingers move, the content is covered by two pictures: a picture of
// the view as it looks now (inside the moving view, with a shadow strip on each
// side) follows the fingers and uncovers the neighbouring page's picture below
// it. Lifting the fingers after more than 0.2 of the trackpad's width slides
// the picture out and tells the delegate; a shorter swipe slides it back.
//
// The direction is fixed by the first move step (left: forward, towards the
// next page; right: back, towards the previous one); moving the other way past
// the start only hides the pictures until the fingers come back. Moves are
// only followed while scroll events reach the view (a scrolling view inside
// the page that takes them keeps the page from swiping), and at most one move
// step runs per 0.04 s of the dispatch clock.
//
// Swiping needs system 10.7 or later (vb::systemVersion()); on older systems
// the view is a plain container. Main thread only.

#include "qxuicommon_export.h"

#include "platform/dispatch/clock.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <memory>
#include <optional>

class QxTouchView;

// One page's picture and the page it belongs to (`info`, meaningful only to
// the data source and the delegate; invalid when none).
class QXUICOMMON_EXPORT QxSnapshot {
public:
    QxSnapshot() = default;
    QxSnapshot(QImage image, QVariant info) : snapshotImage_(std::move(image)), info_(std::move(info)) {}
    static std::shared_ptr<QxSnapshot> snapshot(const QImage& image, const QVariant& info) {
        return std::make_shared<QxSnapshot>(image, info);
    }

    QImage snapshotImage() const { return snapshotImage_; }
    void setSnapshotImage(const QImage& image) { snapshotImage_ = image; }
    QVariant info() const { return info_; }
    void setInfo(const QVariant& info) { info_ = info; }

private:
    QImage snapshotImage_;
    QVariant info_;
};

using QxSnapshotPtr = std::shared_ptr<QxSnapshot>;

// Gives the neighbouring pages; asked at the first move step of a swipe, for
// the direction of that swipe only. Answer nullptr when there is no page.
class QXUICOMMON_EXPORT QxTouchViewDataSource {
public:
    virtual ~QxTouchViewDataSource() = default;
    virtual QxSnapshotPtr preItem(QxTouchView* view) = 0;
    virtual QxSnapshotPtr nextItem(QxTouchView* view) = 0;
};

// Told of page changes and of the layer backing a swipe needs. Every method is
// optional; the defaults do nothing.
class QXUICOMMON_EXPORT QxTouchViewDelegate {
public:
    virtual ~QxTouchViewDelegate() = default;
    // After a swipe back (forward) has finished sliding, with the info of the
    // page to show.
    virtual void goBack(QxTouchView* view, const QVariant& info) { (void)view, (void)info; }
    virtual void goForward(QxTouchView* view, const QVariant& info) { (void)view, (void)info; }
    // YES at every move step, NO when the swipe has ended.
    virtual void wantsLayer(QxTouchView* view, bool flag) { (void)view, (void)flag; }
};

// A view that shows one image stretched over its bounds.
class QXUICOMMON_EXPORT QxTouchImageView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxTouchImageView(const QRectF& frame, QWidget* parent = nullptr) : View(frame, parent) {}
    QImage image() const { return image_; }
    void setImage(const QImage& image);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage image_;
};

class QXUICOMMON_EXPORT QxTouchView : public vb::ui::View {
    Q_OBJECT
public:
    enum GestureAxis { GestureAxisNone = 0, GestureAxisHorizontal = 1, GestureAxisVertical = 2 };
    enum TouchType : qint64 { TouchTypeNone = 0, TouchTypeBack = 1, TouchTypeForward = 2 };

    // Beyond this travel (a fraction of the trackpad's width) a lift changes
    // the page.
    static constexpr double kPageChangeTravel = 0.2;
    // Move steps closer together than this are skipped.
    static constexpr double kMoveStepInterval = 0.04;
    // Width of the shadow margin on each side of the moving picture.
    static constexpr double kShadowMargin = 16;
    // Length of a slide over the moving view's whole width.
    static constexpr double kSlideDuration = 0.2;
    // The shadows beside the moving picture (left, right), from the images'
    // shared cache: a page may load them on another thread ahead of making
    // its swipe view.
    static QImage leftShadowImage();
    static QImage rightShadowImage();

    explicit QxTouchView(const QRectF& frame = QRectF(0, 0, 480, 360), QWidget* parent = nullptr);
    ~QxTouchView() override;

    // Sets the view up once (the constructor calls it); later calls do nothing.
    void awakeFromNib();

    // The view's bounds as drawn now, at the screen's pixel ratio.
    QImage snapshot();

    bool canTouch() const { return canTouch_; }
    qint64 touchType() const { return touchType_; }
    void setTouchType(qint64 type) { touchType_ = type; }
    // Not owned.
    QxTouchViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(QxTouchViewDataSource* dataSource) { dataSource_ = dataSource; }
    QxTouchViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxTouchViewDelegate* delegate) { delegate_ = delegate; }

    // The swipe's state, for the owner and tests.
    QxSnapshotPtr currentItem() const { return currentItem_; }
    QxSnapshotPtr preItem() const { return preItem_; }
    QxSnapshotPtr nextItem() const { return nextItem_; }
    double moveDistance() const { return moveDistance_; }
    bool isTracking() const { return startFingersTouches_.has_value(); }
    bool isMoving() const { return isMoving_; }
    bool isAnimation() const { return isAnimation_; }
    bool isScrollWheel() const { return isScrollWheel_; }
    QxTouchImageView* imgView1() const { return imgView1_; }
    QxTouchImageView* imgView2() const { return imgView2_; }
    vb::ui::View* moveDisplayView() const { return moveDisplayView_; }

    bool acceptsFirstResponder() const override { return true; }
    bool wantsScrollEventsForSwipeTrackingOnAxis(GestureAxis axis) const { return axis == GestureAxisHorizontal; }
    void scrollWheel(vb::ui::Event& event) override;
    void touchesBeganWithEvent(vb::ui::TouchEvent& event) override;
    void touchesMovedWithEvent(vb::ui::TouchEvent& event) override;
    void touchesEndedWithEvent(vb::ui::TouchEvent& event) override;
    void touchesCancelledWithEvent(vb::ui::TouchEvent& event) override;

protected:
    // The neighbouring records; the base asks the data source.
    virtual QxSnapshotPtr fetchPreItem();
    virtual QxSnapshotPtr fetchNextItem();
    // After the slide back (forward) ended the swipe: tells the delegate.
    virtual void didSlideBack();
    virtual void didSlideForward();
    void setCurrentItem(QxSnapshotPtr item) { currentItem_ = std::move(item); }

private:
    void buildMoveDisplayView();
    void liftFingers();
    void move();
    void cancelMove();
    void slideBack();
    void slideForward();
    void slideToRest();
    void slide(double targetX, double duration, void (QxTouchView::*finished)());
    void endMove();
    void hideContent();
    void showContent();

    bool loaded_ = false;
    bool canTouch_ = false;
    qint64 touchType_ = TouchTypeNone;
    QxTouchViewDataSource* dataSource_ = nullptr;
    QxTouchViewDelegate* delegate_ = nullptr;

    QxSnapshotPtr currentItem_, preItem_, nextItem_;
    double moveDistance_ = 0;
    std::optional<QList<vb::ui::Touch>> startFingersTouches_;
    QPointer<QxTouchImageView> imgView1_, imgView2_;
    QPointer<vb::ui::View> moveDisplayView_;
    // Content subviews the pictures hid, shown again when the pictures go.
    QList<QPointer<QWidget>> hiddenContent_;
    bool isMoving_ = false;
    bool isAnimation_ = false;
    bool isScrollWheel_ = false;
    std::optional<vb::Clock::TimePoint> moveDate_;
};
