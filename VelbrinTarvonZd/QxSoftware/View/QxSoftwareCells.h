#pragma once
// The cells of the software centre's lists.
//
// QxDisplayImageTextCell: an application row's name column: icon, name,
// detail line, and either a second detail beside the first or, for an
// application not used for a long time, the "unused" marker followed by the
// second detail in small type.
//
//   QxDisplayImageTextCell cell;            // awakeFromNib() has run
//   cell.setIcon(soft->icon());
//   cell.setTitleValue(soft->appName());
//   cell.setDataValue(soft->bundlePath());
//
// QxScoreTextCell: a score bar with its caption, a price with the old price
// struck through, or one right-aligned value (isDrawImage NO, no dataValue).
//
// QxDisplayStateCell: one of five action images by state (1 upgrade, 2 to
// download, 3 downloading, 4 installed, 5 uninstall) that reports a press on
// the image in states 1, 2 and 5.
//
// Geometry is in the list's (flipped) coordinates; a frame is the cell's.
// Images and texts come from the main bundle.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include "platform/ui/cells.h"

class QxDisplayImageTextCell;
class QxDisplayStateCell;

class QxDisplayImageTextCellDelegate {
public:
    virtual ~QxDisplayImageTextCellDelegate() = default;
    // The cell was hit while `row` is the list's selected row.
    virtual void displayStateCellClicked(QxDisplayImageTextCell* cell, qint64 row, const QRectF& frame,
                                         QPointF mouse) = 0;
};

class QxDisplayStateCellDelegate {
public:
    virtual ~QxDisplayStateCellDelegate() = default;
    virtual void displayStateCellClicked(QxDisplayStateCell* cell, qint64 row, int state) = 0;
};

namespace qxsoftware {
// An image of the main bundle, drawn at two device pixels per point.
QImage bundleImage(const QString& name);
// The control-content font at `points`.
QFont controlFont(qreal points);
// The selected row of the list a cell draws in (its last selected row), -1
// when none or when the host is no list.
qint64 selectedRowOf(const vb::cells::CellHost* view);
// Draws `text` in `rect`: one line, cut in the middle to the rectangle's width.
void drawMiddleTruncated(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font,
                         const QColor& color, int alignment);
// A share for drawing: below 0 or not a number 0, above 1 1.
double clampedShare(double value);
}  // namespace qxsoftware

class QxDisplayImageTextCell : public vb::cells::TextFieldCell {
public:
    QxDisplayImageTextCell();
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxDisplayImageTextCell>(*this); }
    // Fonts (13 and 11 points), black highlight colour, full icon opacity.
    void awakeFromNib();

    QImage icon() const { return icon_; }
    void setIcon(const QImage& icon) { icon_ = icon; }
    double iconAlpha() const { return iconAlpha_; }
    void setIconAlpha(double alpha) { iconAlpha_ = alpha; }
    // A null text is none (nothing drawn).
    QString titleValue() const { return titleValue_; }
    void setTitleValue(const QString& text) { titleValue_ = text; }
    QString dataValue() const { return dataValue_; }
    void setDataValue(const QString& text) { dataValue_ = text; }
    QString dataValue1() const { return dataValue1_; }
    void setDataValue1(const QString& text) { dataValue1_ = text; }
    QColor dataValueColor() const { return dataValueColor_; }
    void setDataValueColor(const QColor& color) { dataValueColor_ = color; }
    QColor dataValueColor1() const { return dataValueColor1_; }
    void setDataValueColor1(const QColor& color) { dataValueColor1_ = color; }
    QxDisplayImageTextCellDelegate* delegate() const { return delegate_; }
    void setDelegate(QxDisplayImageTextCellDelegate* delegate) { delegate_ = delegate; }
    bool inactiveFlag() const { return inactiveFlag_; }
    void setInactiveFlag(bool flag) { inactiveFlag_ = flag; }
    QColor inactiveColor() const { return inactiveColor_; }
    void setInactiveColor(const QColor& color) { inactiveColor_ = color; }
    QImage inactiveImage() const { return inactiveImage_; }
    void setInactiveImage(const QImage& image) { inactiveImage_ = image; }
    QFont smallFont() const { return smallFont_; }
    QFont dataFont() const { return dataFont_; }

    QRectF imageRectForBounds(const QRectF& bounds) const override;
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    QSizeF titleFontSize() const;
    QRectF realTitleRectForBounds(const QRectF& bounds) const;
    QRectF inactiveImageRect(const QRectF& bounds) const;
    // The rectangle of the second detail beside the marker (inactive rows).
    QRectF inactiveDataRect(const QRectF& bounds) const;
    // Where dataValue and (beside it, when not inactive) dataValue1 are drawn.
    QRectF dataRectForBounds(const QRectF& bounds) const;
    QRectF dataRect1ForBounds(const QRectF& bounds) const;

    void drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text, const QColor& color,
                           int alignment) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    unsigned hitTestForEvent(const vb::ui::Event& event, const QRectF& frame, vb::cells::CellHost* view) const override;

    QxDisplayImageTextCell(const QxDisplayImageTextCell&) = default;
    QxDisplayImageTextCell& operator=(const QxDisplayImageTextCell&) = default;

private:
    QImage icon_;
    double iconAlpha_ = 1.0;
    QString titleValue_, dataValue_, dataValue1_;
    QColor dataValueColor_ = Qt::black, dataValueColor1_ = Qt::black;
    QxDisplayImageTextCellDelegate* delegate_ = nullptr;
    bool inactiveFlag_ = false;
    QColor inactiveColor_ = Qt::gray;
    QImage inactiveImage_;
    QFont smallFont_, dataFont_;
    QFont markerFont_;  // the text beside the not-used marker
    QColor highlistColor_ = Qt::black;
};

class QxScoreTextCell : public vb::cells::TextFieldCell {
public:
    QxScoreTextCell();
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxScoreTextCell>(*this); }
    // The bar images "poor" and "good", the colours and the 13-point font.
    void awakeFromNib();

    QString titleValue() const { return titleValue_; }
    void setTitleValue(const QString& text) { titleValue_ = text; }
    QString dataValue() const { return dataValue_; }
    void setDataValue(const QString& text) { dataValue_ = text; }
    // The filled share of the bar; drawn within 0 to 1.
    double fillWidthPercent() const { return fillWidthPercent_; }
    void setFillWidthPercent(double share) { fillWidthPercent_ = share; }
    double iconAlpha() const { return iconAlpha_; }
    void setIconAlpha(double alpha) { iconAlpha_ = alpha; }
    bool isDrawImage() const { return isDrawImage_; }
    void setIsDrawImage(bool draw) { isDrawImage_ = draw; }
    bool isDrawTitleStrikethrough() const { return strikethrough_; }
    void setIsDrawTitleStrikethrough(bool strike) { strikethrough_ = strike; }
    bool inactiveFlag() const { return inactiveFlag_; }
    void setInactiveFlag(bool flag) { inactiveFlag_ = flag; }
    QColor inactiveColor() const { return inactiveColor_; }
    void setInactiveColor(const QColor& color) { inactiveColor_ = color; }
    qreal imageWidth() const { return imageWidth_; }
    QColor freeColor() const { return freeColor_; }
    QColor scoreValueTextColor() const { return scoreValueTextColor_; }
    QColor captionColor() const { return captionColor_; }

    // Where the bar is drawn (its origin and the empty bar's size); empty when
    // the frame is narrower than the bar.
    QRectF scoreBarRect(const QRectF& frame) const;
    // The struck line of the old price: from its start to its end.
    QLineF strikeLine(const QRectF& frame) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    void drawIamgeWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) const;
    void drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text, const QColor& color,
                           int alignment, const QFont& font) const;

    QxScoreTextCell(const QxScoreTextCell&) = default;
    QxScoreTextCell& operator=(const QxScoreTextCell&) = default;

private:
    QString titleValue_, dataValue_;
    double fillWidthPercent_ = 0;
    double iconAlpha_ = 1.0;
    bool isDrawImage_ = true;
    bool strikethrough_ = false;
    bool inactiveFlag_ = false;
    QColor inactiveColor_ = Qt::gray;
    QImage scoreImageBg_, scoreImage_;
    qreal imageWidth_ = 0;
    QColor scoreValueTextColor_, freeColor_, captionColor_, highlistColor_ = Qt::black;
    QFont smallFont_;
    QFont priceFont_, captionFont_;  // made once, not at each draw
    QString freeText_;               // the free price's text, looked up once
};

class QxDisplayStateCell : public vb::cells::ButtonCell {
public:
    QxDisplayStateCell();
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxDisplayStateCell>(*this); }
    // State -1, the 13-point font and the five state images.
    void awakeFromNib();

    int cellState() const { return cellState_; }
    void setCellState(int state) { cellState_ = state; }
    QxDisplayStateCellDelegate* delegate() const { return delegate_; }
    void setDelegate(QxDisplayStateCellDelegate* delegate) { delegate_ = delegate; }
    double iconAlpha() const { return iconAlpha_; }
    // The image of a state; null for a value that shows none.
    QImage imageForState(int state) const;

    QRectF imageRectForBounds(const QRectF& bounds) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;
    void drawIamgeWithFrame(QPainter& painter, const QRectF& frame, const QImage& image) const;
    void drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text) const;
    // A left press on the image of state 1, 2 or 5 while a row is selected
    // reports it to the delegate.
    unsigned hitTestForEvent(const vb::ui::Event& event, const QRectF& frame, vb::cells::CellHost* view) const override;

    QxDisplayStateCell(const QxDisplayStateCell&) = default;
    QxDisplayStateCell& operator=(const QxDisplayStateCell&) = default;

private:
    int cellState_ = -1;
    QxDisplayStateCellDelegate* delegate_ = nullptr;
    QFont smallFont_;
    double iconAlpha_ = 1.0;
    QImage toDownLoadImage_, upgradeImage_, uninstallImage_, downloadingImage_, installedImage_;
};
