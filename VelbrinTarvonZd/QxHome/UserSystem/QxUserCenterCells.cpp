/*
 * Draws three kinds of cell: a text followed by badge pictures, a percentage followed by a
 * three-piece bar, and a flat column header. The badge cell works out its rectangles once, when
 * the names are set, and both drawing and tool tips read that stored map. The bar cell instead
 * measures its text at every draw and lays the bar out from the result.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserCenterCells.h"

#include <QApplication>
#include <QPainter>
#include <cmath>

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"

namespace {

QImage picture(const QString& name) { return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0); }

// QSizeF() is -1 by -1, not zero, so a rectangle built from a missing picture counts as empty.
QSizeF sizeOf(const QImage& image) { return image.isNull() ? QSizeF() : vb::ui::imagePointSize(image); }

}  // namespace

// --- name and badges ----------------------------------------------------------------------

void QxUserSystemBadgeCell::setBadgeImageArray(const QStringList& names) {
    // Earlier rectangles survive an empty list, so hiding the badges is up to isDrawBadgeFlag_.
    if (names.isEmpty()) return;
    badgeInfo_.clear();
    // The text is measured now, so the string must be set before the badges; a later change of
    // text does not move them.
    const qreal text = attributedStringValue().size().width();
    for (int i = 0; i < names.size(); ++i) {
        // A missing picture gives an empty rectangle.
        const QSizeF size = sizeOf(picture(names[i]));
        // With a text 40 wide and pictures all 16 wide, the badges start at 45, 64 and 83. A
        // repeated name keeps one entry, at its last position.
        badgeInfo_.insert(names[i], QRectF(text + 5 + i * size.width() + i * 3, 0, size.width(), size.height()));
    }
    if (controlView()) controlView()->updateCell(this);
}

QString QxUserSystemBadgeCell::toolTipAt(QPointF point) const {
    if (!isDrawBadgeFlag_) return {};
    for (auto it = badgeInfo_.cbegin(); it != badgeInfo_.cend(); ++it) {
        if (!it.value().contains(point)) continue;
        return it.key() == QLatin1String("loveBadge") ? QXLOCALESTRING(QStringLiteral("UserSystem-50-23")) : QString();
    }
    return {};
}

void QxUserSystemBadgeCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    TextFieldCell::drawWithFrame(painter, frame, view);
    if (!isDrawBadgeFlag_) return;
    for (auto it = badgeInfo_.cbegin(); it != badgeInfo_.cend(); ++it) {
        const QImage badge = picture(it.key());
        if (badge.isNull()) continue;
        const QRectF r = it.value();
        // The stored rectangles are used without adding the frame's origin, which keeps them in
        // step with toolTipAt. Flooring puts the picture on whole units, as the text width is
        // often fractional.
        vb::ui::drawImage(painter, badge, QRectF(std::floor(r.x()), std::floor(r.y()), r.width(), r.height()));
    }
}

// --- share bar ----------------------------------------------------------------------------------

QxUserSystenProgressCell::QxUserSystenProgressCell()
    : left_(picture(QStringLiteral("userSystemCellProgress_left"))),
      middle_(picture(QStringLiteral("userSystemCellProgress_Mid"))),
      right_(picture(QStringLiteral("userSystemCellProgress_right"))) {}

QString QxUserSystenProgressCell::percentageText(double percentage) {
    // The unrounded value picks the format, so 0.09999 prints as "10.00%".
    return QString::asprintf(percentage >= 0.1 ? "%4.1f%%" : "%4.2f%%", percentage * 100);
}

QList<QRectF> QxUserSystenProgressCell::barRects(const QRectF& frame, const QRectF& textRect, double percentage,
                                                 QSizeF left, QSizeF middle, QSizeF right) {
    const double y = std::floor(frame.y() + (frame.height() - left.height()) / 2);
    const QRectF leftRect(std::floor(textRect.right() + 10), y, left.width(), left.height());
    // The 12 covers the 2 before the text and the 10 after it. With a frame 200 wide at x 0, a
    // text 40 wide at x 2, end pieces 4 wide and a share of 0.5, the middle is 140 * 0.5 = 70
    // wide: left starts at 52, middle at 55, right at 124.
    const double middleWidth = (frame.width() - textRect.width() - 12 - left.width() - right.width()) * percentage;
    // Starting 1 back overlaps the neighbouring piece and hides the seam; the maximum stops a
    // narrow frame from giving a negative width.
    const QRectF middleRect(std::floor(leftRect.right() - 1), y, std::max(0.0, middleWidth), middle.height());
    const QRectF rightRect(std::floor(middleRect.right() - 1), y, right.width(), right.height());
    return {leftRect, middleRect, rightRect};
}

void QxUserSystenProgressCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost*) {
    const vb::ui::AttributedString text(
        percentageText(percentage_),
        vb::ui::TextAttributes(QApplication::font(), QColor::fromRgbF(1 / 3.0, 1 / 3.0, 1 / 3.0)));
    const QSizeF size = text.size();
    // The text may take at most 30% of the frame, and the bar starts from this rectangle, so it
    // has to be set before barRects runs. At 0% the middle piece is empty and skipped, but the end
    // pieces are still drawn.
    progressRect_ = QRectF(frame.x() + 2, frame.y() + (frame.height() - size.height()) / 2,
                           std::min(0.3 * frame.width(), size.width()), size.height());
    text.draw(painter, progressRect_, vb::ui::AttributedString::Right, false);
    const QList<QRectF> rects =
        barRects(frame, progressRect_, percentage_, sizeOf(left_), sizeOf(middle_), sizeOf(right_));
    const QImage* pieces[] = {&left_, &middle_, &right_};
    for (int i = 0; i < 3; ++i)
        if (!pieces[i]->isNull() && !rects[i].isEmpty()) vb::ui::drawImage(painter, *pieces[i], rects[i]);
}

// --- headers --------------------------------------------------------------------------------------

void QxTableHeaderCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost*) {
    painter.fillRect(frame, QColor(197, 223, 238));
    const QString title = stringValue();
    if (!title.isEmpty()) {
        QFont font = QApplication::font();
        const vb::ui::AttributedString text(title, vb::ui::TextAttributes(font, QColor::fromRgbF(0.2, 0.2, 0.2)));
        const qreal height = text.size().height();
        text.draw(painter,
                  QRectF(frame.x() + 5, frame.y() + (frame.height() - height) / 2, frame.width(), frame.height()),
                  vb::ui::AttributedString::Center, true);
    }
    painter.setPen(QPen(QColor(213, 213, 213), 1));
    // Half a unit up, the 1 wide line fills the last row: for a bottom of 25 it covers 24 to 25.
    painter.drawLine(QPointF(frame.x(), frame.bottom() - 0.5), QPointF(frame.right(), frame.bottom() - 0.5));
}
