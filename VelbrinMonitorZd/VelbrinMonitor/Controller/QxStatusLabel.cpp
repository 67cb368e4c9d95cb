/*
 * Holds one text with its colour and paints it in two passes, shadow first.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxStatusLabel.h"

#include <QPainter>

QxStatusLabel::QxStatusLabel(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {
    font_.setPointSizeF(9);
    font_.setBold(true);
}

void QxStatusLabel::setStringValue(const QString& text) {
    // An equal text ends here, so a repeated reading costs no repaint.
    if (text == text_) return;
    text_ = text;
    setNeedsDisplay();
}

void QxStatusLabel::setTextColor(const QColor& color) {
    if (color == textColor_) return;
    textColor_ = color;
    setNeedsDisplay();
}

void QxStatusLabel::drawRect(QPainter& painter, const QRectF&) {
    if (text_.isEmpty()) return;
    painter.save();
    painter.setFont(font_);
    // Qt's rectangle runs top-down, so adding 1 to y moves the shadow down; the text is then
    // painted over it.
    const QRectF r = qtRect(bounds());
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.5));  // the shadow, one point below
    painter.drawText(r.translated(0, 1), int(alignment_) | Qt::TextWordWrap, text_);
    painter.setPen(textColor_);
    painter.drawText(r, int(alignment_) | Qt::TextWordWrap, text_);
    painter.restore();
}
