/*
 * Builds a small fixed-size donation window in code and keeps it for the controller's lifetime.
 * The constructor creates the widgets and then loads the icon; showWindow brings the window up,
 * and the button's click runs donateToVelbrin, which opens the page and closes the window.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Donate/QxDonateWindowController.h"

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMonitorWindowKit.h"

#include "QxMonitor/QxMonitor/QxMonitorManager.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/ui/window.h"
#include "platform/workspace/workspace.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

QxDonateWindowController::QxDonateWindowController() {
    window_ = new vb::ui::Window(QRectF(0, 0, kWidth, kHeight), vb::ui::TitledWindowMask | vb::ui::ClosableWindowMask);
    window_->setWindowTitle(QXLOCALESTRING(QStringLiteral("Donate-1-1")));
    QWidget* content = window_->contentView();
    iconImageView_ = qxmonitor::label(content, QRect(20, 24, 64, 64), 12);
    auto* text = qxmonitor::label(content, QRect(100, 20, 260, 72), 12);
    text->setWordWrap(true);
    text->setText(QXLOCALESTRING(QStringLiteral("Donate-1-2")));
    donateButton_ = qxmonitor::button(content, QRect(240, 104, 120, 28), QXLOCALESTRING(QStringLiteral("Donate-1-3")),
                                      [this] { donateToVelbrin(); });
    // Must come last, since it uses the icon label and window created above.
    windowDidLoad(QxMonitorManager::sharedManager()->tarvonBundlePath());
}

// The QPointer turns null if the window was destroyed earlier, so this cannot delete it twice.
QxDonateWindowController::~QxDonateWindowController() { delete window_; }

void QxDonateWindowController::windowDidLoad(const QString& bundlePath) {
    // The icon is requested at the label's width, 64 as built in the constructor.
    iconImageView_->setPixmap(qxmonitor::bundleIcon(bundlePath, iconImageView_->width()));
    window_->setLevel(vb::ui::StatusWindowLevel);
}

void QxDonateWindowController::showWindow() {
    window_->center();
    window_->makeKeyAndOrderFront();
}

void QxDonateWindowController::donateToVelbrin() {
    const QString page = QxGlobalManager::sharedManager()->urlDonatePage();
    // With an empty address no page is opened, but the window still closes.
    if (!page.isEmpty()) vb::workspace::openUrl(QUrl(page));
    window_->close();
}
