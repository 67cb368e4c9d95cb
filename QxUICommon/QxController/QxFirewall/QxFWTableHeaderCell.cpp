/*
 * Paints a column header from back to front: gradient, edge lines, separator, sort indicator and
 * title. The converting constructor takes over the text, font and alignment of an ordinary header
 * cell, so a column can change its look and keep its content.
 */
#include "QxController/QxFirewall/QxFWTableHeaderCell.h"

#include <QPainter>

QxFWTableHeaderCell::QxFWTableHeaderCell(const vb::cells::TableHeaderCell& cell) {
    if (cell.hasValue()) setAttributedStringValue(cell.attributedStringValue());
    setFont(cell.font());
    setAlignment(cell.alignment());
}

void QxFWTableHeaderCell::drawWithFrame(QPainter& painter, const QRectF& f, vb::cells::CellHost* view) {
    (void)view;
    const qreal x = f.x(), y = f.y(), w = f.width(), h = f.height();
    const QColor g240 = QColor::fromRgbF(240 / 255.0f, 240 / 255.0f, 240 / 255.0f);
    const QColor g250 = QColor::fromRgbF(250 / 255.0f, 250 / 255.0f, 250 / 255.0f);
    vb::ui::fillGradient(painter, f, vb::ui::gradientStops({g240, g250, g240}), 90, true);

    const QColor line = QColor::fromRgbF(180 / 255.0f, 180 / 255.0f, 180 / 255.0f);
    painter.fillRect(QRectF(x, y, w, 1), line);
    painter.fillRect(QRectF(x, y + h - 1, w, 1), line);

    // An untitled column ends here, without a separator and without its indicator even if one is
    // set.
    if (stringValue().isEmpty()) return;
    // The separator covers the middle half of the height: 6 to 18 in a header 24 high.
    painter.fillRect(QRectF(x + w - 1, y + h / 4, 1, h / 2), line);

    if (!indicator_.isNull()) {
        const QSizeF s = vb::ui::imagePointSize(indicator_);
        vb::ui::drawImage(painter, indicator_,
                          QRectF(x + w - s.width() - 2, y + h / 2 - s.height() / 2, s.width(), s.height()), 1.0);
    }

    const vb::ui::AttributedString title = attributedStringValue();
    const QSizeF t = title.size();
    // Centring also serves every alignment other than left and right. For a 40-point title in a
    // 100-point column at x 0, tx is 30 centred, 2 left and 60 right.
    qreal tx = x + w / 2 - t.width() / 2;
    if (alignment() == vb::cells::TextAlignmentLeft)
        tx = x + 2;
    else if (alignment() == vb::cells::TextAlignmentRight)
        tx = x + w - t.width();
    // The rectangle is exactly the title's size and tx already holds the alignment, so the text is
    // drawn from its left edge.
    title.draw(painter, QRectF(tx, y + h / 2 - t.height() / 2, t.width(), t.height()), vb::ui::AttributedString::Left,
               false);
}
