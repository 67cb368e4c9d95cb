/*
 * Draws a white rounded panel and two buttons that react to the pointer. Both buttons register a
 * tracking area over their bounds; entering or leaving it flips hovered_ and asks for a repaint,
 * and drawRect then reads that flag. QxMenuButton has a second state, isSelected_, which chooses
 * between the base button's look and its own fill, and also decides whether the hand cursor is
 * offered.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxMenuButton.h"

#include <QPainter>

#include "platform/ui/look.h"

namespace {

QColor alternateSelectedControlColor() { return vb::ui::look::color(vb::ui::look::Accent); }

}  // namespace

void QxBgView::drawRect(QPainter& painter, const QRectF&) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(qtRect(bounds()), 5, 5);
}

// --- avatar buttons -------------------------------------------------------------------------

QxChoosedButton::QxChoosedButton(const QRectF& frame, QWidget* parent) : vb::cells::Button(frame, parent) {
    setBordered(false);
    setImagePosition(vb::cells::ButtonCell::ImageOnly);
    setImageScaling(vb::cells::ButtonCell::ScaleProportionallyUpOrDown);
    updateTrackingAreas();
}

void QxChoosedButton::updateTrackingAreas() {
    // The old area goes first, because a rerun with new bounds would otherwise leave the earlier
    // rectangle in place beside the new one.
    removeAllTrackingAreas();
    vb::ui::View::addTrackingArea(bounds(), vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
}

void QxChoosedButton::mouseEntered(const vb::ui::Event&) {
    hovered_ = true;
    setNeedsDisplay();
}

void QxChoosedButton::mouseExited(const vb::ui::Event&) {
    hovered_ = false;
    setNeedsDisplay();
}

void QxChoosedButton::drawRect(QPainter& painter, const QRectF& dirty) {
    vb::cells::Button::drawRect(painter, dirty);
    if (!hovered_) return;
    painter.setPen(QPen(alternateSelectedControlColor(), 3));
    painter.setBrush(Qt::NoBrush);
    // The 3 wide pen is centred on its path, so the 1.5 inset keeps the stroke inside: for a width
    // of 100 it covers 0 to 3 and 97 to 100.
    painter.drawRect(qtRect(bounds()).adjusted(1.5, 1.5, -1.5, -1.5));
}

// --- the "other" button ----------------------------------------------------------------------

QxMenuButton::QxMenuButton(const QRectF& frame, QWidget* parent)
    : vb::cells::Button(frame, parent), enteredColor_(alternateSelectedControlColor()) {
    setBordered(false);
    updateTrackingAreas();
}

void QxMenuButton::setIsSelected(bool selected) {
    // The flag must change first, since resetCursorRects reads it and adds a rectangle only while
    // unselected.
    isSelected_ = selected;
    discardCursorRects();
    resetCursorRects();
    setNeedsDisplay();
}

void QxMenuButton::updateTrackingAreas() {
    removeAllTrackingAreas();
    vb::ui::View::addTrackingArea(bounds(), vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
}

void QxMenuButton::resetCursorRects() {
    if (!isSelected_) addCursorRect(bounds(), QCursor(Qt::PointingHandCursor));
}

void QxMenuButton::mouseEntered(const vb::ui::Event&) {
    hovered_ = true;
    // Updated even while unselected, so a button that becomes selected under the pointer has the
    // right fill at once.
    selectedColor_ = enteredColor_;
    setNeedsDisplay();
}

void QxMenuButton::mouseExited(const vb::ui::Event&) {
    hovered_ = false;
    selectedColor_ = exitedColor_;
    setNeedsDisplay();
}

void QxMenuButton::drawRect(QPainter& painter, const QRectF& dirty) {
    if (!isSelected_) return vb::cells::Button::drawRect(painter, dirty);
    const QRectF box = qtRect(bounds());
    painter.fillRect(box, selectedColor_);
    vb::ui::AttributedString title = buttonCell()->attributedTitle();
    // Set at every draw because the colour follows hovered_: white on the accent fill, black on
    // the transparent one.
    title.addAttributes(0, title.length(),
                        vb::ui::TextAttributes(buttonCell()->font(), hovered_ ? Qt::white : Qt::black));
    const QSizeF size = title.size();
    title.draw(painter, QRectF(box.x(), box.y() + (box.height() - size.height()) / 2, box.width(), size.height()),
               vb::ui::AttributedString::Center, false);
}
