/*
 * Turns the hand cursor on in both set-up paths, code and interface file.
 */
#include "QxController/QxHandButton.h"

QxHandButton::QxHandButton(const QRectF& frame, QWidget* parent) : QxStateButton(frame, parent) {
    setHasHandCursor(true);
}

void QxHandButton::awakeFromNib() {
    QxStateButton::awakeFromNib();
    setHasHandCursor(true);
}
