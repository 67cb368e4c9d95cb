#pragma once
// QxNetInfoImageCell: a row of the network panel: the program's icon and name
// (at most 120 points), its upload and download speeds one above the other at
// the right with their arrows, and behind it a bar of the row's share of the
// traffic.

#include "QxCell/QxImageTextCell.h"

class QxNetInfoImageCell : public QxImageTextCell {
public:
    QxNetInfoImageCell() = default;
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxNetInfoImageCell>(*this); }

    // As loaded: x-offset on and the bar's picture.
    void awakeFromNib();

    QString detailTitle1() const { return detailTitle1_; }
    void setDetailTitle1(const QString& text) { detailTitle1_ = text; }
    QString detailTitle2() const { return detailTitle2_; }
    void setDetailTitle2(const QString& text) { detailTitle2_ = text; }
    QImage upImage() const { return upImage_; }
    void setUpImage(const QImage& image) { upImage_ = image; }
    QImage downImage() const { return downImage_; }
    void setDownImage(const QImage& image) { downImage_ = image; }
    QImage bgImage() const { return bgImage_; }
    std::optional<QColor> fontColor() const { return fontColor_; }
    void setFontColor(const QColor& colour) { fontColor_ = colour; }
    float currentUsage() const { return currentUsage_; }
    void setCurrentUsage(float usage) { currentUsage_ = usage; }

    QRectF titleRectForBounds(const QRectF& bounds) const override;
    QRectF imageRectForBounds(const QRectF& bounds) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

private:
    QString detailTitle1_, detailTitle2_;
    QImage upImage_, downImage_, bgImage_;
    std::optional<QColor> fontColor_;
    float currentUsage_ = 0;
};
