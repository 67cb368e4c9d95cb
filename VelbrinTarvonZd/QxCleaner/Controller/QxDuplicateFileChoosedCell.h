#pragma once
// The chosen-count cell of the duplicate finder's group list: a small rounded
// pill with the number of copies of a group and, while only some of them are
// chosen for removal, the number chosen beside it (red half, grey half). A
// click anywhere in the cell is tracked and sends the cell's action, with
// which the page chooses or clears the whole group.

#include "QxCell/QxOutlineCursor.h"
#include "platform/ui/cells.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>

class QxDuplicateFileChoosedCell : public vb::cells::ButtonCell, public QxHandAreaCell {
public:
    // One filled piece of the pill and the text centred in it.
    struct Piece {
        QRectF rect;
        QColor color;
        vb::ui::CornerRadii radii;  // as seen on screen
        QString text;
    };

    QxDuplicateFileChoosedCell();
    std::unique_ptr<vb::cells::Cell> copy() const override {
        return std::make_unique<QxDuplicateFileChoosedCell>(*this);
    }

    std::uint64_t allCount() const { return allCount_; }
    void setAllCount(std::uint64_t count) { allCount_ = count; }
    std::uint64_t choosedCount() const { return choosedCount_; }
    void setChoosedCount(std::uint64_t count) { choosedCount_ = count; }

    static QColor bgColor() { return QColor(176, 176, 176); }
    static QColor choosedColor() { return QColor(185, 78, 78); }

    // The pill: two points in from each side, two points less high.
    static QRectF drawBackgroundRect(const QRectF& frame);
    // The lists' pointer is a hand over the pill.
    QRectF handArea(const QRectF& frame) const override { return drawBackgroundRect(frame); }
    // What is drawn for the counts in `frame`: nothing for a group without
    // copies, one piece when none or all are chosen, two halves otherwise.
    QList<Piece> pieces(const QRectF& frame) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    // Content and trackable area wherever the click is.
    unsigned hitTestForEvent(const vb::ui::Event& event, const QRectF& frame, vb::cells::CellHost* view) const override;

    QxDuplicateFileChoosedCell(const QxDuplicateFileChoosedCell&) = default;
    QxDuplicateFileChoosedCell& operator=(const QxDuplicateFileChoosedCell&) = default;

private:
    std::uint64_t allCount_ = 0;
    std::uint64_t choosedCount_ = 0;
};
