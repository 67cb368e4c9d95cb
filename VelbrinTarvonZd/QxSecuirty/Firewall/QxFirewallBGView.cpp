/*
 * Arms a flag on a press in the left strip, disarms it on a drag and, on a release still armed and
 * inside the strip, calls the delegate; it also paints the dimming.
 */
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFirewallBGView.h"

#include <QPainter>

#include "platform/ui/event.h"

QxFirewallBGView::QxFirewallBGView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

bool QxFirewallBGView::inStrip(const vb::ui::Event& event) const {
    return convertPointFromWindow(event.locationInWindow()).x() < kClickStrip;
}

void QxFirewallBGView::mouseDown(vb::ui::Event& event) {
    if (inStrip(event)) isClick_ = true;
}

void QxFirewallBGView::mouseDragged(vb::ui::Event&) { isClick_ = false; }

void QxFirewallBGView::mouseUp(vb::ui::Event& event) {
    const bool click = isClick_ && inStrip(event);
    // Cleared before the delegate runs, so bgClick already sees isClick() as false.
    isClick_ = false;
    if (click && delegate_) delegate_->bgClick(this);
}

void QxFirewallBGView::drawRect(QPainter& painter, const QRectF&) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(bounds(), QColor(0, 0, 0, 128));
    painter.restore();
}
