#pragma once
// QxFWTableHeaderCell: the firewall list's column header: a flat grey
// gradient (240, 250, 240) between two grey-180 lines, a separator at the
// right end of a titled column, an optional sort indicator and the title.

#include "qxuicommon_export.h"

#include "platform/ui/cells.h"

class QXUICOMMON_EXPORT QxFWTableHeaderCell : public vb::cells::TableHeaderCell {
public:
    QxFWTableHeaderCell() = default;
    explicit QxFWTableHeaderCell(const QString& title) : TableHeaderCell(title) {}
    // initWithCell: the other cell's value, styled value and alignment.
    explicit QxFWTableHeaderCell(const vb::cells::TableHeaderCell& cell);
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxFWTableHeaderCell>(*this); }
    QxFWTableHeaderCell(const QxFWTableHeaderCell&) = default;
    QxFWTableHeaderCell& operator=(const QxFWTableHeaderCell&) = default;

    // The sort indicator; a null image draws none.
    QImage indicator() const { return indicator_; }
    void setIndicator(const QImage& image) { indicator_ = image; }

    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

private:
    QImage indicator_;
};
