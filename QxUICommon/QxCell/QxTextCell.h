#pragma once
// QxTextCell: a text cell that draws only its title, vertically centred two
// points in from the left, and paints no highlight of its own.

#include "qxuicommon_export.h"

#include "platform/ui/cells.h"

class QXUICOMMON_EXPORT QxTextCell : public vb::cells::TextFieldCell {
public:
    QxTextCell() = default;
    explicit QxTextCell(const QString& text) : TextFieldCell(text) {}
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxTextCell>(*this); }
    QxTextCell(const QxTextCell&) = default;
    QxTextCell& operator=(const QxTextCell&) = default;

    // x + 2, centred, tw + 2 wide when the frame is wider than that, else the
    // frame's width - 2; the text's height.
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    std::optional<QColor> highlightColorWithFrame(const QRectF& frame, vb::cells::CellHost* view) const override;
};
