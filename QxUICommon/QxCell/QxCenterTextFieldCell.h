#pragma once
// QxCenterTextFieldCell: a text cell that draws only its text, vertically
// centred and clipped to the frame (no bezel, no background).

#include "qxuicommon_export.h"

#include "platform/ui/cells.h"

class QXUICOMMON_EXPORT QxCenterTextFieldCell : public vb::cells::TextFieldCell {
public:
    QxCenterTextFieldCell() = default;
    explicit QxCenterTextFieldCell(const QString& text) : TextFieldCell(text) {}
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxCenterTextFieldCell>(*this); }
    QxCenterTextFieldCell(const QxCenterTextFieldCell&) = default;
    QxCenterTextFieldCell& operator=(const QxCenterTextFieldCell&) = default;

    // x = bounds x, y = bounds y + bounds height / 2 - text height / 2, width
    // and height the smaller of the bounds' and the text's.
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
};
