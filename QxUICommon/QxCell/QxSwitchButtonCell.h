#pragma once
// Switch-button cells: a two-state button drawn on a stretchable bezel image
// chosen by its state, its title greyed while off.
//
//   auto* sw = new vb::cells::Button({20, 20, 90, 24}, page);
//   auto cell = std::make_unique<QxSwitchButtonCell>();
//   cell->setBezelOnImage(onImage);      // state != 0
//   cell->setBezelOffImage(offImage);    // state == 0
//   cell->setButtonType(vb::cells::ButtonCell::Toggle);
//   sw->setCell(std::move(cell));
//
// The bezel image is cut into three equal caps (a third of its width each) and
// its middle stretched over the frame's width. QxHomeSwitchButtonCell draws the
// bezel in a 19-point strip at the bottom of its control, centres the title in
// that strip, and greys its image while off.

#include "qxuicommon_export.h"

#include "platform/ui/cells.h"

class QXUICOMMON_EXPORT QxSwitchButtonCell : public vb::cells::ButtonCell {
public:
    QxSwitchButtonCell();
    explicit QxSwitchButtonCell(const QString& title);
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxSwitchButtonCell>(*this); }
    QxSwitchButtonCell(const QxSwitchButtonCell&) = default;
    QxSwitchButtonCell& operator=(const QxSwitchButtonCell&) = default;

    QImage bezelOnImage() const { return bezelOnImage_; }
    void setBezelOnImage(const QImage& image) { bezelOnImage_ = image; }
    QImage bezelOffImage() const { return bezelOffImage_; }
    void setBezelOffImage(const QImage& image) { bezelOffImage_ = image; }

    // The cell's title, in the grid colour over the whole text while off.
    vb::ui::AttributedString attributedTitle() const override;
    // The bezel image of the state, stretched over the whole frame.
    void drawBezelWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

private:
    QImage bezelOnImage_;
    QImage bezelOffImage_;
};

class QXUICOMMON_EXPORT QxHomeSwitchButtonCell : public QxSwitchButtonCell {
public:
    QxHomeSwitchButtonCell() = default;
    explicit QxHomeSwitchButtonCell(const QString& title) : QxSwitchButtonCell(title) {}
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxHomeSwitchButtonCell>(*this); }
    QxHomeSwitchButtonCell(const QxHomeSwitchButtonCell&) = default;
    QxHomeSwitchButtonCell& operator=(const QxHomeSwitchButtonCell&) = default;

    // (frame x, frame y + view height - 19, frame width, 19).
    void drawBezelWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    // In the frame moved down by (view height - 19) / 2.
    QRectF drawTitle(QPainter& painter, const vb::ui::AttributedString& title, const QRectF& frame,
                     vb::cells::CellHost* view) override;
    // A grey copy of the image while off.
    void drawImage(QPainter& painter, const QImage& image, const QRectF& frame, vb::cells::CellHost* view) override;

    static constexpr qreal kStripHeight = 19;
};
