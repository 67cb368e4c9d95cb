/*
 * Builds the view by passing its frame and parent straight on.
 */
#include "QxController/QxFlipView.h"

QxFlipView::QxFlipView(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {}
