#pragma once
// QxTemperatureViewController: the temperature page of the pop window, 240 x
// 193 points: one QxFanViewController row per fan of the temperature reading
// ("kTempInfoNotifiaction": "fanSwitch" and "fanArray"), stacked from the top
// in a scroll view, and the switch that turns the user's fan control on. A
// minimum accepted on a row goes to the sampler (setFanMinSpeed:index:; the
// highest allowed value is sent 2 rpm lower).
//
//   auto* page = new QxTemperatureViewController;
//   pop->addSubview(page->view());
//
// Readings arrive on the sampler's thread and are shown on the main thread.
// A machine without fans shows only the switch.

#include "QxFanViewController.h"

#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/view.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>

class QScrollArea;

// The title of the pop window's link buttons (the fan control switch, the
// firewall's switch-on link): (85, 160, 200), underlined.
class QxLinkButtonCell : public vb::cells::ButtonCell {
public:
    explicit QxLinkButtonCell(const QString& title) : ButtonCell(title) {}
    std::unique_ptr<vb::cells::Cell> copy() const override { return std::make_unique<QxLinkButtonCell>(*this); }
    vb::ui::AttributedString attributedTitle() const override {
        QFont underlined = font();
        underlined.setUnderline(true);
        return vb::ui::AttributedString(title(), vb::ui::TextAttributes(underlined, QColor(85, 160, 200)));
    }
    // The text drawing does not underline: the line is drawn under the title here.
    QRectF drawTitle(QPainter& painter, const vb::ui::AttributedString& title, const QRectF& frame,
                     vb::cells::CellHost* view) override;
};

class QxTemperatureViewController : public QObject, public QxFanViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 240, kHeight = 193;

    QxTemperatureViewController();
    ~QxTemperatureViewController() override;

    vb::ui::View* view() const { return view_; }
    vb::ui::View* desktopView() const { return desktopView_; }
    QScrollArea* scrollView() const { return scrollView_; }
    vb::cells::Button* switchButton() const { return switchButton_; }
    const QList<QxFanViewController*>& fanViews() const { return fanViews_; }

    // The reading notification: shown on the main thread without waiting.
    void refreshTempData(const vb::Notification& notification);
    void refreshTempDataOnMainThread(const QVariantMap& reading);
    bool minValueChanged(QxFanViewController* row, double minValue) override;
    void fanSwitchClick();

    // What goes to the sampler; tests replace them.
    std::function<void(float speed, int index)> setFanMinSpeed;
    std::function<void(bool on)> fanControlSwitch;

private:
    vb::ui::View* view_;
    QScrollArea* scrollView_;
    vb::ui::View* desktopView_;
    vb::cells::Button* switchButton_;
    QList<QxFanViewController*> fanViews_;
    vb::ObserverToken readings_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
