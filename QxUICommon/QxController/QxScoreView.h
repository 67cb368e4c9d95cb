#pragma once
// QxScoreView: a fraction between 0 and 1 shown as two images of the same size
// laid over each other, a background (five grey stars, an empty bar) and a
// "show" image revealed from the left up to the fraction (gold stars, a full
// bar). With touch on, a press sets the fraction in fifths: a five-star rating.
//
//   auto* rating = new QxScoreView({20, 10, 90, 18}, page);
//   rating->setBgImg(greyStars);
//   rating->setShowImg(goldStars);
//   rating->setCanTouch(true);
//   rating->setProgress(1.0);
//   ...
//   send(rating->progress());          // the owner reads the value when it needs it
//
// Values outside 0..1 are kept as given and drawn clamped. Main thread only.

#include "platform/ui/view.h"

#include <QImage>

class QxScoreView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxScoreView(const QRectF& frame = QRectF(0, 0, 90, 18), QWidget* parent = nullptr);

    double progress() const { return progress_; }
    // Stores the value and redraws, only when it differs from the stored one.
    void setProgress(double progress);

    bool canTouch() const { return canTouch_; }
    // Nothing when unchanged. On: adds the tracking area over the image
    // rectangle; off: removes every tracking area of the view.
    void setCanTouch(bool canTouch);

    QImage bgImg() const { return bgImg_; }
    void setBgImg(const QImage& image);
    QImage showImg() const { return showImg_; }
    void setShowImg(const QImage& image);

    // Where both images are drawn and presses count: the background image at
    // its own size, centred (offsets truncated to whole points), or shrunk to
    // fit keeping its aspect ratio. Empty without a background image.
    QRectF imgRrawRect() const;
    // One area over imgRrawRect(): entered/exited, moved, always active.
    void addTrackingArea();
    using vb::ui::View::addTrackingArea;

    void updateTrackingAreas() override;
    void resetCursorRects() override;
    void mouseDown(vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    double progress_ = 0;
    bool canTouch_ = false;
    QImage bgImg_;
    QImage showImg_;
};
