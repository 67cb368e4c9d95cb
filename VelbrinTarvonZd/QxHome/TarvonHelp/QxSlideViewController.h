#pragma once
// The help slides of the welcome window: four pictures shown one at a time,
// changed by the arrows on a slide (shown while the pointer is over the
// slides), by the page dots below, and by a two-finger swipe on the trackpad.
//
//   QxSlideViewController slides;
//   host->layout()->addWidget(slides.view());
//   slides.nextView(nullptr);   // as a swipe to the left does

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QSizeF>
#include <QWidget>

#include "platform/ui/view.h"

class QxSlideView;

class QxViewLeftRightSlideDelegate {
public:
    virtual ~QxViewLeftRightSlideDelegate() = default;
    virtual void rightSlideAction(QxSlideView* view) { (void)view; }
    virtual void leftSlideAction(QxSlideView* view) { (void)view; }
};

// One slide: its picture, and the two arrows (tag 1 previous, tag 2 next). A
// two-finger move of more than 40 points sends one slide action per touch
// sequence: left for a move to the left, right for a move to the right.
class QxSlideView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr double kSwipeDistance = 40;

    explicit QxSlideView(const QRectF& frame, QWidget* parent = nullptr);
    bool isFlipped() const override { return true; }

    QxViewLeftRightSlideDelegate* delegate() const { return delegate_; }
    void setDelegate(QxViewLeftRightSlideDelegate* delegate) { delegate_ = delegate; }
    QImage backgroundImage() const { return backgroundImage_; }
    void setBackgroundImage(const QImage& image);
    // The arrow with tag 1 or 2; nullptr for other tags.
    QPushButton* arrowWithTag(int tag) const;
    void setArrows(QPushButton* previous, QPushButton* next);

    void touchesBeganWithEvent(vb::ui::TouchEvent& event) override;
    void touchesMovedWithEvent(vb::ui::TouchEvent& event) override;
    // The move of the lower-left finger since the touches began, in points.
    QPointF deltaOrigin() const;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QxViewLeftRightSlideDelegate* delegate_ = nullptr;
    QPointF initialPoint_[2], currentPoint_[2];
    bool isTracking_ = false;
    QSizeF deviceSize_;
    QImage backgroundImage_;
    QPointer<QPushButton> previous_, next_;
};

class QxSlideViewController : public QObject, public QxViewLeftRightSlideDelegate {
    Q_OBJECT
public:
    enum TransitionSubtype { FromLeft, FromRight };

    explicit QxSlideViewController(QObject* parent = nullptr);
    ~QxSlideViewController() override;

    // The controller's view, with the slides built on first use.
    QWidget* view();

    // sender: a slide (from a page dot) to show, or nullptr / an arrow for the
    // next (previous) slide.
    void nextView(QxSlideView* target = nullptr);
    void previousView(QxSlideView* target = nullptr);
    void replaceCurrentView(QxSlideView* view);
    void flagButtonAction(QPushButton* dot);
    void leftSlideAction(QxSlideView* view) override;
    void rightSlideAction(QxSlideView* view) override;
    // The pointer entering or leaving the slides: arrows shown or hidden.
    void mouseEntered();
    void mouseExited();

    int currentIndex() const { return currentIndex_; }
    QxSlideView* currentView() const { return currentView_; }
    const QList<QxSlideView*>& slideArray() const { return slideArray_; }
    const QList<QPushButton*>& flagButtonArray() const { return flagButtonArray_; }
    // Slide changes that ran the push transition, and the direction of the last.
    int transitionCount() const { return transitions_; }
    TransitionSubtype transitionSubtype() const { return subtype_; }

    // The four pictures, drawn in code.
    static QImage slidePicture(int index);
    static constexpr int kSlideCount = 4;

private:
    void awakeFromNib();
    void showTarget(QxSlideView* target);

    QPointer<QWidget> view_;
    QWidget* animationView_ = nullptr;
    QxSlideView* currentView_ = nullptr;
    int currentIndex_ = 0;
    QList<QxSlideView*> slideArray_;
    QList<QPushButton*> flagButtonArray_;
    TransitionSubtype subtype_ = FromLeft;
    int transitions_ = 0;
};
