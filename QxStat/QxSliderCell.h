#pragma once
// QxSliderCell: a slider that announces every move of its knob: whenever it
// draws its knob somewhere else than the last time, it posts "NSSliderCell"
// on its notification centre with itself as the sender (the temperature
// page's fan view follows the knob with it). Redrawing in place posts nothing.

#include "qxstat_export.h"

#include <QRect>
#include <QSlider>

namespace vb {
class NotificationCenter;
}

class QXSTAT_EXPORT QxSliderCell : public QSlider {
    Q_OBJECT
public:
    static constexpr const char* kNotificationName = "NSSliderCell";

    // `center`: the default centre unless given.
    explicit QxSliderCell(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr,
                          vb::NotificationCenter* center = nullptr);

    // The knob of the last drawing (empty before the first).
    QRect preKnobRect() const { return preKnobRect_; }
    // After the slider drew its knob at `rect`.
    void drawKnob(const QRect& rect);
    // Where the knob is drawn now.
    QRect knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    vb::NotificationCenter& center_;
    QRect preKnobRect_;
};
