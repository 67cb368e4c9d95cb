#pragma once
// QxBackgroundView: a background image over the whole view and, over it,
// either a three-slice bar filled to a fraction or a single middle image
// stretched to the fraction, every image at one opacity.
//
//   auto* panel = new QxBackgroundView({0, 0, 300, 40}, page);
//   panel->setBgImage(groove);
//   panel->setLeftImage(l); panel->setMiddleImage(c); panel->setRightImage(r);
//   panel->setPercentage(0.6f);
//   panel->setNeedsDisplay(true);        // the setters store only
//
// A view made in code starts fully visible (alphValue 1.0), as one loaded from
// an interface file does. Main thread only.

#include "platform/ui/view.h"

#include <QImage>

class QxBackgroundView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxBackgroundView(const QRectF& frame = QRectF(0, 0, 100, 20), QWidget* parent = nullptr);

    // As loading from an interface file ends: alphValue becomes 1.0.
    void awakeFromNib();

    QImage bgImage() const { return bgImage_; }
    void setBgImage(const QImage& image) { bgImage_ = image; }
    QImage leftImage() const { return leftImage_; }
    void setLeftImage(const QImage& image) { leftImage_ = image; }
    QImage middleImage() const { return middleImage_; }
    void setMiddleImage(const QImage& image) { middleImage_ = image; }
    QImage rightImage() const { return rightImage_; }
    void setRightImage(const QImage& image) { rightImage_ = image; }
    // Opacity of every image drawn. Stored only; the owner redraws.
    float alphValue() const { return alphValue_; }
    void setAlphValue(float alpha) { alphValue_ = alpha; }
    // Filled fraction of the bar, not clamped. Stored only; the owner redraws.
    float percentage() const { return percentage_; }
    void setPercentage(float percentage) { percentage_ = percentage; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage bgImage_, leftImage_, middleImage_, rightImage_;
    float alphValue_ = 1.0f;
    float percentage_ = 0;
};
