/*
 * Sets up a borderless window marked as not opaque, so that transparent parts of its content can
 * show what lies behind.
 */
#include "QxController/QxCustomOurWindow.h"

QxCustomOurWindow::QxCustomOurWindow(const QRectF& contentRect, unsigned styleMask, BackingStoreType backing,
                                     bool defer, QWidget* parent)
    : vb::ui::Window(contentRect, vb::ui::BorderlessWindowMask, parent) {
    (void)styleMask;
    (void)backing;
    (void)defer;
    setOpaque(false);
}
