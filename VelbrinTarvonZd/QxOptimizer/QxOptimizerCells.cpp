/*
 * Draws the two kinds of cell the optimizer lists use: icon with one or two lines of text, and a
 * button shown as an image or a styled link. Both work out their rectangles from the frame at each
 * draw and keep no layout between draws, so a copied cell needs only its values set. The list view
 * measures the button cell's title and margin too when it looks for a click on a link, so drawing
 * and hit testing have to stay in step.
 */
#include "VelbrinTarvonZd/QxOptimizer/QxOptimizerCells.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

namespace {

QFont controlContentFont(qreal points) {
    QFont font = vb::ui::look::font(vb::ui::look::Label);
    font.setPointSizeF(points);
    return font;
}

}  // namespace

// --- QxOptimizerTextCell ------------------------------------------------------------

QxOptimizerTextCell::QxOptimizerTextCell() { awakeFromNib(); }

// The constructor has already called this; a further call puts the opacity back to 1 and the
// cell's font back to the 13-point one.
void QxOptimizerTextCell::awakeFromNib() {
    iconAlpha_ = 1.0;
    smallFont_ = controlContentFont(13);
    dataFont_ = controlContentFont(11);
    setFont(smallFont_);
}

QRectF QxOptimizerTextCell::imageRectForBounds(const QRectF& bounds) const {
    // The empty rectangle also serves titleRectForBounds, where its zero width leaves the text the
    // icon's room.
    if (icon_.isNull()) return QRectF();
    const QSizeF size = vb::ui::imagePointSize(icon_);
    return QRectF(bounds.x() + 6, bounds.y() + (bounds.height() - size.height()) * 0.5, size.width(), size.height());
}

QSizeF QxOptimizerTextCell::titleFontSize() const {
    return vb::ui::AttributedString(stringValue(), vb::ui::TextAttributes(smallFont_, Qt::black)).size();
}

QRectF QxOptimizerTextCell::titleRectForBounds(const QRectF& bounds) const {
    const QRectF image = imageRectForBounds(bounds);
    QRectF title;
    title.setX(bounds.x() + image.x() + image.width() + 5);
    // QRectF's setX() and setY() move one edge and keep the opposite one, so the width and height
    // have to be set after them.
    title.setWidth(bounds.width() - (image.width() + 20));
    // Null, not empty, decides: an empty but non-null second line still moves the title up. In a
    // 40-high row the title then starts 2 below the top and the second line at 20; alone, a
    // 16-high title starts at 12.
    if (!dataValue_.isNull()) {
        title.setY(bounds.y() + bounds.height() * 0.5 - 18);
        title.setHeight(bounds.height() * 0.5);
    } else {
        title.setY(bounds.y() + qreal(float((bounds.height() - titleFontSize().height()) * 0.5)));
        title.setHeight(bounds.height());
    }
    return title;
}

QRectF QxOptimizerTextCell::realTitleRectForBounds(const QRectF& bounds) const {
    return QRectF(titleRectForBounds(bounds).topLeft(), titleFontSize());
}

QRectF QxOptimizerTextCell::capRectForFrame(const QRectF& frame, qreal viewWidth) const {
    return QRectF(-30, frame.y(), viewWidth + 40, frame.height());
}

void QxOptimizerTextCell::drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text,
                                            const QColor& color, int alignment) const {
    if (text.isNull()) return;
    // The second line is known by its text, so drawWithFrame passes dataValue_ itself to get the
    // smaller font.
    const QFont& font = (!dataValue_.isNull() && text == dataValue_) ? dataFont_ : smallFont_;
    const vb::ui::TextAttributes attributes(font, color);
    // A text well inside the frame is drawn as it is, measured from the
    // laid-out text the drawing keeps; only one near or past the frame's
    // width is measured again to be cut in the middle.
    const bool fits = vb::ui::AttributedString(text, attributes).size().width() < frame.width() - 1;
    // In a frame 200 wide, text under 199 skips the measuring. A column narrower than the icon's
    // room gives a negative width, which is raised to 0 here.
    const QString shown =
        fits ? text : QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, std::max<qreal>(0, frame.width()));
    vb::ui::drawText(painter, shown, frame, attributes, vb::cells::drawingAlignment(alignment));
}

void QxOptimizerTextCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    const QString title = stringValue();
    // Checked before any text is laid out: a cap's title is only a marker, and its row is too low
    // for the ordinary icon and title places.
    if (isCapTitle(title)) {
        // The top cap lies at the row's own top: drawn 6 lower it would fall
        // outside its 6-point row and never show.
        const qreal width = view && view->hostWidget() ? view->hostWidget()->width() : frame.width();
        if (!icon_.isNull()) vb::ui::drawImage(painter, icon_, capRectForFrame(frame, width), iconAlpha_);
        return;
    }
    if (!icon_.isNull()) vb::ui::drawImage(painter, icon_, imageRectForBounds(frame), iconAlpha_);
    const QColor color = textColor().isValid() ? textColor() : QColor(Qt::black);
    const QRectF titleRect = titleRectForBounds(frame);
    drawTextWithFrame(painter, titleRect, title, color, alignment());
    if (!dataValue_.isNull()) {
        const QRectF second(titleRect.x(), frame.y() + titleRect.height(), titleRect.width(), frame.height());
        drawTextWithFrame(painter, second, dataValue_, color, alignment());
    }
}

// --- QxOptimizerButtonCell ------------------------------------------------------------

QxOptimizerButtonCell::QxOptimizerButtonCell() {
    setBordered(false);
    setImagePosition(ImageOnly);
    setImageScaling(ScaleNone);
}

// Centring here and the click frame in the list view both ask this method, so they measure the
// same title that is drawn.
vb::ui::AttributedString QxOptimizerButtonCell::attributedTitle() const {
    return attributedTitle_ ? *attributedTitle_ : ButtonCell::attributedTitle();
}

qreal QxOptimizerButtonCell::contentOffset(const QRectF& frame) const {
    // In a 40-high frame a 20-high image moves down 8, while a 16-high title without an image
    // moves down 12.
    if (!image().isNull()) return (frame.height() - vb::ui::imagePointSize(image()).height()) * 0.5 - 2;
    return (frame.height() - attributedTitle().size().height()) * 0.5;
}

void QxOptimizerButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    const QRectF moved = frame.translated(0, contentOffset(frame));
    if (attributedTitle_) {
        // The margin shortens the rectangle from the right, so a 100-wide frame with a margin of
        // 10 ends its link at 90. frameOfOutlineCellAtRow subtracts the same margin; change both
        // together.
        const qreal margin = alignment() == vb::cells::TextAlignmentRight ? trailingMargin_ : 0;
        attributedTitle_->draw(
            painter,
            QRectF(moved.x(), moved.y(), std::max<qreal>(0, moved.width() - margin), attributedTitle_->size().height()),
            vb::cells::drawingAlignment(alignment()), false);
        return;
    }
    // A plain title is not drawn: without a styled title or an image the cell stays blank.
    if (image().isNull()) return;
    // The image at its own size, centred across the frame.
    const QSizeF size = vb::ui::imagePointSize(image());
    const QRectF target(moved.x() + (moved.width() - size.width()) * 0.5, moved.y(), size.width(), size.height());
    vb::ui::drawImage(painter, image(), target, 1.0);
    (void)view;
}
