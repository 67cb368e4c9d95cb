#pragma once
// QxMiniFanSliderCell: the fan row's minimum-speed slider. Each time its knob
// is drawn at a new place it posts "kQxSliderCellChangedNotification" (object:
// the slider), so that the row's entry field follows the knob while it is
// dragged. Values are whole rpm.

#include <QRect>
#include <QSlider>

inline constexpr const char* kQxSliderCellChangedNotification = "kQxSliderCellChangedNotification";

class QxMiniFanSliderCell : public QSlider {
    Q_OBJECT
public:
    explicit QxMiniFanSliderCell(QWidget* parent = nullptr);

    QRect preKnobRect() const { return preKnobRect_; }
    // Where the knob is drawn for the value now; posts when it moved.
    void drawKnob();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect preKnobRect_;
};
