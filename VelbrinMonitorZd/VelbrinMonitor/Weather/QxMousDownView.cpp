/*
 * Passes presses to the delegate, if one is set, and switches the cursor through a nested tracking
 * owner.
 */
#include "QxMousDownView.h"

#include <QCursor>

QxMousDownView::QxMousDownView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {
    hover_.view = this;
}

void QxMousDownView::mouseDown(vb::ui::Event& event) {
    (void)event;
    if (delegate_) delegate_->viewMousDownAction();
}

void QxMousDownView::viewDidMoveToWindow() {
    // This may run for several window changes; tracked_ keeps the area from being added twice.
    if (tracked_ || !window()) return;
    tracked_ = true;
    addTrackingArea(QRectF(QPointF(0, 0), size()), 0, &hover_);
}

void QxMousDownView::Hover::mouseEntered(const vb::ui::Event&) { view->setCursor(Qt::PointingHandCursor); }

void QxMousDownView::Hover::mouseExited(const vb::ui::Event&) { view->setCursor(Qt::ArrowCursor); }
