#pragma once
// The cells of the optimizer pages' lists, shared by the startup-items page
// and the default-applications page.
//
// QxOptimizerTextCell draws an icon, a title and an optional second line
// (dataValue) under it; a row whose title is " " or "  " is a cap of an
// expanded group and draws only its icon, stretched over the whole row.
//
//   QxOptimizerTextCell cell;
//   cell.awakeFromNib();
//   cell.setIcon(item->iconImage());
//   cell.setStringValue(item->displayName());
//   cell.setDataValue(item->launchPath());
//
// QxOptimizerButtonCell centres its image or title in a tall row; with an
// attributed title (a link) it draws that title in the cell's alignment.

#include <QFont>
#include <QImage>
#include <QString>

#include <optional>

#include "platform/ui/cells.h"

class QxOptimizerTextCell : public vb::cells::TextFieldCell {
public:
    QxOptimizerTextCell();
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxOptimizerTextCell>(*this); }

    // The fonts (13 and 11 points) and the icon's full opacity.
    void awakeFromNib();

    QImage icon() const { return icon_; }
    void setIcon(const QImage& icon) { icon_ = icon; }
    double iconAlpha() const { return iconAlpha_; }
    void setIconAlpha(double alpha) { iconAlpha_ = alpha; }
    // The second line; none when null.
    QString dataValue() const { return dataValue_; }
    void setDataValue(const QString& value) { dataValue_ = value; }
    QFont smallFont() const { return smallFont_; }
    QFont dataFont() const { return dataFont_; }

    // Where the icon goes: 6 in from the left, centred; empty without an icon.
    QRectF imageRectForBounds(const QRectF& bounds) const override;
    // The title's size in the small font.
    QSizeF titleFontSize() const;
    // Where the title goes (the second line is drawn under it).
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    QRectF realTitleRectForBounds(const QRectF& bounds) const;
    // Where a cap row's icon is drawn: from x -30 over the control view's
    // width + 40, the row's height.
    QRectF capRectForFrame(const QRectF& frame, qreal viewWidth) const;
    static bool isCapTitle(const QString& title) { return title == QLatin1String(" ") || title == QLatin1String("  "); }

    // drawTextWithFrame:withString:withTextColor:withAlignmen: the data font
    // for the second line, the small font otherwise; truncated in the middle.
    void drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text, const QColor& color,
                           int alignment) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

    QxOptimizerTextCell(const QxOptimizerTextCell&) = default;
    QxOptimizerTextCell& operator=(const QxOptimizerTextCell&) = default;

private:
    QImage icon_;
    double iconAlpha_ = 1.0;
    QString dataValue_;
    QFont smallFont_;
    QFont dataFont_;
};

class QxOptimizerButtonCell : public vb::cells::ButtonCell {
public:
    QxOptimizerButtonCell();
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxOptimizerButtonCell>(*this); }

    // A styled title (the expand link), drawn as it is in the cell's alignment.
    void setAttributedTitle(const vb::ui::AttributedString& title) { attributedTitle_ = title; }
    void clearAttributedTitle() { attributedTitle_.reset(); }
    bool hasAttributedTitle() const { return attributedTitle_.has_value(); }
    vb::ui::AttributedString attributedTitle() const override;
    // Room kept free at the right of a right-aligned title (a link in a
    // list's last column would otherwise touch the list's edge); 0 by default.
    void setTrailingMargin(qreal margin) { trailingMargin_ = margin; }
    qreal trailingMargin() const { return trailingMargin_; }

    // How far the frame moves down before drawing: with an image, (frame
    // height - image height) / 2 - 2; otherwise (frame height - title height) / 2.
    qreal contentOffset(const QRectF& frame) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) override;

    QxOptimizerButtonCell(const QxOptimizerButtonCell&) = default;
    QxOptimizerButtonCell& operator=(const QxOptimizerButtonCell&) = default;

private:
    std::optional<vb::ui::AttributedString> attributedTitle_;
    qreal trailingMargin_ = 0;
};
