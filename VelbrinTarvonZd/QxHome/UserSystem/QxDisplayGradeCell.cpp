/*
 * Paints the cell in one of two forms, chosen afresh in drawRect from the level, the progress and
 * a pointer flag. The setters and the enter and exit handlers only store state and ask for a
 * redraw. The symbol and bar geometry sits in static functions that depend on their arguments
 * alone, so it can be checked without a widget.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxDisplayGradeCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"

namespace {

QImage image(const QString& name) { return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0); }

QSizeF sizeOf(const QImage& picture) { return picture.isNull() ? QSizeF() : vb::ui::imagePointSize(picture); }

}  // namespace

QxDisplayGradeCell::QxDisplayGradeCell(QWidget* parent) : vb::ui::View(parent) {}

void QxDisplayGradeCell::setLevelValue(int level) {
    levelValue_ = level;
    setNeedsDisplay();
}

void QxDisplayGradeCell::setProgressValue(double progress) {
    progressValue_ = progress;
    setNeedsDisplay();
}

void QxDisplayGradeCell::setDispalyValue(const QString& text) {
    dispalyValue_ = text;
    setNeedsDisplay();
}

// Takes the largest worth first and repeats it while it still fits: 17 gives sun (8 left), moon
// (5), moon (2), star, star. The worths must stay in falling order, or stars would use up the
// whole level.
QStringList QxDisplayGradeCell::gradeSymbols(int level) {
    if (level < 1 || level > 18) return {};
    QStringList symbols;
    int rest = level;
    for (const auto& [name, worth] : {std::pair{"gradeSun", 9}, std::pair{"gradeMoon", 3}, std::pair{"gradeStar", 1}}) {
        for (; rest >= worth; rest -= worth) symbols.append(QString::fromLatin1(name));
    }
    return symbols;
}

QList<QRectF> QxDisplayGradeCell::symbolRects(const QRectF& frame, int count) {
    QList<QRectF> rects;
    // Each symbol takes 19 points, less the gap after the last. In a frame at x 0 that is 100
    // wide, three symbols need 56 and start at 44, 63 and 82, so the last ends at 100. When they
    // don't fit, max() starts them at the left edge and they run past the right one.
    const double left = frame.x() + std::max(0.0, frame.width() - frame.x() - (19.0 * count - 1));
    for (int k = 0; k < count; ++k) rects.append(QRectF(left + 19.0 * k, frame.y() + 3, 18, 18));
    return rects;
}

QList<QRectF> QxDisplayGradeCell::barRects(const QRectF& frame, double value, QSizeF left, QSizeF middle,
                                           QSizeF right) {
    const double y = std::floor(frame.y() + (frame.height() - left.height()) / 2);
    const QRectF leftRect(std::floor(frame.x() + 5), y, left.width(), left.height());
    // Only the middle piece stretches. With a width of 100, end pieces 4 wide and a value of 0.5
    // it gets (100 - 10 - 8) * 0.5 = 41. The value is not clamped here.
    const double middleWidth = (frame.width() - 10 - left.width() - right.width()) * value;
    // Starting one point inside the piece before it hides the seam that rounding down could
    // otherwise open.
    const QRectF middleRect(std::floor(leftRect.right() - 1), y, middleWidth, middle.height());
    const QRectF rightRect(std::floor(middleRect.right() - 1), y, right.width(), right.height());
    return {leftRect, middleRect, rightRect};
}

void QxDisplayGradeCell::updateTrackingAreas() {
    removeAllTrackingAreas();
    addTrackingArea(bounds(), vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
}

void QxDisplayGradeCell::mouseEntered(const vb::ui::Event&) {
    isMouseEnteredFlag_ = true;
    // Without progress the symbols stay, so entering changes nothing on screen.
    if (progressValue_ != 0) setNeedsDisplay();
}

void QxDisplayGradeCell::mouseExited(const vb::ui::Event&) {
    isMouseEnteredFlag_ = false;
    setNeedsDisplay();
}

void QxDisplayGradeCell::drawBar(QPainter& painter, double value, const QString& suffix) {
    const QImage left = image(QStringLiteral("experienceProgressLeft") + suffix);
    const QImage middle = image(QStringLiteral("experienceProgressMid") + suffix);
    const QImage right = image(QStringLiteral("experienceProgressRight") + suffix);
    const QList<QRectF> rects = barRects(bounds(), value, sizeOf(left), sizeOf(middle), sizeOf(right));
    const QImage* pictures[] = {&left, &middle, &right};
    for (int i = 0; i < 3; ++i)
        if (!pictures[i]->isNull()) vb::ui::drawImage(painter, *pictures[i], qtRect(rects[i]));
}

void QxDisplayGradeCell::drawRect(QPainter& painter, const QRectF&) {
    // Level 0 draws nothing at all, not even the bar. Other levels outside 1 to 18 have no symbols
    // but can still show the bar.
    if (levelValue_ == 0) return;
    const QRectF frame = bounds();
    // With no progress the symbols stay even under the pointer.
    if (!isMouseEnteredFlag_ || progressValue_ == 0) {
        const QStringList symbols = gradeSymbols(levelValue_);
        const QList<QRectF> rects = symbolRects(frame, int(symbols.size()));
        for (int k = 0; k < symbols.size(); ++k) {
            const QImage symbol = image(symbols[k]);
            if (!symbol.isNull()) vb::ui::drawImage(painter, symbol, qtRect(rects[k]));
        }
        return;
    }
    // The full-length background goes first, because the filled part is painted over it.
    drawBar(painter, 1.0, QStringLiteral("_bg"));
    drawBar(painter, progressValue_, QString());
    QFont font = painter.font();
    font.setPointSizeF(9);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font);
    // A long text loses its middle, so that both its start and its end stay readable, with 5
    // points free on each side.
    const QString text = metrics.elidedText(dispalyValue_, Qt::ElideMiddle, frame.width() - 10);
    const QSizeF size = metrics.size(Qt::TextSingleLine, text);
    const QRectF place(frame.x() + (frame.width() - size.width()) / 2,
                       frame.y() + (frame.height() - size.height()) / 2 - 1, std::min(frame.width() - 10, size.width()),
                       size.height());
    painter.drawText(qtRect(place), Qt::AlignCenter, text);
}
