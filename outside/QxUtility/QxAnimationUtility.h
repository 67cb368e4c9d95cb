#pragma once
// Small helpers of the views' layers.

#include <QPointF>

namespace vb::ui {
class Layer;
}

class QxAnimationUtility {
public:
    // Moves the layer's anchor point (a fraction of its size, y up) while the
    // layer stays where it is, so that scale and rotation turn about it.
    static void setAnchorPoint(QPointF anchor, vb::ui::Layer* layer);
};
