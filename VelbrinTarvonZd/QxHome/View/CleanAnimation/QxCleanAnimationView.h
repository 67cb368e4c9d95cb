#pragma once
// QxCleanAnimationView: the circular picture above the home page's check-up
// button. While scanning a radar sweep turns over it, while cleaning a bright
// bar keeps passing across it; in both cases the percentage sits in its middle.
// A result marker (an image view the page gives, stateView) tells whether the
// last scan found something.
//
//   auto* animation = new QxCleanAnimationView(QRectF(0, 0, 300, 300), page);
//   animation->setStateView(marker);
//   animation->startScanAnimation();
//   animation->setProgress(0.42);         // "42%"
//   animation->stopAnimation();
//   animation->setState(2);               // "hasTrash"
//
// Main thread only; the movements run on the dispatch clock.

#include <QPointer>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "VelbrinTarvonZd/QxHome/View/CleanAnimation/QxNumberView.h"
#include "platform/ui/view.h"

class QxAnimationLayer;

class QxCleanAnimationView : public vb::ui::View {
    Q_OBJECT
public:
    enum State : qint64 { None = 0, NothingFound = 1, SomethingFound = 2 };

    explicit QxCleanAnimationView(const QRectF& frame, QWidget* parent = nullptr);
    ~QxCleanAnimationView() override;

    void startScanAnimation();
    void startCleanAnimation();
    void stopAnimation();
    // The percentage: 100 above 1, else 100 × max(p, 0) truncated.
    void setProgress(double progress);

    qint64 state() const { return state_; }
    // Stores the state and shows its marker: "hasTrash" for 2, "noTrash" for 1, none otherwise.
    void setState(qint64 state);

    // The result marker (not owned; may be none).
    QxHeaderImageView* stateView() const { return stateView_; }
    void setStateView(QxHeaderImageView* view) { stateView_ = view; }

    QxAnimationLayer* animationLayer() const { return animationLayer_.get(); }
    QxNumberView* progressView() const { return progressView_; }
    bool isScanAnimation() const { return scanAnimation_; }
    bool isCleanAnimation() const { return cleanAnimation_; }

protected:
    // Starts a running animation again after a move to another window.
    void viewDidMoveToWindow() override;

private:
    std::unique_ptr<QxAnimationLayer> animationLayer_;
    QPointer<QxNumberView> progressView_;
    QPointer<QxHeaderImageView> stateView_;
    bool scanAnimation_ = false;
    bool cleanAnimation_ = false;
    qint64 state_ = None;
};
