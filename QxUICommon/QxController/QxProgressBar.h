#pragma once
// QxProgressBar: a horizontal bar filled to a fraction, drawn either from two
// colours (track and fill) or from three-slice images for the track and for
// the fill.
//
//   auto* cpu = new QxProgressBar({10, 10, 120, 6}, page);
//   cpu->setBackColor(QColor(220, 220, 220));
//   cpu->setFullColor(QColor(51, 153, 230));
//   cpu->setPercentage(0.4f);
//
//   auto* disk = new QxProgressBar({10, 30, 200, 12}, page);
//   disk->setLeftBgImage(trackL); disk->setBgImage(trackC); disk->setRightBgImage(trackR);
//   disk->setLeftImage(fillL);    disk->setMiddleImage(fillC); disk->setRightImage(fillR);
//   disk->setPercentage(used / total);
//
// Setting an image or a colour does not redraw; setPercentage() does. With
// either colour set the images are ignored. Main thread only.

#include "platform/ui/view.h"

#include <QColor>
#include <QImage>

class QxProgressBar : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxProgressBar(const QRectF& frame = QRectF(0, 0, 100, 8), QWidget* parent = nullptr);

    float percentage() const { return percentage_; }
    // Nothing when equal to the stored value; otherwise clamps to 0..1, stores
    // and redraws.
    void setPercentage(float percentage);

    // Fill slices.
    QImage leftImage() const { return leftImage_; }
    void setLeftImage(const QImage& image) { leftImage_ = image; }
    QImage middleImage() const { return middleImage_; }
    void setMiddleImage(const QImage& image) { middleImage_ = image; }
    QImage rightImage() const { return rightImage_; }
    void setRightImage(const QImage& image) { rightImage_ = image; }
    // Track slices.
    QImage leftBgImage() const { return leftBgImage_; }
    void setLeftBgImage(const QImage& image) { leftBgImage_ = image; }
    QImage bgImage() const { return bgImage_; }
    void setBgImage(const QImage& image) { bgImage_ = image; }
    QImage rightBgImage() const { return rightBgImage_; }
    void setRightBgImage(const QImage& image) { rightBgImage_ = image; }
    // Colours of the colour form; an invalid colour counts as unset.
    QColor backColor() const { return backColor_; }
    void setBackColor(const QColor& color) { backColor_ = color; }
    QColor fullColor() const { return fullColor_; }
    void setFullColor(const QColor& color) { fullColor_ = color; }

    void drawColorByRect(QPainter& painter, const QRectF& rect);
    void drawImageByRect(QPainter& painter, const QRectF& rect);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage leftImage_, middleImage_, rightImage_;
    QImage leftBgImage_, bgImage_, rightBgImage_;
    QColor backColor_, fullColor_;
    float percentage_ = 0;
};
