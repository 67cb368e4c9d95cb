#pragma once
// QxFanViewController: one fan's row on the temperature page, 240 x 50
// points. It shows the fan's name and current speed ("%@:%.0f") and, while
// the user's fan control is on, a slider and an entry field for the fan's
// minimum speed; while it is off, a bar of the current speed between the
// fan's limits instead.
//
//   auto* row = new QxFanViewController;
//   row->setFanName("Left fan");
//   row->setDelegate(page);          // minValueChanged(row, rpm) -> accepted
//   row->setSysMinSpeed(1200); row->setSysMaxSpeed(6000); row->setMiniSpeed(2000);
//   row->setRealSpeed(2400);
//   row->setClosed(false);
//
// A minimum typed into the field (or set with the slider) is clamped to the
// fan's limits and offered to the delegate; a refused one snaps back on both
// field and slider. Main thread only.

#include "platform/notifications/notification_center.h"
#include "platform/ui/view.h"

#include <QObject>
#include <QString>

class QLabel;
class QxClickTextFiled;
class QxMiniFanSliderCell;
class QxScoreView;
class QxFanViewController;

class QxFanViewControllerDelegate {
public:
    virtual ~QxFanViewControllerDelegate() = default;
    virtual bool minValueChanged(QxFanViewController* row, double minValue) = 0;
};

class QxFanViewController : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kRowHeight = 50;

    QxFanViewController();
    ~QxFanViewController() override;

    // The row's view (owned by the row until a superview takes it).
    vb::ui::View* view() const { return view_; }

    QxFanViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(QxFanViewControllerDelegate* delegate) { delegate_ = delegate; }
    QString fanName() const { return fanName_; }
    // A null name is "NONAME".
    void setFanName(const QString& name);
    double sysMinSpeed() const { return sysMinSpeed_; }
    void setSysMinSpeed(double speed);
    double sysMaxSpeed() const { return sysMaxSpeed_; }
    void setSysMaxSpeed(double speed);
    double miniSpeed() const { return miniSpeed_; }
    void setMiniSpeed(double speed);
    double realSpeed() const { return realSpeed_; }
    void setRealSpeed(double speed);
    bool closed() const { return closed_; }
    void setClosed(bool closed);

    // The entry field's action: offers its value (clamped) to the delegate.
    void returnClick();
    // The slider's action: the same from the slider's value.
    void sliderClick();
    // The slider's knob moved: the field shows its value.
    void sliderCellDidChanged();

    QxClickTextFiled* clickTextField() const { return clickTextField_; }
    QxMiniFanSliderCell* slider() const { return slider_; }
    QxScoreView* progressView() const { return progressView_; }
    QLabel* realSpeedLabel() const { return realSpeedLabel_; }
    QLabel* minSpeedLabel() const { return minSpeedLabel_; }

private:
    void refreshSlider();

    vb::ui::View* view_;
    QxClickTextFiled* clickTextField_;
    QxScoreView* progressView_;
    QxMiniFanSliderCell* slider_;
    QLabel* minSpeedLabel_;
    QLabel* realSpeedLabel_;
    QxFanViewControllerDelegate* delegate_ = nullptr;
    QString fanName_ = QStringLiteral("NONAME");
    double sysMinSpeed_ = 0, sysMaxSpeed_ = 0, miniSpeed_ = 0, realSpeed_ = 0;
    bool closed_ = false;
    bool closedApplied_ = false;
    vb::ObserverToken sliderMoved_;
};
