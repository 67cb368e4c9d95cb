/*
 * Swaps the button's image on hover, using two images saved by awakeFromNib(); the tracking area
 * set in viewDidMoveToWindow() delivers the enter and exit events.
 */
#include "QxController/QxCustonOurButton.h"

QxCustonOurButton::QxCustonOurButton(const QRectF& frame, QWidget* parent) : QxButtonBase(frame, parent) {}

void QxCustonOurButton::awakeFromNib() {
    QxButtonBase::awakeFromNib();
    // Hovering overwrites the current image through setImage(), so the normal one must be kept
    // separately to be restored.
    imageExited_ = image().copy();
    imageEntered_ = alternateImage();
}

void QxCustonOurButton::viewDidMoveToWindow() {
    QxButtonBase::viewDidMoveToWindow();
    // One rectangle at a time: the one of the previous window goes.
    if (trackingRect_) removeTrackingArea(trackingRect_);
    trackingRect_ =
        addTrackingArea(bounds(), vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);
}

void QxCustonOurButton::mouseEntered(const vb::ui::Event& event) {
    (void)event;
    setImage(imageEntered_);
}

void QxCustonOurButton::mouseExited(const vb::ui::Event& event) {
    (void)event;
    setImage(imageExited_);
}
