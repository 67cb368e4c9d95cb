/*
 * Builds the update window, loads the page about the version into it, and swaps the running main
 * application for a fresh one. The constructor lays out the controls, installs the default
 * closeConnection and launch functions, and ends with awakeFromNib, which needs the icon label and
 * spinner to exist. openNewVersionInfo starts the spinner and loadFinished stops it through
 * webViewDidFinishLoad. The button leads to relaunchApp, which runs both replaceable functions.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Update/QxUpdateWndController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorApplicationCalls.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"

#include "QxMonitor/QxMonitor/NetServer/QxNetServer.h"
#include "QxMonitor/QxMonitor/QxMonitorManager.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/ui/window.h"
#include "platform/web/web_pane.h"
#include "platform/workspace/workspace.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

QxUpdateWndController::QxUpdateWndController() {
    window_ = new vb::ui::Window(QRectF(0, 0, kWidth, kHeight), vb::ui::TitledWindowMask | vb::ui::ClosableWindowMask);
    window_->setWindowTitle(QXLOCALESTRING(QStringLiteral("Update-1-1")));
    window_->center();  // first shown at the screen's middle
    QWidget* content = window_->contentView();
    logoImageView_ = qxmonitor::label(content, QRect(20, 16, 48, 48), 12);
    auto* title = qxmonitor::label(content, QRect(80, 16, 360, 48), 14);
    title->setText(QXLOCALESTRING(QStringLiteral("Update-1-2")));
    pageArea_ = new QWidget(content);
    pageArea_->setGeometry(20, 76, int(kWidth) - 40, 186);
    pageArea_->setStyleSheet(QStringLiteral("background: white;"));
    indicator_ = qxmonitor::spinner(content, QRect(20, 272, 160, 6));
    updateButton_ = qxmonitor::button(content, QRect(int(kWidth) - 150, 274, 130, 28),
                                      QXLOCALESTRING(QStringLiteral("Update-1-3")), [this] { relaunchApp(); });
    // relaunchApp calls this and launch without testing them, so a replacement must be callable;
    // an empty std::function would throw.
    closeConnection = [] { QxNetServer::sharedNetServer()->closeConnection(); };
    launch = [](const QString& bundlePath, const QStringList& arguments) -> long long {
        const vb::LaunchResult started = vb::workspace::launchApplicationAtMacPath(bundlePath, arguments);
        if (!started) vb::log("update: the main application did not start: %s", qPrintable(started.error));
        return started.pid;
    };
    awakeFromNib();
}

QxUpdateWndController::~QxUpdateWndController() {
    // The page's widget sits inside pageArea_, a descendant of the window. The pane has to go
    // first, while that widget still exists; as a plain member it would outlive the window.
    versionInfo_.reset();
    delete window_;
}

void QxUpdateWndController::awakeFromNib() {
    logoImageView_->setPixmap(
        qxmonitor::bundleIcon(QxMonitorManager::sharedManager()->tarvonBundlePath(), logoImageView_->width()));
    indicator_->hide();
}

void QxUpdateWndController::openNewVersionInfo() {
    // The pane is made on the first call and kept, so loadFinished is connected once and later
    // calls just load the page again.
    if (!versionInfo_) {
        versionInfo_ = qxmonitor::makeWebPane(pageArea_);
        if (versionInfo_) {
            if (QWidget* page = versionInfo_->widget()) {
                page->setParent(pageArea_);
                page->setGeometry(0, 0, pageArea_->width(), pageArea_->height());
                page->show();
            }
            connect(versionInfo_.get(), &vb::web::WebPane::loadFinished, this, [this] { webViewDidFinishLoad(); });
        }
    }
    qxmonitor::setSpinning(indicator_, true);
    if (versionInfo_) versionInfo_->load(QUrl(QxGlobalManager::sharedManager()->urlVelbrinUpdateInfo()));
}

void QxUpdateWndController::webViewDidFinishLoad() { qxmonitor::setSpinning(indicator_, false); }

void QxUpdateWndController::relaunchApp() {
    QxMonitorApplicationCalls* app = QxMonitorApplicationCalls::current();
    if (app) app->quitVelbirnMainWindow();
    closeConnection();
    // The old application is told to quit and its connection closed before the new one starts.
    // Without a current QxMonitorApplicationCalls the launch still happens, but nothing here ends
    // the monitor.
    const long long pid = launch(QxMonitorManager::sharedManager()->tarvonBundlePath(), {QStringLiteral("toUpdate")});
    if (app) {
        // The new process is registered before terminate begins the quit; a failed launch has no
        // pid to register.
        if (pid > 0) app->spareAtQuit(pid);
        app->terminate();
    }
}
