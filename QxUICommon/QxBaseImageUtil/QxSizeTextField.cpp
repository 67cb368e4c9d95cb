/*
 * Shows a byte count as short text. setSize keeps the number and passes its formatted form to
 * setStringValue, which drawRect later paints in the current font, colour and alignment.
 */
#include "QxBaseImageUtil/QxSizeTextField.h"

#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

QxSizeTextField::QxSizeTextField(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {
    setFont(vb::ui::look::font(vb::ui::look::Body));
}

QString QxSizeTextField::stringFromFileSize(quint64 bytes) {
    // Units change at 1000 but divide by 1024, so a new unit can start just below one: 1000 bytes
    // are 0.98 and show as "1.0 KB", and 1024000 bytes show as "1.0 MB".
    if (bytes < 1000) return QString::asprintf("%lld Byte", static_cast<long long>(bytes));
    const double kilobytes = double(bytes) / 1024;
    if (kilobytes < 1000) return QString::asprintf("%1.1f KB", kilobytes);
    const double megabytes = kilobytes / 1024;
    if (megabytes < 1000) return QString::asprintf("%1.1f MB", megabytes);
    return QString::asprintf("%1.1f GB", megabytes / 1024);
}

void QxSizeTextField::setSize(const QVariant& number) {
    size_ = number;
    setStringValue(stringFromFileSize(number.toULongLong()));
}

// Called directly, this changes the text alone; size() still answers the last number set.
void QxSizeTextField::setStringValue(const QString& text) {
    text_ = text;
    update();
}

void QxSizeTextField::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void QxSizeTextField::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void QxSizeTextField::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    if (text_.isEmpty()) return;
    using Text = vb::ui::AttributedString;
    const Text text(text_, vb::ui::TextAttributes(font(), textColor_));
    // Right wins over centre when both flags are set; anything else draws at the left.
    const Text::Alignment align = (alignment_ & Qt::AlignRight)     ? Text::Right
                                  : (alignment_ & Qt::AlignHCenter) ? Text::Center
                                                                    : Text::Left;
    // A label's text sits two points in from the sides, at the top.
    text.draw(painter, qtRect(bounds()).adjusted(2, 0, -2, 0), align, false);
}
