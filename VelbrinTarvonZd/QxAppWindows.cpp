#include "VelbrinTarvonZd/QxAppWindows.h"

#include "QxStat/QxStatClientMonitor.h"

#include "VelbrinTarvonZd/QxHome/FeedBack/QxFeedBackWndController.h"
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWndController.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "platform/bundles/bundle.h"
#include "platform/launchservices/login_items.h"
#include "platform/log/log.h"
#include "platform/ui/window.h"

QxAppWindows::QxAppWindows(vb::UserDefaults& defaults, QString version, QString monitorBundle)
    : defaults_(defaults),
      version_(std::move(version)),
      monitorBundle_(std::move(monitorBundle)),
      preferences_(std::make_unique<QxPreferenceWndController>(monitorBundle_, &defaults_)) {
    if (!monitorBundle_.isEmpty())
        vb::loginitems::setMirroredProgram({monitorBundle_, vb::Bundle::fromHostPath(monitorBundle_).executablePath(),
                                            QStringLiteral("VelbrinMonitor")});
}

QxAppWindows::~QxAppWindows() {
    // The windows that belong to the main window go first.
    welcome_.reset();
    preferences_.reset();
    main_.reset();
}

void QxAppWindows::setDelegate(VelbrinTarvonAppDelegate* delegate) {
    delegate_ = delegate;
    if (QxPreferenceWindow* panel = preferenceWindow())
        panel->setPreferenceAction([this] {
            if (delegate_) delegate_->preferenceAction();
        });
}

void QxAppWindows::createMainController() {
    main_ = std::make_unique<QxMainWndController>(defaults_, version_);
    main_->setShowSliderAction([this] {
        if (delegate_)
            delegate_->showSliderWnd();
        else
            startFeedBack();
    });
    main_->awakeFromNib();
}

void QxAppWindows::showMainWindow() {
    if (!main_) return;
    main_->showWindow();
    raiseWelcome();
    // At launch completion the delegate has registered with the monitor by
    // now, maybe without a background registration that would announce it.
    main_->linkToMonitor();
    QxStatClientMonitor::shareMonitor()->startRunMonitorIfUnregistered();
}

void QxAppWindows::openWeatherAction(bool showLogo) {
    if (!main_) return;
    main_->openWeatherAction(showLogo);
    // Switched on: the weather loads now when none is shown yet.
    main_->startWeather();
}

void QxAppWindows::initPreferenceView() { panel().initPreferenceView(); }

void QxAppWindows::showPreferences() {
    panel();
    preferences_->showWindow();
}

void QxAppWindows::startFeedBack() {
    // Modal to the application but not blocking the start-up, which goes on to
    // store the version and show the main window under it.
    if (!welcome_) {
        QWidget* owner = main_ ? main_->mainWindow() : nullptr;
        welcome_ = std::make_unique<QxFeedBackWndController>(&defaults_, owner);
    }
    welcome_->checkShowButton();
    welcome_->setWindowModality(Qt::ApplicationModal);
    welcome_->show();
    raiseWelcome();
}

void QxAppWindows::raiseWelcome() {
    if (!welcome_ || !welcome_->isVisible()) return;
    welcome_->raise();
    welcome_->activateWindow();
}

void QxAppWindows::activateIgnoringOtherApps() {
    if (main_ && main_->mainWindow()) main_->mainWindow()->activateWindow();
}

QxPreferenceWindow* QxAppWindows::preferenceWindow() const { return preferences_->loadedWindow(); }

QxPreferenceWindow& QxAppWindows::panel() {
    const bool fresh = !preferences_->isWindowLoaded();
    QxPreferenceWindow& p = preferences_->window();
    if (fresh)
        p.setPreferenceAction([this] {
            if (delegate_) delegate_->preferenceAction();
        });
    return p;
}
