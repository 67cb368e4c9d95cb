/*
 * Paints a group's counts as a rounded pill. The painting code asks the piece-building code for
 * filled rectangles with their colours, corners and texts, then fills each and centres its number,
 * so the choice between one piece and two halves is made without a painter. The counts are read
 * afresh at each drawing.
 */
#include "VelbrinTarvonZd/QxCleaner/Controller/QxDuplicateFileChoosedCell.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include "platform/ui/look.h"

namespace {

constexpr qreal kRadius = 5;

QFont textFont() { return vb::ui::look::font(9); }

}  // namespace

QxDuplicateFileChoosedCell::QxDuplicateFileChoosedCell() { setButtonType(MomentaryPushIn); }

QRectF QxDuplicateFileChoosedCell::drawBackgroundRect(const QRectF& frame) {
    return QRectF(frame.x() + 2, frame.y(), frame.width() - 4, frame.height() - 2);
}

// A 44 by 18 frame at x 0 gives a pill 40 wide at x 2, so 2 chosen of 5 yields a red half at 2
// with "2" and a grey half at 22 with "5". Only the outer corners are rounded, so the halves meet
// in a straight edge.
QList<QxDuplicateFileChoosedCell::Piece> QxDuplicateFileChoosedCell::pieces(const QRectF& frame) const {
    if (allCount_ == 0) return {};
    const QRectF pill = drawBackgroundRect(frame);
    const QString total = QString::number(allCount_);
    if (choosedCount_ != 0 && choosedCount_ != allCount_) {
        const qreal half = pill.width() / 2;
        return {
            Piece{QRectF(pill.x(), pill.y(), half, pill.height()), choosedColor(),
                  vb::ui::CornerRadii{kRadius, 0, 0, kRadius}, QString::number(choosedCount_)},
            Piece{QRectF(pill.x() + half, pill.y(), half, pill.height()), bgColor(),
                  vb::ui::CornerRadii{0, kRadius, kRadius, 0}, total},
        };
    }
    // The total is not zero here, so equal counts mean that all are chosen; the other case left is
    // none chosen. Both show the total.
    const QColor color = choosedCount_ == allCount_ ? choosedColor() : bgColor();
    return {Piece{pill, color, vb::ui::CornerRadii{kRadius, kRadius, kRadius, kRadius}, total}};
}

void QxDuplicateFileChoosedCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost*) {
    const QList<Piece> all = pieces(frame);
    if (all.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = textFont();
    const QFontMetricsF metrics(font);
    for (const Piece& piece : all) {
        painter.fillPath(vb::ui::roundedRectPath(piece.rect, piece.radii), piece.color);
        const QSizeF size(metrics.horizontalAdvance(piece.text), metrics.height());
        // A text 10 wide in a piece 20 wide at x 2 starts at 7.
        const QRectF textRect(piece.rect.x() + (piece.rect.width() - size.width()) / 2,
                              piece.rect.y() + (piece.rect.height() - size.height()) / 2, size.width(), size.height());
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, piece.text);
    }
    painter.restore();
}

unsigned QxDuplicateFileChoosedCell::hitTestForEvent(const vb::ui::Event&, const QRectF&, vb::cells::CellHost*) const {
    return vb::cells::CellHitContentArea | vb::cells::CellHitTrackableArea;
}
