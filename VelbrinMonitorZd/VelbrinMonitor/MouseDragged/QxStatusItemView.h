#pragma once
// QxStatusItemView: the content of the status item in the menu bar. It tells
// its status-item delegate about clicks and the pointer, turns a two-finger
// swipe into a mode step (QxTouchSliderView) and is the source of the drag
// that takes the readings out of the menu bar: during the drag the floating
// image shows the status item inside the menu-bar strip and the mini window
// outside it; a drop outside stores "DisplayWndFlag" 0, posts
// "kResetMinWndPos" with the drop point and "RefreshNotification"; a drop
// inside changes nothing and the image slides back.

#include "QxTouchSliderView.h"

#include "platform/ui/drag_image.h"

#include <QImage>
#include <QPointer>

class QxStatusItemView;

class QxStatusItemDelegate {
public:
    virtual ~QxStatusItemDelegate() = default;
    virtual void mouseUp(QxStatusItemView* view) { (void)view; }
    virtual void mouseEnter(QxStatusItemView* view) { (void)view; }
    virtual void mouseExist(QxStatusItemView* view) { (void)view; }
};

inline constexpr const char* kResetMinWndPos = "kResetMinWndPos";
inline constexpr const char* kRefreshNotification = "RefreshNotification";

class QxStatusItemView : public QxTouchSliderView, public vb::ui::DraggingSource {
    Q_OBJECT
public:
    explicit QxStatusItemView(const QRectF& frame = QRectF(0, 0, 29, 22), QWidget* parent = nullptr);

    // A picture of the view's bounds as drawn now.
    static QImage imageWithView(QWidget* view);

    QxStatusItemDelegate* statusItemDelegate() const { return delegate_; }
    void setStatusItemDelegate(QxStatusItemDelegate* delegate) { delegate_ = delegate; }
    vb::ui::View* miniWndView() const { return miniWndView_; }
    void setMiniWndView(vb::ui::View* view) { miniWndView_ = view; }
    QRectF statusBarRect() const { return statusBarRect_; }
    QImage insideImage() const { return insideImage_; }
    QImage outsideImage() const { return outsideImage_; }

    void awakeFromNib() { updateTrackingAreas(); }
    void updateTrackingAreas() override;

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    // The tray's wheel steps over the item stand for the two-finger swipe:
    // a step down or left is crossSlider: YES, up or right NO, one call a step.
    void scrollWheel(vb::ui::Event& event) override;

    // Starts the drag at a screen point (mouseDragged does it at the pointer).
    void startDragAt(QPointF screenPoint);
    void draggedImageBeganAt(QPointF screenPoint) override;
    void draggedImageMovedTo(QPointF screenPoint) override;
    void draggedImageEndedAt(QPointF screenPoint, unsigned operation) override;

private:
    QxStatusItemDelegate* delegate_ = nullptr;
    QPointer<vb::ui::View> miniWndView_;
    QRectF statusBarRect_;
    QImage insideImage_, outsideImage_;
};

// Where a window of `size` dropped at `p` is centred: on p, but with its top
// edge at the top of the visible frame when it would overlap the strip.
QPointF dropPointBelowStrip(QPointF p, QSizeF size, const QRectF& strip);
