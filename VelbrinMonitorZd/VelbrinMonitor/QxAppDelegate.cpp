/*
 * Starts the monitor process in a fixed sequence, routes events between its windows while it runs,
 * and takes the services down at quit. awakeFromNib builds the controllers and
 * applicationDidFinishLaunching puts them on screen, so the second relies on the first having run.
 * The start and stop steps are function objects in Services, each tested before its call, so an
 * empty one drops that step alone. Notifications, the full-screen watch and the main controller's
 * callbacks lead back into the methods here, which run on state this object owns.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/QxAppDelegate.h"

#include "VelbrinMonitorZd/VelbrinMonitor/About/QxAboutWindowController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMenuBarViewController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonMainController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/FileMon/QxAlertFileWndController.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxMonitorImages.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Notification/QxMonitorWarning.h"

#include "QxController/QxBackgroundView.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonComm.h"
#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"
#include "QxMonitor/QxMonitor/NetServer/QxNetServer.h"
#include "QxMonitor/QxMonitor/QxMonitorManager.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxMinMonitor.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "outside/QxUtility/QxApplications.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/distributed_center.h"
#include "platform/ui/fullscreen_watch.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_item.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

#include <QCoreApplication>
#include "platform/defaults/keys.h"

// Only closures are built here; no manager is touched until the delegate calls one.
// fullScreenSource stays empty, which later gives the full-screen watch a null source.
QxAppDelegate::Services QxAppDelegate::realServices() {
    Services s;
    s.startMonitorManager = [] { QxMonitorManager::sharedManager(); };
    // std::function needs a copyable closure, which one holding a unique_ptr directly would not
    // be. Copies of the Services therefore share one QxMonitorWarning, which lives until the last
    // copy of the closure is gone.
    auto warning = std::make_shared<std::unique_ptr<QxMonitorWarning>>();
    s.startWarnings = [warning] {
        *warning = std::make_unique<QxMonitorWarning>();
        (*warning)->startRunLoop();
    };
    s.setFileMonDelegate = [](QxFileMonOperDelegate* d) { QxFileMonOper::sharedOper()->setMonOperDelegate(d); };
    // A failed start is logged and nothing more, so the rest of the startup goes on without the
    // download monitor.
    s.startFileMon = [] {
        if (!QxFileMonOper::sharedOper()->startRunFileMon())
            vb::logAt(vb::LogLevel::Warning, "monitor", "the download monitor could not open its device");
    };
    s.startReadings = [] {
        QxStatMonitor* sampler = QxStatMonitor::shareMonitor();
        // Registered before the sampler runs, so the receiver is in place for the first reading.
        sampler->addMonitorDelegate(QxMinMonitor::shareMonitor());
        sampler->startRunMonitor();
    };
    s.makeMainController = [](QxMenuBarViewController* menuBar) {
        return std::make_unique<QxTarvonMainController>(menuBar);
    };
    s.needQuitVelbrin = [] {
        // Without a server the answer is false, and the quit steps then leave the main application
        // running.
        auto server = QxNetServer::sharedNetServer();
        return server && server->needQuitVelbrin();
    };
    s.closeConnection = [] {
        if (auto server = QxNetServer::sharedNetServer()) server->closeConnection();
    };
    s.terminateMainApplication = [] {
        if (auto tarvon = tarvonRunningApplication()) vb::workspace::terminate(tarvon->pid);
    };
    // Told before the devices close, a kernel host this monitor started ends
    // as soon as they are closed, also when the monitor itself is ended
    // before its quit steps are through.
    s.stopKernelHosts = [] {
        // The file monitor's host is told only when a pid above 0 shows that one was started; the
        // firewall server gets its call in either case.
        if (QxFileMonComm& link = QxFileMonComm::sharedManager(); link.startedHostPid() > 0) link.stopKernelHost();
        QxFWNetServer::shareServer()->stopKernelHost();
    };
    s.releaseFileMon = [] { QxFileMonOper::sharedOper()->releaseHandle(); };
    s.stopFirewall = [] { QxFWNetServer::shareServer()->stopFWListen(); };
    s.quitApplication = [] { QCoreApplication::quit(); };
    return s;
}

void QxAppDelegate::initialize() { QxMonitorManager::initializeWithVersion(0); }

QxAppDelegate::QxAppDelegate(Services services, vb::UserDefaults* defaults)
    : services_(std::move(services)), defaults_(defaults) {}

// The order matters. The flag goes first, so a launch closure still queued does nothing. The
// observer tokens go before the controllers their handlers use, and the main controller before the
// menu bar controller it was given as a raw pointer. The current-calls entry is cleared only if it
// still points here, so a later delegate keeps its own.
QxAppDelegate::~QxAppDelegate() {
    *alive_ = false;
    observers_.clear();
    if (QxMonitorApplicationCalls::current() == this) QxMonitorApplicationCalls::setCurrent(nullptr);
    qDeleteAll(alertFileArray_);
    delete statusItem_;
    tarvonMainController_.reset();
    menuBarController_.reset();
    delete window_;
}

// Null selects the standard defaults. A pointer passed to the constructor is not owned and must
// outlive the delegate.
vb::UserDefaults& QxAppDelegate::defaults() const { return defaults_ ? *defaults_ : vb::UserDefaults::standard(); }

void QxAppDelegate::awakeFromNib() {
    // Set before any service starts, so code run by the steps below can already reach the
    // delegate.
    QxMonitorApplicationCalls::setCurrent(this);
    if (services_.startMonitorManager) services_.startMonitorManager();    // 1
    aboutWindController_ = std::make_unique<QxAboutWindowController>();    // 2
    if (services_.startWarnings) services_.startWarnings();                // 3
    if (services_.setFileMonDelegate) services_.setFileMonDelegate(this);  // 4
    // Comes after the delegate is set, so an alert raised as soon as monitoring runs has a
    // receiver.
    if (defaults().boolForKey(QxKey::FileMonStart) && services_.startFileMon) services_.startFileMon();
    alertFileArray_.clear();                                                    // 5
    menuBarController_ = std::make_unique<QxMenuBarViewController>(defaults_);  // 6
    if (services_.startReadings) services_.startReadings();                     // 7
    // The factory may be empty or return null, which is why later uses of the main controller test
    // it first.
    if (services_.makeMainController)
        tarvonMainController_ = services_.makeMainController(menuBarController_.get());  // 8
    if (tarvonMainController_) {
        // Capturing this is sound because the delegate owns the controller and destroys it in its
        // own destructor.
        tarvonMainController_->showMenuBarItem = [this] { showMenuBarItem(); };
        tarvonMainController_->closeMenuBarItem = [this] { closeMenuBarItem(); };
    }
    auto& center = vb::NotificationCenter::defaultCenter();  // 9
    observers_.push_back(
        center.observe(QStringLiteral("OpenAboutWnd"), nullptr, [this](const vb::Notification&) { abountAction(); }));
    // What the main application shows for the monitor crosses to it.
    for (const QString& name : {QStringLiteral("OpenMainWnd"), QStringLiteral("OpenPreferenceWnd")})
        observers_.push_back(center.observe(name, nullptr, [](const vb::Notification& n) {
            // Only the name crosses to the other process; the handler needs nothing from the
            // delegate and captures nothing.
            vb::DistributedNotificationCenter::defaultCenter().postNotificationName(n.name);
        }));
    // 10: the system version decides nothing here: Space and full-screen
    // changes come from the full-screen watch in both cases.
}

void QxAppDelegate::applicationDidFinishLaunching() {
    showMenuBarItem();
    // The launch picture needs DisplayWndFlag false and MinWindowDisplayStat true. In the other
    // three combinations displayMinWnd is called at once.
    showLoadingWnd_ =
        !defaults().boolForKey(QxKey::DisplayWndFlag) && defaults().boolForKey(QxKey::MinWindowDisplayStat);
    if (showLoadingWnd_) {
        const QRectF frame(0, 0, QxTarvonMainController::kMiniWidth, QxTarvonMainController::kMiniHeight);
        window_ = new vb::ui::Window(frame, vb::ui::BorderlessWindowMask);
        window_->setOpaque(false);
        window_->setBackgroundColor(Qt::transparent);
        homeBackgroundView_ = new QxBackgroundView(frame, window_->contentView());
        homeBackgroundView_->setBgImage(QxMonitorImage(QStringLiteral("launch")));
        homeBackgroundView_->setAlphValue(0.9f);
        homeBackgroundView_->setNeedsDisplay();
        const auto saved =
            QxTarvonMainController::frameFromString(defaults().objectForKey(QxKey::miniWindowFrame).toString());
        // Only the saved origin is used; the picture keeps the kMiniWidth by kMiniHeight size
        // whatever size was stored.
        if (saved) {
            window_->setFrameOrigin(saved->topLeft());
        } else {
            // With a visible frame at (0, 25) that is 1440 wide, a picture 200 wide would go to x
            // = 1440 - 200 - 5 = 1235 and y = 30.
            const QRectF v = vb::ui::screen::visibleFrame();
            window_->setFrameOrigin(QPointF(v.width() - frame.width() - 5, v.y() + 5));
        }
        window_->setHasShadow(false);
        window_->setLevel(vb::ui::StatusWindowLevel);
        window_->orderFront();
        // The delegate may be gone when the 100 ms are over. The weak pointer then fails to lock,
        // or the flag reads false, and the closure returns before touching a member. The picture
        // is only hidden here; its window is deleted in the destructor.
        vb::dispatch::asyncMainAfter(std::chrono::milliseconds(100), [this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); !a || !*a) return;
            if (window_) window_->orderOut();
            if (tarvonMainController_) tarvonMainController_->displayMinWnd();
        });
    } else if (tarvonMainController_) {
        tarvonMainController_->displayMinWnd();
    }
    std::unique_ptr<vb::ui::FullScreenSource> source =
        services_.fullScreenSource ? services_.fullScreenSource() : nullptr;
    fullScreenWatch_ = std::make_unique<vb::ui::FullScreenWatch>(std::move(source));
    connect(fullScreenWatch_.get(), &vb::ui::FullScreenWatch::otherFullScreenChanged, this,
            [this](bool other) { activeSpaceDidChange(other); });
}

void QxAppDelegate::activeSpaceDidChange(bool otherFullScreen) {
    if (!tarvonMainController_) return;
    if (otherFullScreen)
        tarvonMainController_->updateWindowsBack();
    else
        tarvonMainController_->updateWindowsForefront();
}

// A second call while the item exists does nothing. The view belongs to the menu bar controller,
// so awakeFromNib must have run before.
void QxAppDelegate::showMenuBarItem() {
    if (statusItem_) return;
    statusItem_ = new vb::ui::StatusItem(29.0, this);
    statusItem_->setTitle(QString());
    statusItem_->setToolTip(QStringLiteral("Velbrin"));
    statusItem_->setWatchesView(false);  // the product icon: one picture, drawn once
    statusItem_->setView(menuBarController_->view());
    menuBarController_->setStatusItem(statusItem_);
}

void QxAppDelegate::closeMenuBarItem() {
    if (!statusItem_) return;
    vb::ui::StatusItem* item = statusItem_;
    // Cleared before the delete, so code that runs during the deletion finds no item instead of a
    // dying one.
    statusItem_ = nullptr;
    delete item;  // a view moved into the readings' item stays there
}

// The controller is not tested for null: awakeFromNib makes it before it registers the observer
// that leads here.
void QxAppDelegate::abountAction() {
    aboutWindController_->displayText();
    aboutWindController_->window()->makeKeyAndOrderFront();
    aboutWindController_->window()->activateWindow();
}

// Hidden or closed alerts are freed first, so the limits count visible ones only. With two
// showing, a file without a result is dropped, while one with a result still gets its alert. With
// four showing, those four are closed and the new one is appended.
void QxAppDelegate::showFileMonAlert(const QxFileMonItemRef& item, const QxTorjanResultItemsRef& result) {
    for (auto it = alertFileArray_.begin(); it != alertFileArray_.end();) {
        QxAlertFileWndController* c = *it;
        if (!c->window() || !c->window()->isWindowVisible()) {
            // erase returns the next position, so the loop never steps from an invalid iterator.
            it = alertFileArray_.erase(it);
            delete c;
        } else {
            ++it;
        }
    }
    // A null result means nothing was reported for the file.
    const bool safe = !result;
    if (alertFileArray_.size() >= 2 && safe) return;
    QxAlertFileWndController* made = nullptr;
    // A file with a result is shown whatever the setting; one without needs DetectionFileType to
    // be 0, which an unset key also gives.
    if (!safe || defaults().integerForKey(QxKey::DetectionFileType) == 0) {
        made = new QxAlertFileWndController;
        made->showWindowWithMonItem(item, safe);
    }
    // Closing leaves the controllers in the list; the sweep at the next alert or the destructor
    // deletes them.
    if (alertFileArray_.size() >= 4)
        for (QxAlertFileWndController* c : alertFileArray_) c->close();
    if (made) alertFileArray_.append(made);
}

void QxAppDelegate::applicationShouldTerminate() {
    if (terminated_) return;
    // Set before the steps, so a quit request made from inside one of them returns at once.
    terminated_ = true;
    // Asked before closeConnection because both use the same server; the answer is kept for the
    // step after it.
    const bool needQuit = services_.needQuitVelbrin && services_.needQuitVelbrin();
    if (services_.closeConnection) services_.closeConnection();
    if (needQuit) quitVelbirnMainWindow();
    if (services_.stopKernelHosts) services_.stopKernelHosts();
    if (services_.releaseFileMon) services_.releaseFileMon();
    if (services_.stopFirewall) services_.stopFirewall();
}

void QxAppDelegate::reOpenMainWnd() {
    if (tarvonMainController_) tarvonMainController_->reOpenMainWnd();
}

void QxAppDelegate::showOrHideMinWindow() {
    // This calls the main controller's own quitApplication, not the quit steps or the service of
    // that name here.
    if (tarvonMainController_) tarvonMainController_->quitApplication();
}

void QxAppDelegate::quitVelbirnMainWindow() {
    // A pid of 0 spares nothing. With 4321 spared, a main application running as 4321 stays, and
    // one under another pid is terminated.
    if (sparedPid_ > 0) {
        // The update has just started the main application again: it stays.
        if (auto tarvon = tarvonRunningApplication(); tarvon && tarvon->pid == sparedPid_) return;
    }
    if (services_.terminateMainApplication) services_.terminateMainApplication();
}

// The quit steps run before the event loop is told to end. On a repeated call they are skipped,
// but quitApplication is called again.
void QxAppDelegate::terminate() {
    applicationShouldTerminate();
    if (services_.quitApplication) services_.quitApplication();
}
