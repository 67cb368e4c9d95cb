/*
 * Runs the application's side of a helper process, the monitor: checks its bundle, launches it,
 * keeps a client connection to it, watches for its exit and starts it again. The static part
 * installs default settings and does the first launch if the client cannot register. awakeFromNib
 * then sets up the exit watch, the windows and the observers, and applicationDidFinishLaunching
 * retries registration, shows the main window and starts a repeating refresh notification.
 * Notifications, setting changes and process exits may come from other threads, so they are moved
 * to the main thread before they touch the delegate's state. Changed settings are relayed to the
 * client, with per-day records taking a path of their own.
 */
#include "VelbrinTarvonZd/VelbrinTarvonAppDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPropertyAnimation>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <mutex>

#include "libFirewall/QxWatcher.h"
#include "outside/QxUtility/QxApplications.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxLogRedirect.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxRelayedSettings.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/log/log.h"
#include "platform/notifications/distributed_center.h"
#include "platform/notifications/notification_center.h"
#include "platform/workspace/workspace.h"

#include "platform/defaults/keys.h"
namespace {

const char* const kCategory = "app";

// The handler lives inside the function, so it is built on first use and a caller can never meet
// it uninitialised. It returns a reference because setExitHandler assigns through it.
std::function<void(int)>& exitHandler() {
    static std::function<void(int)> handler = [](int status) { QCoreApplication::exit(status); };
    return handler;
}

// The delegate that reacts to the watch's exits (the one whose interface was
// loaded last).
QPointer<VelbrinTarvonAppDelegate>& currentDelegate() {
    // The QPointer turns null when the delegate is destroyed, so an exit still queued on the main
    // thread then finds no delegate and does nothing.
    static QPointer<VelbrinTarvonAppDelegate> delegate;
    return delegate;
}

// Seconds with the milliseconds as fraction, the form in which curReLaunchTime_ is kept: 1500 ms
// gives 1.5.
double secondsSince1970() { return double(vb::now().toMSecsSinceEpoch()) / 1000.0; }

// Runs fn on the main thread: at once when already there.
void onMain(QObject* guard, std::function<void()> fn) {
    if (vb::dispatch::isMainThread()) {
        fn();
        return;
    }
    // The block may run after the guard object is gone. The QPointer is tested first because fn
    // usually holds a bare pointer to that same object.
    vb::dispatch::asyncMain([guard = QPointer<QObject>(guard), fn = std::move(fn)] {
        if (guard) fn();
    });
}

}  // namespace

// ---------------------------------------------------------------- class

QVariantMap VelbrinTarvonAppDelegate::registeredDefaults(const vb::UserDefaults& globalDefaults) {
    QVariantList languages;
    const QVariantList preferred = globalDefaults.arrayForKey(QxKey::AppleLanguages);
    // The order of preference is kept and the first eight languages are ticked. With ten
    // languages, indexes 0 to 7 are ticked and 8 and 9 are listed unticked.
    for (int i = 0; i < preferred.size(); ++i)
        languages.append(QVariantMap{{QStringLiteral("LanguageName"), preferred[i].toString()},
                                     {QStringLiteral("IsChecked_Column"), i < 8}});
    return {
        {QxKey::isShowMenuIcon, true},
        {QxKey::shouldLaunchAtLogin, false},
        {QxKey::duplicateFileSizes, qint64(200)},
        {QxKey::pasterToRefreshTime, qint64(2)},
        {QxKey::batteryToWarning, qint64(20)},
        {QxKey::tempSelectedType, true},
        // 90 degrees in the unit "tempSelectedType" selects (Celsius).
        {QxKey::sensorToWarning, qint64(90)},
        {QxKey::WhetherToWarningHightSensorFlag, true},
        {QxKey::VelbrinLanguages, languages},
        {QxKey::isJoinUsForPrivacy, true},
        {QxKey::SettingCleanupLocationFlag, qint64(2)},
        {QxKey::IsOpenWhetherFlag, true},
        {QxKey::kSecurityFileMonKextLoad, true},
    };
}

// The same list decides which keys are observed and which ones forwardChange accepts, so a key
// added there takes effect in both places.
const QStringList& VelbrinTarvonAppDelegate::forwardedKeys() { return relayedSettingKeys(); }

// Every failed check returns an invalid bundle, so callers need only test isValid() before
// launching or watching. The two mismatches, identifier and location, are also logged; a bundle or
// executable that is simply absent returns silently.
vb::Bundle VelbrinTarvonAppDelegate::monitorBundle(const QString& mainBundlePath) {
    if (mainBundlePath.isEmpty()) return {};
    const vb::Bundle main = vb::Bundle::fromHostPath(mainBundlePath);
    if (!main.isValid()) return {};
    const vb::Bundle monitor = vb::Bundle::fromHostPath(main.privateFrameworksPath() + QLatin1Char('/') +
                                                        QLatin1String(qxapp::MonitorBundleName));
    if (!monitor.isValid()) return {};
    const QString executable = monitor.executablePath();
    if (executable.isEmpty() || !QFileInfo::exists(executable)) return {};
    if (monitor.bundleIdentifier() != QLatin1String(qxapp::MonitorBundleIdentifier)) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "%s is not the monitor (identifier \"%s\"); not launched",
                  qPrintable(monitor.hostPath()), qPrintable(monitor.bundleIdentifier()));
        return {};
    }
    // The program that runs must lie inside the monitor's bundle.
    const QString bundleFolder = QFileInfo(monitor.hostPath()).canonicalFilePath();
    // Both paths are resolved through symbolic links before they are compared, so a link inside
    // the bundle that points elsewhere is refused. The added slash keeps a sibling out:
    // "/a/M.app2/x" starts with "/a/M.app" but not with "/a/M.app/".
    const QString program = QFileInfo(executable).canonicalFilePath();
    if (bundleFolder.isEmpty() || !program.startsWith(bundleFolder + QLatin1Char('/'))) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "the monitor's executable %s lies outside its bundle; not launched",
                  qPrintable(executable));
        return {};
    }
    return monitor;
}

// An empty result means the start goes on; a number is the status to quit with. A client that
// registers at once makes a launch unnecessary. A bundle without a usable monitor is tolerated,
// but a monitor that is present and fails to launch yields 1.
std::optional<int> VelbrinTarvonAppDelegate::initializeClass(const QString& mainBundlePath, vb::UserDefaults& defaults,
                                                             const vb::UserDefaults& globalDefaults) {
    QxGlobalManager::initializeWithVersion(0);
    redirectNSLog();
    defaults.registerDefaults(registeredDefaults(globalDefaults));
    if (QxNetClient::shareClient()->registerClient()) return std::nullopt;

    const vb::Bundle monitor = monitorBundle(mainBundlePath);
    if (!monitor.isValid()) {
        vb::logAt(vb::LogLevel::Warning, kCategory, "no monitor in %s; running without it", qPrintable(mainBundlePath));
        return std::nullopt;
    }
    const vb::LaunchResult launched = vb::workspace::launchApplication(monitor);
    if (!launched) {
        vb::logAt(vb::LogLevel::Error, kCategory, "cannot launch the monitor %s: %s; quitting",
                  qPrintable(monitor.hostPath()), qPrintable(launched.error));
        return 1;
    }
    return std::nullopt;
}

void VelbrinTarvonAppDelegate::setExitHandler(std::function<void(int)> handler) {
    // An empty function restores the default instead of being stored, since calling an empty
    // std::function would throw.
    exitHandler() = handler ? std::move(handler) : [](int status) { QCoreApplication::exit(status); };
}

// ---------------------------------------------------------------- instance

VelbrinTarvonAppDelegate::VelbrinTarvonAppDelegate(QString mainBundlePath, vb::UserDefaults& defaults,
                                                   VelbrinTarvonWindows& windows, QObject* parent)
    : QObject(parent),
      mainBundlePath_(std::move(mainBundlePath)),
      userDefaults_(defaults),
      windows_(windows),
      netClient_(QxNetClient::shareClient()) {}

VelbrinTarvonAppDelegate::~VelbrinTarvonAppDelegate() {
    // The handlers registered under this object hold a bare pointer to it, so they must be
    // detached before it goes. The settings observers exist only once observing_ is set.
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    if (observing_) userDefaults_.removeObserver(this);
    if (loopTimer_) loopTimer_->invalidate();
}

// The order matters. The delegate is made current before the watch thread starts, so the first
// exit reported finds it. The windows are created before the notifications that show them are
// observed.
void VelbrinTarvonAppDelegate::awakeFromNib() {
    insertWaitingPid();
    currentDelegate() = this;
    startWatchThread();
    windows_.createMainController();
    windows_.initPreferenceView();
    windows_.activateIgnoringOtherApps();
    observeNotifications();
    userDefaultsObserverAction();
}

void VelbrinTarvonAppDelegate::observeNotifications() {
    auto& center = vb::NotificationCenter::defaultCenter();
    // Wraps each action so that it runs on the main thread whichever thread posts. The action and
    // the notification are captured by copy, because a deferred block can run after the post has
    // returned.
    const auto handle = [this, &center](const char* name, std::function<void(const vb::Notification&)> action) {
        center.addObserver(this, QString::fromLatin1(name), nullptr,
                           [this, action](const vb::Notification& n) { onMain(this, [action, n] { action(n); }); });
    };
    handle(MinApplicationWillTerminate, [this](const vb::Notification&) { minApplicationWillTerminate(); });
    handle(OpenPreferenceWnd, [this](const vb::Notification&) { preferenceAction(); });
    handle(OpenAboutWnd, [this](const vb::Notification&) { abountAction(); });
    handle(OpenMainWnd, [this](const vb::Notification&) { reOpenMainWnd(); });
    handle(kRegisterNetClientDidEnd, [this](const vb::Notification& n) {
        netClientDidEnd(n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)).toBool());
    });
    // The monitor asks for the main window and the preferences as a second
    // launch would: these two names, and no others, are posted again here.
    for (const char* name : {OpenMainWnd, OpenPreferenceWnd})
        vb::DistributedNotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(name), [](const QString& posted, const QVariant&) {
                // The local post reaches the handlers registered above, so a request from outside
                // takes the same path as one from inside. Only the name is passed on; the payload
                // is dropped.
                vb::NotificationCenter::defaultCenter().postNotificationName(posted);
            });
}

// The pauses between attempts block the calling thread, so with no answer the main window appears
// only after RegisterRetries times RegisterPauseMs. If the call after the loop fails too,
// registration goes on in the background.
void VelbrinTarvonAppDelegate::applicationDidFinishLaunching() {
    bool registered = netClient_->registerClient();
    for (int i = 0; i < RegisterRetries && !registered; ++i) {
        vb::sleepFor(std::chrono::milliseconds(RegisterPauseMs));
        registered = netClient_->registerClient();
    }
    if (!netClient_->registerClient()) netClient_->startRegisterWithThread();

    // The welcome window for a first start and after an update.
    const QString version = vb::Bundle::fromHostPath(mainBundlePath_).shortVersion();
    const QVariant last = userDefaults_.objectForKey(QxKey::LastAppVersion);
    if (!last.isValid() || QString::localeAwareCompare(last.toString(), version) < 0) showSliderWnd();
    // Written after the comparison above, which needs the version of the previous start. Written
    // earlier, the two would always be equal.
    userDefaults_.setObject(version, QxKey::LastAppVersion);

    windows_.showMainWindow();
    // A second call replaces the running timer; otherwise two would post the refresh notification
    // side by side.
    if (loopTimer_) loopTimer_->invalidate();
    loopTimer_ = vb::Timer::repeating(
        std::chrono::duration_cast<vb::Clock::Duration>(std::chrono::duration<double>(RefreshInterval)),
        [this] { loopForNotification(); }, this);
}

bool VelbrinTarvonAppDelegate::applicationShouldHandleReopen(bool) {
    windows_.showMainWindow();
    return true;
}

// Termination is never refused. terminated_ makes the release happen at most once when the
// question is asked again, and it is left out once minApplicationWillTerminate has set its flag.
bool VelbrinTarvonAppDelegate::applicationShouldTerminate() {
    if (terminated_) return true;
    terminated_ = true;
    if (!minAppTerminateFlags_) netClient_->releaseDelegate();
    return true;
}

void VelbrinTarvonAppDelegate::reOpenMainWnd() { windows_.showMainWindow(); }
void VelbrinTarvonAppDelegate::showDisplayMinWnd() { windows_.showMainWindow(); }

void VelbrinTarvonAppDelegate::preferenceAction() {
    windows_.activateIgnoringOtherApps();
    windows_.showPreferences();
}

void VelbrinTarvonAppDelegate::abountAction() { netClient_->showAboutWindow(); }

void VelbrinTarvonAppDelegate::visitHelpWebsite() {
    vb::workspace::openUrl(QUrl(QxGlobalManager::sharedManager()->urlVelbrinHelpPage()));
}

void VelbrinTarvonAppDelegate::showSliderWnd() { windows_.startFeedBack(); }

void VelbrinTarvonAppDelegate::launchMonitorApplication() {
    const vb::Bundle monitor = monitorBundle(mainBundlePath_);
    if (monitor.isValid()) vb::workspace::launchApplication(monitor);
}

void VelbrinTarvonAppDelegate::winInOutAnimationEffect(QWidget* window, double duration, double alphaValue) {
    if (!window) return;
    // No start value is set, so the fade begins at the window's current opacity. The duration
    // comes in seconds and Qt wants milliseconds: 0.25 becomes 250. The animation deletes itself
    // when it stops, and being a child of the window it also goes if the window is destroyed
    // first.
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(int(duration * 1000));
    animation->setEndValue(alphaValue);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// From here on an exit of the monitor no longer leads to a relaunch, and
// applicationShouldTerminate leaves the client's delegate alone.
void VelbrinTarvonAppDelegate::minApplicationWillTerminate() { minAppTerminateFlags_ = true; }

void VelbrinTarvonAppDelegate::netClientDidEnd(bool registered) {
    if (registered) refreshUserAction();
}

void VelbrinTarvonAppDelegate::loopForNotification() {
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(ReloadIntrodutNotify));
}

// ---------------------------------------------------------------- the monitor

void VelbrinTarvonAppDelegate::launchVelbrinMonitor() {
    // The bundle is checked before the connection is closed, so without a usable monitor the
    // existing connection is left as it is. After a launch, registration runs on its own thread
    // and the process is looked up again for watching.
    const vb::Bundle monitor = monitorBundle(mainBundlePath_);
    if (!monitor.isValid()) return;
    netClient_->closeConnection();
    const vb::LaunchResult launched = vb::workspace::launchApplication(monitor);
    if (!launched) {
        vb::logAt(vb::LogLevel::Error, kCategory, "cannot relaunch the monitor %s: %s; quitting",
                  qPrintable(monitor.hostPath()), qPrintable(launched.error));
        exitHandler()(1);
        // The exit handler can return, as QCoreApplication::exit does, so this return is what
        // keeps registration and watching from starting after a failed launch.
        return;
    }
    netClient_->startRegisterWithThread();
    insertWaitingPid();
}

void VelbrinTarvonAppDelegate::insertWaitingPid() {
    if (!monitorBundle(mainBundlePath_).isValid()) return;
    // The monitor of this run: our bundle's, on our system root and for our
    // login; another suite's monitor on this machine is never watched.
    const std::optional<vb::RunningApplication> app = monitorRunningApplicationOf(mainBundlePath_);
    if (!app) return;
    // watchedPid_ changes only when the watch accepts the process, which it reports with 0. On
    // failure the earlier value stays.
    if (insert_wait_pid(app->pid) == 0)
        watchedPid_ = app->pid;
    else
        vb::logAt(vb::LogLevel::Warning, kCategory, "cannot watch the monitor (pid %d)", int(app->pid));
}

void VelbrinTarvonAppDelegate::startWatchThread() {
    // One watch thread for the process: the exit queue is the process's.
    static std::once_flag started;
    std::call_once(started, [] {
        vb::dispatch::startThread(QStringLiteral("processExitMonitor"), [] {
            for (;;) {
                // The thread waits here and never ends; a 0 is no process and sends it back to
                // waiting. The delegate is looked up inside the main-thread block, so the pointer
                // is read at delivery and not on this thread.
                const int32_t pid = wait_process_exit();
                if (pid == 0) continue;
                vb::log("pid: %d exit", pid);
                vb::dispatch::asyncMain([pid] {
                    if (VelbrinTarvonAppDelegate* delegate = currentDelegate()) delegate->monitorProcessDidExit(pid);
                });
            }
        });
    });
}

void VelbrinTarvonAppDelegate::monitorProcessDidExit(pid_t pid) {
    if (pid == watchedPid_) watchedPid_ = 0;
    if (minAppTerminateFlags_) return;
    const double now = secondsSince1970();
    // Limits how often the monitor is restarted. If the last relaunch was at 1000.0, an exit
    // before 1000.0 + RelaunchInterval is ignored and leaves the stored time alone; one exactly at
    // that moment relaunches. The time is taken before the launch, so the launch itself counts
    // towards the interval.
    if (now - curReLaunchTime_ < RelaunchInterval) return;
    launchVelbrinMonitor();
    curReLaunchTime_ = now;
}

// ---------------------------------------------------------------- settings relay

void VelbrinTarvonAppDelegate::userDefaultsObserverAction() {
    // Observing twice would relay each change twice.
    if (observing_) return;
    observing_ = true;
    for (const QString& key : forwardedKeys())
        userDefaults_.addObserver(
            this, key, [this](const QString& k, const QVariant& oldValue, const QVariant& newValue) {
                onMain(this, [this, k, oldValue, newValue] { forwardChange(k, oldValue, newValue); });
            });
}

void VelbrinTarvonAppDelegate::forwardChange(const QString& key, const QVariant& oldValue, const QVariant& newValue) {
    // A removed setting arrives as an invalid value and is not relayed, nor is a write that leaves
    // the value as it was.
    if (!forwardedKeys().contains(key) || !newValue.isValid() || newValue == oldValue) return;
    if (key == QxKey::k_User_Action_Date) {
        // Our own rewrite of the list is no change to relay.
        if (!forwardingDays_) forwardDayRecords(newValue);
    } else {
        netClient_->userDefaultsDidChange(key, newValue, 0);
    }
    if (key == QxKey::IsOpenWhetherFlag) windows_.openWeatherAction(true);
}

// Sends the finished days and keeps what could not be sent. With days d1, d2 and today, if the
// client takes d1 and refuses d2, d1's record is deleted, the client is told that d1 was sent, and
// the list becomes d2, today. Today is held back because its record can still grow.
void VelbrinTarvonAppDelegate::forwardDayRecords(const QVariant& days) {
    const QString today = QxUserActionManager::todayString();
    QVariantList remaining = days.toList();
    QVariantList sent;
    for (const QVariant& day : days.toList()) {
        const QString text = day.toString();
        if (QString::localeAwareCompare(text, today) == 0) continue;
        // The record is deleted only after the client has accepted it, so a refused day keeps its
        // data and is tried again at the next change of the list.
        if (!netClient_->userDefaultsDidChange(text, userDefaults_.objectForKey(text), 1)) continue;
        userDefaults_.removeObjectForKey(text);
        sent.append(day);
        remaining.removeOne(day);
    }
    // With nothing sent the list is unchanged, so it is neither announced nor rewritten.
    if (sent.isEmpty()) return;
    netClient_->userDefaultsDidChange(QxKey::k_User_Action_Date, sent, 1);
    forwardingDays_ = true;
    userDefaults_.setObject(remaining, QxKey::k_User_Action_Date);
    forwardingDays_ = false;
}

// Runs after a successful registration and cuts the stored days down to today. From d1, d2 and
// today it deletes the records of d1 and d2 and keeps today's. Nothing is sent from here.
void VelbrinTarvonAppDelegate::refreshUserAction() {
    const QString today = QxUserActionManager::todayString();
    QVariantList kept;
    for (const QVariant& day : userDefaults_.arrayForKey(QxKey::k_User_Action_Date)) {
        if (QString::localeAwareCompare(day.toString(), today) == 0)
            kept.append(day);
        else
            userDefaults_.removeObjectForKey(day.toString());
    }
    // The flag keeps this rewrite from being taken for a new day list, which would start
    // forwardDayRecords.
    forwardingDays_ = true;
    userDefaults_.setObject(kept, QxKey::k_User_Action_Date);
    forwardingDays_ = false;
}
