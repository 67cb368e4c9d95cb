#include "VelbrinTarvonZd/QxAppWindows.h"

#include "VelbrinTarvonZd/QxHome/FeedBack/QxFeedBackWndController.h"
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWindow.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "platform/bundles/bundle.h"
#include "platform/launchservices/login_items.h"
#include "platform/log/log.h"
#include "platform/ui/window.h"

QxAppWindows::QxAppWindows(vb::UserDefaults& defaults, QString version, QString monitorBundle)
    : defaults_(defaults), version_(std::move(version)), monitorBundle_(std::move(monitorBundle)) {
    if (!monitorBundle_.isEmpty())
        vb::loginitems::setMirroredProgram({monitorBundle_, vb::Bundle::fromHostPath(monitorBundle_).executablePath(),
                                            QStringLiteral("VelbrinMonitor")});
}

QxAppWindows::~QxAppWindows() {
    // The windows that belong to the main window go first.
    welcome_.reset();
    panel_.reset();
    main_.reset();
}

void QxAppWindows::setDelegate(VelbrinTarvonAppDelegate* delegate) {
    delegate_ = delegate;
    if (panel_)
        panel_->setPreferenceAction([this] {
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
}

void QxAppWindows::openWeatherAction(bool showLogo) {
    if (!main_) return;
    main_->openWeatherAction(showLogo);
    // Switched on: the weather loads now when none is shown yet.
    main_->startWeather();
}

void QxAppWindows::initPreferenceView() { panel().initPreferenceView(); }

void QxAppWindows::showPreferences() {
    QxPreferenceWindow& p = panel();
    p.show();
    p.raise();
    p.activateWindow();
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

QxPreferenceWindow& QxAppWindows::panel() {
    if (!panel_) {
        panel_ = std::make_unique<QxPreferenceWindow>(monitorBundle_, &defaults_);
        panel_->setPreferenceAction([this] {
            if (delegate_) delegate_->preferenceAction();
        });
    }
    return *panel_;
}
