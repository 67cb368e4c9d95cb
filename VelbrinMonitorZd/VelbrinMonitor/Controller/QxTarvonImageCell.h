#pragma once
// QxTarvonImageCell: the row cell of the monitor's process lists. Behind the
// row's icon and name it draws a bar as wide as the row's usage (the image
// "cellBack"); the title is at most 140 points wide and the detail text (the
// usage figure) follows it on the same line.
//
//   auto cell = std::make_unique<QxTarvonImageCell>();
//   cell->awakeFromNib();                          // usage 0.5
//   delegate->setWillDisplayCell([&](vb::cells::Cell& c, const QModelIndex& i) {
//       static_cast<QxTarvonImageCell&>(c).setCurrentUsage(usageOf(i));
//   });

#include "QxCell/QxImageTextCell.h"

class QxTarvonImageCell : public QxImageTextCell {
public:
    QxTarvonImageCell() = default;
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxTarvonImageCell>(*this); }

    // As loaded: the inherited state and a usage of 0.5.
    void awakeFromNib();

    float currentUsage() const { return currentUsage_; }
    void setCurrentUsage(float usage) { currentUsage_ = usage; }
    // The list's intercell spacing height (the bar covers it too).
    qreal intercellSpacingHeight() const { return intercellHeight_; }
    void setIntercellSpacingHeight(qreal height) { intercellHeight_ = height; }

    // The usage bar for a cell frame; empty for a usage of 0 or less.
    QRectF usageBarRect(const QRectF& frame) const;
    // The bar's picture.
    static QImage cellBackImage();

    QRectF titleRectForBounds(const QRectF& bounds) const override;
    QRectF getDetailTitleRect(const QRectF& bounds) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

private:
    float currentUsage_ = 0;
    qreal intercellHeight_ = 2;
};
