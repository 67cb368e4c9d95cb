#pragma once
// QxCenterTextCell: a text cell whose title stands at the left edge of its
// frame, centred vertically, at the title's own size. Unlike the shared
// QxCenterTextFieldCell it does not clip the title to the frame: a title
// taller or wider than the frame is drawn whole.

#include "platform/ui/cells.h"

class QxCenterTextCell : public vb::cells::TextFieldCell {
public:
    QxCenterTextCell() = default;
    explicit QxCenterTextCell(const QString& text) : TextFieldCell(text) {}
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxCenterTextCell>(*this); }
    QxCenterTextCell(const QxCenterTextCell&) = default;
    QxCenterTextCell& operator=(const QxCenterTextCell&) = default;

    // (bounds x, bounds y + (bounds height - title height) / 2) with the size
    // of the styled title.
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
};
