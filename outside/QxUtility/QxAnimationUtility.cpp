/*
 * Changes a layer's anchor without moving it, by putting the old frame back afterwards.
 */
#include "outside/QxUtility/QxAnimationUtility.h"

#include "platform/ui/layer.h"

void QxAnimationUtility::setAnchorPoint(QPointF anchor, vb::ui::Layer* layer) {
    if (!layer) return;
    const QRectF frame = layer->frame();
    layer->setAnchorPoint(anchor);
    layer->setFrame(frame, false);
}
