/*
 * Switches a button's picture between default, pointer-over and selected images. The public
 * setImage() records the default; the other methods change the picture through the base class, so
 * the default stays available to return to.
 */
#include "QxController/QxStateButton.h"

QxStateButton::QxStateButton(const QRectF& frame, QWidget* parent) : QxButtonBase(frame, parent) {
    updateTrackingAreas();
}

void QxStateButton::awakeFromNib() {
    QxButtonBase::awakeFromNib();
    // Fills only what is still unset, so images given earlier win over those from the interface
    // file.
    if (imageDefault_.isNull()) imageDefault_ = image();
    if (imageSelected_.isNull()) imageSelected_ = alternateImage();
}

void QxStateButton::setImage(const QImage& image) {
    QxButtonBase::setImage(image);
    imageDefault_ = image;
}

void QxStateButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // Without a selected image, the default one stays.
    QxButtonBase::setImage(selected && !imageSelected_.isNull() ? imageSelected_ : imageDefault_);
}

void QxStateButton::updateTrackingAreas() {
    QxButtonBase::updateTrackingAreas();
    removeAllTrackingAreas();
    addTrackingArea(bounds(),
                    vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingMouseMoved | vb::ui::TrackingActiveAlways,
                    this);
}

void QxStateButton::mouseEntered(const vb::ui::Event& event) {
    (void)event;
    if (!isEnabled()) return;
    if (hasHandCursor_) setCursor(Qt::PointingHandCursor);
    // A selected button keeps its picture while the pointer passes over it.
    if (!selected_ && !imageEntered_.isNull()) QxButtonBase::setImage(imageEntered_);
}

void QxStateButton::mouseExited(const vb::ui::Event& event) {
    (void)event;
    // A disabled button keeps its present picture and cursor.
    if (!isEnabled()) return;
    if (hasHandCursor_) setCursor(Qt::ArrowCursor);
    if (!selected_) QxButtonBase::setImage(imageDefault_);
}
