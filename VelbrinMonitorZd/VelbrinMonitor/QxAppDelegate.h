#pragma once
// QxAppDelegate: brings the monitor up and down. main() drives it in the
// order of the application framework:
//
//   QxAppDelegate::initialize();               // the monitor's defaults
//   QxAppDelegate delegate;
//   delegate.awakeFromNib();                   // services, controllers
//   delegate.applicationDidFinishLaunching();  // the product icon, the readings
//   ... the event loop ...
//   delegate.applicationShouldTerminate();     // at every quit
//
// It keeps the floating windows in front unless another program's full-screen
// window is active, queues the file alerts of checked downloads, shows About
// on "OpenAboutWnd", and relays "OpenMainWnd" and "OpenPreferenceWnd" posted
// in the monitor to the main application (distributed notifications).
//
// The services it starts and stops go through Services, which tests replace.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorApplicationCalls.h"

#include "QxMonitor/QxMonitor/FileMon/QxFileMonOper.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/window.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QxAboutWindowController;
class QxAlertFileWndController;
class QxBackgroundView;
class QxMenuBarViewController;
class QxTarvonMainController;
namespace vb {
class UserDefaults;
}
namespace vb::ui {
class FullScreenSource;
class FullScreenWatch;
class StatusItem;
}  // namespace vb::ui

class QxAppDelegate : public QObject, public QxMonitorApplicationCalls, public QxFileMonOperDelegate {
    Q_OBJECT
public:
    struct Services {
        std::function<void()> startMonitorManager;  // the manager (firewall listener, report loop)
        std::function<void()> startWarnings;        // the warnings, notices, removed-application watcher
        std::function<void(QxFileMonOperDelegate*)> setFileMonDelegate;
        std::function<void()> startFileMon;   // when "FileMonStart" is set
        std::function<void()> startReadings;  // the compact monitor on the sampler, loops started
        std::function<std::unique_ptr<QxTarvonMainController>(QxMenuBarViewController*)> makeMainController;
        std::function<bool()> needQuitVelbrin;
        std::function<void()> closeConnection;
        std::function<void()> terminateMainApplication;  // the running main application, if any
        std::function<void()> stopKernelHosts;           // those this monitor started, before their devices close
        std::function<void()> releaseFileMon;
        std::function<void()> stopFirewall;
        std::function<void()> quitApplication;                                        // ends the event loop
        std::function<std::unique_ptr<vb::ui::FullScreenSource>()> fullScreenSource;  // null: the desktop's
    };
    // The real services of the monitor process.
    static Services realServices();

    // The class initialisation: the monitor's defaults.
    static void initialize();

    explicit QxAppDelegate(Services services = realServices(), vb::UserDefaults* defaults = nullptr);
    ~QxAppDelegate() override;

    void awakeFromNib();
    void applicationDidFinishLaunching();
    // The quit steps; runs once however often it is asked.
    void applicationShouldTerminate();

    void showMenuBarItem();
    void closeMenuBarItem();
    void abountAction();
    void activeSpaceDidChange(bool otherFullScreen);

    // QxFileMonOperDelegate: the alert queue.
    void showFileMonAlert(const QxFileMonItemRef& item, const QxTorjanResultItemsRef& result) override;

    // QxMonitorApplicationCalls.
    void reOpenMainWnd() override;
    void showOrHideMinWindow() override;
    void quitVelbirnMainWindow() override;
    void terminate() override;
    void spareAtQuit(long long pid) override { sparedPid_ = pid; }

    QxTarvonMainController* tarvonMainController() const { return tarvonMainController_.get(); }
    QxMenuBarViewController* menuBarController() const { return menuBarController_.get(); }
    QxAboutWindowController* aboutWindController() const { return aboutWindController_.get(); }
    vb::ui::StatusItem* statusItem() const { return statusItem_; }
    vb::ui::Window* loadingWindow() const { return window_; }
    bool showLoadingWnd() const { return showLoadingWnd_; }
    const QList<QxAlertFileWndController*>& alertFileArray() const { return alertFileArray_; }
    vb::ui::FullScreenWatch* fullScreenWatch() const { return fullScreenWatch_.get(); }

private:
    vb::UserDefaults& defaults() const;

    Services services_;
    vb::UserDefaults* defaults_;
    std::unique_ptr<QxAboutWindowController> aboutWindController_;
    std::unique_ptr<QxMenuBarViewController> menuBarController_;
    std::unique_ptr<QxTarvonMainController> tarvonMainController_;
    QList<QxAlertFileWndController*> alertFileArray_;
    QPointer<vb::ui::Window> window_;
    QxBackgroundView* homeBackgroundView_ = nullptr;
    vb::ui::StatusItem* statusItem_ = nullptr;
    bool showLoadingWnd_ = false;
    bool terminated_ = false;
    long long sparedPid_ = 0;
    std::unique_ptr<vb::ui::FullScreenWatch> fullScreenWatch_;
    std::vector<vb::ObserverToken> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
