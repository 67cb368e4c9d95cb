#pragma once
// QxLocatedConfirmHeaderView: the one-time question "is <city> your weather
// location?" with a "Setting" button (the main window then opens its weather
// window) and the OK button. While the pointer enters the bar a tip fades in
// under it for three seconds.

#include "qxheaderview_export.h"

#include "External/QxHeaderView/QxDialogHeaderView.h"

#include "platform/ui/animation.h"
#include "platform/ui/window.h"

#include <QPointer>
#include <memory>

namespace vb {
class Timer;
}

// Posted (no object) when the "Setting" button is clicked.
inline constexpr const char* kLocatedConfirmSettingNotification = "kLocatedConfirmSettingNotification";

class QXHEADERVIEW_EXPORT QxLocatedConfirmHeaderView : public QxDialogHeaderView {
    Q_OBJECT
public:
    explicit QxLocatedConfirmHeaderView(const QString& city, QWidget* parent = nullptr);
    ~QxLocatedConfirmHeaderView() override;

    // Posts kLocatedConfirmSettingNotification.
    void settingButtonClick();

    // One area over the bounds: entered and exited, always active.
    void addTrackingArea();
    using vb::ui::View::addTrackingArea;
    void updateTrackingAreas() override;

    // Shows the tip under the bar, unless it shows already or a sheet is open
    // on the window; it fades in over 1.25 s and starts to fade out after 3 s.
    void mouseEntered(const vb::ui::Event& event) override;
    // Fades the tip out over 1.25 s, then detaches and closes it.
    void dismissTipsWindow();
    // A sheet beginning on any window closes a visible tip at once.
    void receiveWindowWillBeginSheetNotification();

    vb::ui::Window* tipsWindow() const { return tipsWindow_; }
    QxHeaderButton* settingButton() const { return settingButton_; }
    bool hasTipTimer() const { return timer_ != nullptr; }
    // A fade-out is under way (one at a time in the process).
    static bool isTipFadingOut();

private:
    void closeTip();

    QxHeaderButton* settingButton_;
    QPointer<vb::ui::Window> tipsWindow_;
    std::shared_ptr<vb::Timer> timer_;
    std::shared_ptr<vb::ui::ValueAnimation> fade_;
};
