#pragma once
// The main application's delegate: start-up, the link with the monitor, the
// relay of settings to it, the watch that restarts it, and quitting.
//
// The program's main function runs, in this order:
//   if (auto status = VelbrinTarvonAppDelegate::initializeClass(bundlePath, defaults, global)) return *status;
//   VelbrinTarvonAppDelegate delegate(bundlePath, defaults, windows);
//   delegate.awakeFromNib();
//   ... delegate.applicationDidFinishLaunching() once the event loop runs ...
//
// The monitor is VelbrinMonitor.app in the application's own private
// frameworks folder, and is launched only from there and only when that
// bundle's identifier is the monitor's. Everything runs on the main thread but
// the watch, whose thread hands each exit to the main queue.

#include <sys/types.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "platform/bundles/bundle.h"

class QWidget;
class QxNetClient;
class QxMainWndController;
namespace vb {
class UserDefaults;
class Timer;
}  // namespace vb

// The windows the delegate opens; the program gives the real ones, tests a
// recorder.
class VelbrinTarvonWindows {
public:
    virtual ~VelbrinTarvonWindows() = default;
    // At interface load: the main window controller is made.
    virtual void createMainController() = 0;
    // The main window to the front.
    virtual void showMainWindow() = 0;
    // The main window shows or hides the weather, as "IsOpenWhetherFlag" says;
    // showLogo: the header bar shows its logo when the weather goes.
    virtual void openWeatherAction(bool showLogo) = 0;
    // At interface load: the preferences panel prepares its pages.
    virtual void initPreferenceView() = 0;
    // The preferences panel to the front as key window.
    virtual void showPreferences() = 0;
    // The welcome window runs (made on first use and kept).
    virtual void startFeedBack() = 0;
    // The application comes to the front, whatever other application is active.
    virtual void activateIgnoringOtherApps() = 0;
    // The main window controller made at interface load (null before, and
    // where there is none).
    virtual QxMainWndController* mainController() const { return nullptr; }
};

class VelbrinTarvonAppDelegate : public QObject {
    Q_OBJECT
public:
    // Notifications the delegate observes and posts.
    static constexpr const char* MinApplicationWillTerminate = "MinApplicationWillTerminate";
    static constexpr const char* OpenPreferenceWnd = "OpenPreferenceWnd";
    static constexpr const char* OpenAboutWnd = "OpenAboutWnd";
    static constexpr const char* OpenMainWnd = "OpenMainWnd";
    static constexpr const char* ReloadIntrodutNotify = "ReloadIntrodutNotify";
    // Seconds between relaunches of the monitor, and of the refresh timer.
    static constexpr double RelaunchInterval = 600;
    static constexpr double RefreshInterval = 7200;
    // Registration at launch: tries after the first, and the pause before each.
    static constexpr int RegisterRetries = 21;
    static constexpr int RegisterPauseMs = 100;

    // Class initialisation: the version, the log, the registered defaults, and
    // registration with the monitor's server, launching the monitor from the
    // bundle when that fails. Answers the status to exit with when the monitor
    // exists but cannot be launched; nothing when the application goes on.
    static std::optional<int> initializeClass(const QString& mainBundlePath, vb::UserDefaults& defaults,
                                              const vb::UserDefaults& globalDefaults);
    // The registered defaults, "VelbrinLanguages" built from "AppleLanguages"
    // of the global domain.
    static QVariantMap registeredDefaults(const vb::UserDefaults& globalDefaults);
    // The settings whose changes go to the monitor.
    static const QStringList& forwardedKeys();
    // The monitor's bundle inside the application's bundle, when it may be
    // launched (it exists, has its executable inside it and the monitor's
    // identifier); an invalid bundle otherwise.
    static vb::Bundle monitorBundle(const QString& mainBundlePath);

    // How the application exits at once (a failed launch of the monitor while
    // running). Default: leave the event loop with the status.
    static void setExitHandler(std::function<void(int)> handler);

    // mainBundlePath: host path of the application's own bundle.
    VelbrinTarvonAppDelegate(QString mainBundlePath, vb::UserDefaults& defaults, VelbrinTarvonWindows& windows,
                             QObject* parent = nullptr);
    ~VelbrinTarvonAppDelegate() override;

    void awakeFromNib();
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Answers true: the application terminates now.
    bool applicationShouldTerminate();

    // The main window controller, for the pages that switch the main window.
    QxMainWndController* mainController() const { return windows_.mainController(); }
    void reOpenMainWnd();
    void showDisplayMinWnd();
    void preferenceAction();
    void abountAction();
    void visitHelpWebsite();
    void showSliderWnd();
    void launchMonitorApplication();
    static void winInOutAnimationEffect(QWidget* window, double duration, double alphaValue);
    void setMenuBarDisplay(bool) {}
    void minApplicationWillTerminate();
    void netClientDidEnd(bool registered);
    void launchVelbrinMonitor();
    void insertWaitingPid();
    void userDefaultsObserverAction();
    void refreshUserAction();
    void loopForNotification();

    // The reaction to the exit of a watched process, on the main thread.
    void monitorProcessDidExit(pid_t pid);

    bool minAppTerminateFlags() const { return minAppTerminateFlags_; }
    double curReLaunchTime() const { return curReLaunchTime_; }
    // The pid put under watch last (0 when none).
    pid_t watchedPid() const { return watchedPid_; }

private:
    void observeNotifications();
    void forwardChange(const QString& key, const QVariant& oldValue, const QVariant& newValue);
    void forwardDayRecords(const QVariant& days);
    static void startWatchThread();

    QString mainBundlePath_;
    vb::UserDefaults& userDefaults_;
    VelbrinTarvonWindows& windows_;
    QxNetClient* netClient_;
    std::shared_ptr<vb::Timer> loopTimer_;
    bool minAppTerminateFlags_ = false;
    double curReLaunchTime_ = 0;
    pid_t watchedPid_ = 0;
    bool observing_ = false;
    bool forwardingDays_ = false;
    bool terminated_ = false;
};
