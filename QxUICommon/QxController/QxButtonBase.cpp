/*
 * Turns mouse events into at most one click per press and paints the button to match. mouseDown()
 * starts tracking, mouseDragged() follows the pointer in and out, and mouseUp() clicks only when
 * the release is inside. tracking_ means that a press began here and is still open, while
 * highlighted_ means that the button looks pressed at the moment; drawRect() reads only the
 * second.
 */
#include "QxController/QxButtonBase.h"

#include "QxController/QxImageDrawing.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

QxButtonBase::QxButtonBase(const QRectF& frame, QWidget* parent)
    : vb::ui::View(frame, parent), titleFont_(vb::ui::look::font(vb::ui::look::Body)) {}

void QxButtonBase::setImage(const QImage& image) {
    image_ = image;
    update();
}

void QxButtonBase::setAlternateImage(const QImage& image) {
    alternateImage_ = image;
    // The alternate image can show only while the button is highlighted, so otherwise no redraw is
    // due.
    if (highlighted_) update();
}

void QxButtonBase::setTitle(const QString& title) {
    title_ = title;
    update();
}

void QxButtonBase::setTitleColor(const QColor& color) {
    titleColor_ = color;
    update();
}

void QxButtonBase::setTitleFont(const QFont& font) {
    titleFont_ = font;
    update();
}

void QxButtonBase::performClick() {
    if (!isEnabled()) return;
    // The action may delete this button, for example along with its window. The guarded pointer
    // then turns null and the signal is skipped.
    QPointer<QxButtonBase> self(this);
    if (action_) action_(this);
    if (self) emit clicked(this);
}

bool QxButtonBase::inside(const vb::ui::Event& event) const {
    return mouse(convertPointFromWindow(event.locationInWindow()), bounds());
}

void QxButtonBase::setHighlighted(bool highlighted) {
    // Drags call this on every move; only a real change costs a redraw.
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    update();
}

void QxButtonBase::mouseDown(vb::ui::Event& event) {
    event.accept();
    if (!isEnabled()) return;
    tracking_ = true;
    setHighlighted(true);
}

void QxButtonBase::mouseDragged(vb::ui::Event& event) {
    event.accept();
    // Tracking goes on outside the bounds, so coming back in lights the button again.
    if (tracking_) setHighlighted(inside(event));
}

void QxButtonBase::mouseUp(vb::ui::Event& event) {
    event.accept();
    if (!tracking_) return;
    // The press is closed before the click, so the action finds a released button and no member is
    // touched here after it returns.
    tracking_ = false;
    setHighlighted(false);
    if (inside(event)) performClick();
}

void QxButtonBase::changeEvent(QEvent* event) {
    View::changeEvent(event);
    // Disabling in mid-press cancels it: the later release finds tracking_ false and sends
    // nothing.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        tracking_ = false;
        setHighlighted(false);
    }
}

void QxButtonBase::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    View::drawRect(painter, dirtyRect);
    const qreal opacity = isEnabled() ? 1.0 : 0.5;
    QImage shown = image_;
    if (highlighted_ && type_ == MomentaryChangeButton && !alternateImage_.isNull()) shown = alternateImage_;
    if (!shown.isNull()) {
        if (highlighted_ && type_ == MomentaryPushInButton) {
            // Painting on this local image leaves image_ as it was. Source-atop keeps the image's
            // own alpha, so transparent parts stay clear, while an opaque channel of 200 drops to
            // about 145 (200 x 185/255).
            shown = shown.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter dim(&shown);
            dim.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            dim.fillRect(shown.rect(), QColor(0, 0, 0, 70));
        }
        const QRectF target = qxCentredFit(vb::ui::imagePointSize(shown), bounds());
        vb::ui::drawImage(painter, shown, qtRect(target), opacity);
    }
    if (!title_.isEmpty()) {
        QColor color = titleColor_;
        // Opacity multiplies the colour's own alpha: on a disabled button 1.0 becomes 0.5 and 0.6
        // becomes 0.3.
        color.setAlphaF(color.alphaF() * opacity);
        const vb::ui::AttributedString text(title_, vb::ui::TextAttributes(titleFont_, color));
        vb::ui::drawTextCentredVertically(painter, text, qtRect(bounds()), vb::ui::AttributedString::Center);
    }
}
