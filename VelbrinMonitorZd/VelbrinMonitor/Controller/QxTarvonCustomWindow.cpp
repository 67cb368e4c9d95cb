/*
 * Pins the accessory view to the window's top-right corner: awakeFromNib adopts and places it, and
 * resizeEvent places it again.
 */
#include "QxTarvonCustomWindow.h"

#include <QResizeEvent>

QxTarvonCustomWindow::QxTarvonCustomWindow(const QRectF& contentRect, unsigned styleMask, QWidget* parent)
    : Window(contentRect, styleMask, parent) {
    setOpaque(false);
}

void QxTarvonCustomWindow::awakeFromNib() {
    if (!accessoryView_) return;
    accessoryView_->setParent(this);
    accessoryView_->show();
    placeAccessory();
    accessoryView_->lower();
}

void QxTarvonCustomWindow::placeAccessory() {
    // A view that awakeFromNib has not adopted, or that has moved to another parent, is left where
    // it is.
    if (!accessoryView_ || accessoryView_->parentWidget() != this) return;
    const QSizeF s = accessoryView_->frame().size();
    // Window coordinates, y up: the top-right corner.
    accessoryView_->setFrame(QRectF(width() - s.width(), height() - s.height(), s.width(), s.height()));
}

void QxTarvonCustomWindow::resizeEvent(QResizeEvent* event) {
    Window::resizeEvent(event);
    placeAccessory();
}
