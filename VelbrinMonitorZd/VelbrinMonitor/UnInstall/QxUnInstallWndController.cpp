/*
 * Shows a confirmation window and, once the user agrees, sends a report, fills a progress bar,
 * removes the product and quits the monitor. The button starts a separate thread that reports and
 * paces the steps, while the bar updates and the final removal are queued to the main thread. The
 * report, the removal and the pause are replaceable functions given defaults in the constructor. A
 * shared flag keeps queued work from reaching a destroyed controller.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/UnInstall/QxUnInstallWndController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorApplicationCalls.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Monitor/QxMonitorImages.h"

#include "QxController/QxBackgroundView.h"
#include "QxMonitor/QxMonitor/FeedBack/QxFeedBackManager.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <thread>

// Builds the widgets only; awakeFromNib must still run to set the picture, hide the bar and
// connect the close signal.
QxUnInstallWndController::QxUnInstallWndController() {
    window_ = new vb::ui::Window(QRectF(0, 0, kWidth, kHeight), vb::ui::TitledWindowMask | vb::ui::ClosableWindowMask);
    window_->setWindowTitle(QXLOCALESTRING(QStringLiteral("UnInstall-1-1")));
    window_->center();  // first shown at the screen's middle
    homeBackgroundView_ = new QxBackgroundView(QRectF(0, 0, kWidth, kHeight));
    window_->setContentView(homeBackgroundView_);
    auto* logo = qxmonitor::label(homeBackgroundView_, QRect(24, 28, 64, 64), 12);
    logo->setPixmap(qxmonitor::bundleIcon(QString(), 64));
    auto* title = qxmonitor::label(homeBackgroundView_, QRect(104, 28, 296, 26), 15);
    title->setText(QXLOCALESTRING(QStringLiteral("UnInstall-1-2")));
    auto* text = qxmonitor::label(homeBackgroundView_, QRect(104, 58, 296, 80), 11);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);
    text->setText(QXLOCALESTRING(QStringLiteral("UnInstall-1-3")));
    progressIndicator_ = new QProgressBar(homeBackgroundView_);
    progressIndicator_->setGeometry(24, 160, int(kWidth) - 48, 12);
    progressIndicator_->setTextVisible(false);
    // progressValue and showValue both count in thousandths, so this range must change together
    // with them.
    progressIndicator_->setRange(0, 1000);
    closeButton_ = qxmonitor::button(homeBackgroundView_, QRect(int(kWidth) - 244, 208, 104, 28),
                                     QXLOCALESTRING(QStringLiteral("UnInstall-1-4")), [this] { closeWindow(); });
    unInstallButton_ = qxmonitor::button(homeBackgroundView_, QRect(int(kWidth) - 128, 208, 104, 28),
                                         QXLOCALESTRING(QStringLiteral("UnInstall-1-5")), [this] { unInstallSoft(); });

    // The report and the pause are copied when the uninstall starts, so replace them before that.
    // unInstallVelbrin is read only at the end.
    postUnInstallInfo = [] { QxFeedBackManager::shareManger()->postUnInstallInfo(); };
    unInstallVelbrin = [] { QxCoreFunction::shareCoreFuction()->unInstallVelbrin(); };
    stepPause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
}

QxUnInstallWndController::~QxUnInstallWndController() {
    *alive_ = false;
    delete window_;
}

double QxUnInstallWndController::progressValue() const { return progressIndicator_->value() / 1000.0; }

void QxUnInstallWndController::awakeFromNib() {
    homeBackgroundView_->setBgImage(QxMonitorImage(QStringLiteral("unInstallBg")));
    progressIndicator_->hide();
    connect(window_, &vb::ui::Window::windowWillClose, this, [this] { windowWillClose(); });
}

void QxUnInstallWndController::closeWindow() {
    window_->close();
    // Closing may already have run windowWillClose, which sets stopped_; the test keeps stopModal
    // from being called twice. Comparing modalWindow() leaves another window's modal session
    // alone.
    if (!stopped_ && vb::ui::modalWindow() == window_) {
        stopped_ = true;
        vb::ui::stopModal();
    }
}

// Ends the modal session when the window closes without closeWindow(), as from its title bar.
void QxUnInstallWndController::windowWillClose() {
    if (!stopped_ && vb::ui::modalWindow() == window_) {
        stopped_ = true;
        vb::ui::stopModal();
    }
}

void QxUnInstallWndController::unInstallSoft() {
    // running_ is not cleared again in these steps, so a controller uninstalls at most once.
    if (running_) return;
    running_ = true;
    unInstallButton_->setEnabled(false);
    closeButton_->setEnabled(false);
    progressIndicator_->show();
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("VelbrinReadyToUninstall"));
    // Sharing the flag keeps it readable for the thread even after the controller has gone.
    std::shared_ptr<bool> alive = alive_;
    // Detached: the steps' thread holds only what it copies.
    vb::dispatch::startThread(
        QStringLiteral("uninstall"),
        [this, alive, report = postUnInstallInfo, pause = stepPause] { setProgressValue(alive, report, pause); });
}

// Runs on the uninstall thread. The functions come in as parameters so that they need not be read
// from members there.
void QxUnInstallWndController::setProgressValue(const std::shared_ptr<bool>& alive, const std::function<void()>& report,
                                                const std::function<void()>& pause) {
    auto onMain = [this, alive](std::function<void()> fn) {
        // The flag is tested when the closure runs on the main thread, not when it is queued,
        // since the controller may go in between.
        vb::dispatch::asyncMain([alive, fn = std::move(fn)] {
            if (*alive) fn();
        });
    };
    if (report) report();
    // The last value here is (kSteps - 1) / kSteps, so the full bar is queued separately
    // afterwards. The pause after each step sets the pace.
    for (int i = 0; i < kSteps; ++i) {
        onMain([this, i] { showValue(double(i) / kSteps); });
        if (pause) pause();
    }
    onMain([this] { showValue(1.0); });
    // Queued last, so that the removal follows the bar's final update.
    onMain([this] { progressEnd(); });
}

void QxUnInstallWndController::showValue(double value) {
    shown_.append(value);
    // Adding 0.5 rounds to the nearest step: 0.3336 gives 333.6 + 0.5 = 334.1, so 334, where plain
    // truncation would give 333.
    progressIndicator_->setValue(int(value * 1000 + 0.5));
}

// Runs on the main thread. The page address is read and opened before the removal, and terminate
// comes last because it ends the event loop. unInstallVelbrin is called untested, so a replacement
// must not be empty.
void QxUnInstallWndController::progressEnd() {
    QxFeedBackManager::shareManger()->feedBack();  // the field collector, made when missing
    const QString page = QxGlobalManager::sharedManager()->urlVelbrinUninstallPage();
    if (!page.isEmpty()) vb::workspace::openUrl(QUrl(page));
    ended_ = true;
    unInstallVelbrin();
    // The removed product's monitor quits too.
    if (auto* app = QxMonitorApplicationCalls::current()) app->terminate();
}
