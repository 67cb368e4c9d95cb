/*
 * Forwards pointer crossings of its tracked bounds to an optional delegate; the tracking area must
 * be set up first.
 */
#include "QxMinDisplayView.h"

QxMinDisplayView::QxMinDisplayView(const QRectF& frame, QWidget* parent) : QxProgressBar(frame, parent) {}

void QxMinDisplayView::awakeFromNib() { updateTrackingAreas(); }

void QxMinDisplayView::updateTrackingAreas() {
    // Clearing first keeps repeated calls from stacking areas.
    removeAllTrackingAreas();
    addTrackingArea(bounds(), vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
}

void QxMinDisplayView::mouseEntered(const vb::ui::Event&) {
    if (delegate_) delegate_->minDisplayViewEntered();
}

void QxMinDisplayView::mouseExited(const vb::ui::Event&) {
    if (delegate_) delegate_->minDisplayViewExist();
}
