#pragma once
// QxFWControlButtonCell: a button cell drawn 4 points shorter at top and bottom
// (the firewall page's control buttons).

#include "qxuicommon_export.h"

#include "platform/ui/cells.h"

class QXUICOMMON_EXPORT QxFWControlButtonCell : public vb::cells::ButtonCell {
public:
    QxFWControlButtonCell() = default;
    explicit QxFWControlButtonCell(const QString& title) : ButtonCell(title) {}
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxFWControlButtonCell>(*this); }
    QxFWControlButtonCell(const QxFWControlButtonCell&) = default;
    QxFWControlButtonCell& operator=(const QxFWControlButtonCell&) = default;

    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override {
        ButtonCell::drawWithFrame(painter, frame.adjusted(0, 4, 0, -4), view);
    }
};
