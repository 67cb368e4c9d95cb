#pragma once
// The fan gauges of the temperature page.
//
// QxFanView: one fan: a half-dial gauge of its present speed within its range,
// "name:speed rpm" under it and, while fan control is on, the fan's minimum
// speed as an entry field ("1000") with a label and a small slider. An edit
// (return in the field, or the slider's mouse-up) is clamped to the range and
// offered to the delegate; an accepted value becomes the minimum, a refused one
// springs back. For 2 s after each edit the readings' minimum does not
// overwrite the user's value.
//
//   auto* fan = new QxFanView(QRectF(0, 0, 100, 100));
//   fan->setFanName("Exhaust");
//   fan->setDelegate(page);              // minValueChanged(fan, rpm) -> accepted?
//   fan->setMinValidSpeed(1000); fan->setMaxValidSpeed(6000);
//   fan->setMinSpeed(2000); fan->setCurrentSpeed(2400); fan->setControl(true);
//
// QxFitView: lays its subviews out as one row of squares, as large as its
// width and height allow, centred both ways.
//
// Views in y-up coordinates. Main thread only.

#include <QLabel>
#include <QPointer>
#include <memory>

#include "Common/QxClickTextFiled.h"
#include "QxPanelView/QxPanelView.h"
#include "QxStat/QxSliderCell.h"
#include "platform/ui/view.h"

class QxFanView;
namespace vb {
class NotificationCenter;
class Timer;
}  // namespace vb

class QxFanViewDelegate {
public:
    virtual ~QxFanViewDelegate() = default;
    // YES when `minValue` (rpm) was accepted as the fan's minimum.
    virtual bool minValueChanged(QxFanView* fanView, double minValue) = 0;
};

class QxFanView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr double kHoldOffSeconds = 2.0;

    // `center`: where the sliders' "NSSliderCell" is observed (the default
    // centre unless given).
    explicit QxFanView(const QRectF& frame, QWidget* parent = nullptr, vb::NotificationCenter* center = nullptr);
    ~QxFanView() override;

    QString fanName() const { return fanName_; }
    void setFanName(const QString& name);
    double currentSpeed() const { return currentSpeed_; }
    // Also moves the gauge within the range (an empty gauge for a range
    // whose maximum is not above its minimum).
    void setCurrentSpeed(double speed);
    double minSpeed() const { return minSpeed_; }
    // Ignored during the hold-off after an edit and for the present value.
    void setMinSpeed(double speed);
    double minValidSpeed() const { return minValidSpeed_; }
    void setMinValidSpeed(double speed);
    double maxValidSpeed() const { return maxValidSpeed_; }
    void setMaxValidSpeed(double speed);
    int idx() const { return idx_; }
    void setIdx(int index) { idx_ = index; }
    bool control() const { return control_; }
    // Shows the minimum's field, label and slider while on.
    void setControl(bool on);
    QxFanViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxFanViewDelegate* delegate) { delegate_ = delegate; }
    bool setDelay() const { return setDelay_; }

    // The entry field's action: clamps its value, offers it to the delegate,
    // shows the minimum in force and starts the hold-off.
    void returnClick();
    // The slider's mouse-up: its value into the field, then returnClick().
    void sliderClick();
    // A slider's knob moved: the field shows this view's slider value.
    void sliderChanged();
    // Places the parts for the present size.
    void viewFrameChanged();

    QxPanelView* panelView() const { return panelView_; }
    QLabel* currentTextField() const { return currentTextField_; }
    vb::ui::View* minFanView() const { return minFanView_; }
    QxClickTextFiled* clickTextField() const { return clickTextField_; }
    QLabel* minTextField() const { return minTextField_; }
    QxSliderCell* slider() const { return slider_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showCurrent();
    void timeMethod();

    vb::NotificationCenter& center_;
    QString fanName_;
    double currentSpeed_ = 0, minSpeed_ = 0;
    double minValidSpeed_ = 1000, maxValidSpeed_ = 6000;
    int idx_ = 0;
    bool control_ = false;
    bool setDelay_ = false;
    QxFanViewDelegate* delegate_ = nullptr;
    QPointer<QxPanelView> panelView_;
    QPointer<QLabel> currentTextField_, minTextField_;
    QPointer<vb::ui::View> minFanView_;
    QPointer<QxClickTextFiled> clickTextField_;
    QPointer<QxSliderCell> slider_;
    std::shared_ptr<vb::Timer> timer_;
};

class QxFitView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxFitView(const QRectF& frame, QWidget* parent = nullptr) : View(frame, parent) {}
    // Lays the subviews out as a centred row of squares (nothing without any).
    void viewFrameChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
