#pragma once
// The windows the application delegate opens in the running program: the main
// window, the preferences panel and the welcome window (both made on first use
// and kept for the life of the application). The monitor is the one login item
// mirrored into the Linux session's autostart.
//
//   QxAppWindows windows(defaults, version, monitorBundlePath);
//   VelbrinTarvonAppDelegate delegate(bundlePath, defaults, windows);
//   windows.setDelegate(&delegate);   // the menus and the General page reach it
//   delegate.awakeFromNib();
//
// The welcome window is modal and belongs to the main window: it stays above
// it and keeps the focus, also on a display without a window manager, where
// the window shown last is on top.

#include <QPointer>
#include <QString>
#include <memory>

#include "VelbrinTarvonZd/VelbrinTarvonAppDelegate.h"

class QxMainWndController;
class QxPreferenceWindow;
class QxPreferenceWndController;
class QxFeedBackWndController;
namespace vb {
class UserDefaults;
}

class QxAppWindows : public VelbrinTarvonWindows {
public:
    // monitorBundle: the monitor's bundle path ("" when the application has none).
    QxAppWindows(vb::UserDefaults& defaults, QString version, QString monitorBundle);
    ~QxAppWindows() override;

    // The delegate whose actions the menus and the General page call.
    void setDelegate(VelbrinTarvonAppDelegate* delegate);

    void createMainController() override;
    void showMainWindow() override;
    void openWeatherAction(bool showLogo) override;
    void initPreferenceView() override;
    void showPreferences() override;
    void startFeedBack() override;
    void activateIgnoringOtherApps() override;
    QxMainWndController* mainController() const override { return main_.get(); }

    // Made on first use (null before).
    QxPreferenceWindow* preferenceWindow() const;
    QxFeedBackWndController* welcomeWindow() const { return welcome_.get(); }

private:
    QxPreferenceWindow& panel();
    // The welcome window above the main window with the focus, when it is open.
    void raiseWelcome();

    vb::UserDefaults& defaults_;
    QString version_;
    QString monitorBundle_;
    QPointer<VelbrinTarvonAppDelegate> delegate_;
    // Declared before the windows that hang on it: it goes last.
    std::unique_ptr<QxMainWndController> main_;
    std::unique_ptr<QxPreferenceWndController> preferences_;
    std::unique_ptr<QxFeedBackWndController> welcome_;
};
