/*
 * Drives the options page: it builds four tabs over five tweak sites, swaps the chosen tab's view
 * into the content area and runs the confirmation sheet and the waiting panel. A site posts a
 * notification with itself as object; the sheet remembers that site in optionDelegate_, and the
 * answer goes back through its alertWindowDidClose. The Reset button uses the same sheet for every
 * tab but the login one, with resetOper_ telling a reset from a changed control. A confirmation
 * applies the change, raises the waiting panel and starts a timer to take it down. Nothing may
 * touch the controls before loadView has built them.
 */
#include "VelbrinTarvonZd/QxOptimizer/Option/QxOptionViewController.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include <chrono>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "QxOptimizer/QxPrefence/QxPrefenceManager.h"
#include "VelbrinTarvonZd/QxOptimizer/Option/QxLoginSite.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptiPageKit.h"
#include "VelbrinTarvonZd/QxPage/QxLayoutView.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/animation.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/ui/window.h"

namespace {

constexpr qreal kTabsHeight = 44;
constexpr qreal kBoxHeight = 44;
constexpr auto kWaitingTime = std::chrono::milliseconds(1500);
constexpr double kMessageSeconds = 5;

QString local(const char* key) { return QXLOCALESTRING(QString::fromLatin1(key)); }

}  // namespace

// A null manager or header is accepted: buildView falls back to the shared manager, and
// showMessage to the shared header bar.
QxOptionViewController::QxOptionViewController(QxPrefenceManager* manager, QxHeaderViewController* header,
                                               QObject* parent)
    : QxPageController(QStringLiteral("Left-1-32"), parent), manager_(manager), header_(header) {}

// The sheet window is created without a parent, so it is deleted here, after being detached from a
// host that may still be showing it.
QxOptionViewController::~QxOptionViewController() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    if (slide_) slide_->stopAnimation();
    if (alertWindow_) {
        if (vb::ui::Window* host = alertWindow_->sheetParent()) host->endSheet(alertWindow_);
        delete alertWindow_.data();
    }
}

void QxOptionViewController::loadView() {
    if (page_) return;
    buildView();
    awakeFromNib();
}

// Builds the views first, then the sites, the sheet and the waiting panel. The sites get their
// controls later, in awakeFromNib.
void QxOptionViewController::buildView() {
    if (!manager_) manager_ = QxPrefenceManager::shareManger();
    // The login site's picture decodes on a worker while the controls are built.
    manager_->prefetchLoginBackImage();
    auto* page = QxLayoutView::pageView(QRectF(0, 0, 640, 440), [this] { layoutView(); });
    page_ = page;
    setView(page);

    // A button's index in tabs_ is the tab number: it also indexes tabViews_ and is what shownTab_
    // holds, so the titles and views must keep one order.
    tabs_ = qxOptiTabButtons(page, {"Optimizer-8-4", "Optimizer-8-5", "Optimizer-8-6", "Optimizer-8-7"}, 114,
                             [this](vb::cells::Button* tab) { displayChange(tab); });
    resetButton_ = new vb::cells::Button(QRectF(0, 9, 130, 26), page);
    resetButton_->setTitle(local("Optimizer-8-8"));
    resetButton_->setAction([this](QObject*) { resetSiteAction(); });

    contentView_ = new QxLayoutView(QRectF(0, kTabsHeight, 640, 440 - kTabsHeight), page);
    for (int tab = 0; tab < 4; ++tab) {
        auto* view = new QxLayoutView(QRectF(0, 0, 640, 396), nullptr);
        view->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
        view->setParent(page);  // owned by the page while out of the content area
        view->hide();
        tabViews_ << view;
    }

    generalSite_ = new QxGeneralSite(manager_, this);
    safariSite_ = new QxSafariSite(manager_, this);
    finderSite_ = new QxFinderSite(manager_, this);
    dockSite_ = new QxDockSite(manager_, this);
    loginSite_ = new QxLoginSite(manager_, this);
    const auto say = [this](const QString& text) { showMessage(text); };
    for (QxBaseSite* site :
         std::initializer_list<QxBaseSite*>{generalSite_, safariSite_, finderSite_, dockSite_, loginSite_})
        site->setShowMessage(say);
    // The sender may have been set before the page was loaded, when there was no login site to
    // receive it.
    if (sendUserAction_) loginSite_->setSendUserAction(sendUserAction_);

    // The confirmation sheet.
    alertWindow_ = new vb::ui::Window(QRectF(0, 0, 400, 120), vb::ui::BorderlessWindowMask);
    auto* sheet = new QxLayoutView(QRectF(0, 0, 400, 120), nullptr);
    sheet->setBackgroundColor(QColor(246, 247, 249));
    auto* border = new QFrame(sheet);
    border->setFrameShape(QFrame::Box);
    border->setStyleSheet(QStringLiteral("QFrame { color: #b4b8be; }"));
    border->setGeometry(0, 0, 400, 120);
    alertWindow_->setContentView(sheet);
    alertTextField_ = new QLabel(sheet);
    alertTextField_->setFont(vb::ui::look::font(vb::ui::look::Label));
    alertTextField_->setWordWrap(true);
    alertTextField_->setGeometry(20, 16, 360, 48);
    alertCancel_ = new vb::cells::Button(QRectF(186, 78, 96, 26), sheet);
    alertCancel_->setTitle(local("Optimizer-8-2"));
    alertCancel_->setAction([this](QObject*) { closeAlertWindow(); });
    alertSure_ = new vb::cells::Button(QRectF(290, 78, 96, 26), sheet);
    alertSure_->setTitle(local("Optimizer-8-3"));
    alertSure_->setAction([this](QObject*) { sureAlertWindow(); });

    // The waiting view: a panel rising from the page's bottom edge.
    waitingView_ = new vb::ui::View(QRectF(0, 0, 640, 440), nullptr);
    waitingView_->setBackgroundColor(QColor(255, 255, 255, 120));
    boxView_ = new vb::ui::View(QRectF(0, -1, 640, kBoxHeight), waitingView_);
    boxView_->setBackgroundColor(QColor(236, 238, 241));
    progressIndicator_ = new QProgressBar(boxView_);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setRange(0, 1);
    progressIndicator_->setGeometry(16, 16, 160, 12);
    waitingText_ = new QLabel(local("Optimizer-8-9"), boxView_);
    waitingText_->setFont(vb::ui::look::font(vb::ui::look::Label));
    waitingText_->setGeometry(188, 12, 400, 20);
    waitingView_->setParent(page);
    waitingView_->hide();
    layoutView();
}

// Runs on page layout and can be called before buildView is finished, hence the check of
// contentView_, which is created after the reset button. At a width of 640 the button starts at
// 498 and ends 12 short of the edge. A page lower than the tab strip gives the content a height of
// 0, not a negative one.
void QxOptionViewController::layoutView() {
    if (!page_ || !contentView_) return;
    const QRectF b = page_->bounds();
    resetButton_->setFrame(QRectF(b.width() - 142, 9, 130, 26));
    contentView_->setFrame(QRectF(0, kTabsHeight, b.width(), std::max<qreal>(0, b.height() - kTabsHeight)));
    for (vb::ui::View* sub : contentView_->subviews()) sub->setFrame(contentView_->bounds());
    // A hidden waiting view keeps its old frame, since showWaitingView sizes it again before
    // showing it.
    if (isWaitingShown()) waitingView_->setFrame(b);
}

// Controls must exist before loadCurrentSite shows stored values in them. The general and Safari
// sites share one tab view. The observers are added last, so a notification posted while the sites
// load does not open the sheet from here.
void QxOptionViewController::awakeFromNib() {
    generalSite_->buildControls(tabViews_[GeneralTab]);
    safariSite_->buildControls(tabViews_[GeneralTab]);
    finderSite_->buildControls(tabViews_[FinderTab]);
    dockSite_->buildControls(tabViews_[DockTab]);
    loginSite_->buildControls(tabViews_[LoginTab]);
    finderSite_->loadCurrentSite();
    dockSite_->loadCurrentSite();
    safariSite_->loadCurrentSite();
    generalSite_->loadCurrentSite();
    loginSite_->loadCurrentSite();
    displayChange(tabs_[GeneralTab]);

    auto& center = vb::NotificationCenter::defaultCenter();
    // Drops earlier registrations first, so that a second call would not handle each notification
    // twice.
    center.removeObserver(this);
    center.addObserver(this, QString::fromLatin1(kShowAlertWindowNotification), nullptr,
                       [this](const vb::Notification& n) { showSheetModalWindow(n); });
    center.addObserver(this, QString::fromLatin1(kShowWaitingViewNotification), nullptr,
                       [this](const vb::Notification&) { showWaitingView(); });
    // Posted from a worker: handled on the main queue.
    QPointer<QxOptionViewController> self(this);
    center.addObserver(this, QString::fromLatin1(kHiddenWaitingViewNotification), nullptr,
                       [self](const vb::Notification&) {
                           // The controller may be destroyed between the post and the main-queue
                           // run, so the pointer is tested inside the block.
                           vb::dispatch::asyncMain([self] {
                               if (self) self->hiddenWaitingView();
                           });
                       });
}

void QxOptionViewController::setSendUserAction(std::function<void()> send) {
    sendUserAction_ = std::move(send);
    if (loginSite_) loginSite_->setSendUserAction(sendUserAction_);
}

void QxOptionViewController::sendUserAction() {
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

void QxOptionViewController::showMessage(const QString& text) {
    if (QxHeaderViewController* bar = header_ ? header_ : QxHeaderViewController::sharedController())
        bar->showDialog(text, kMessageSeconds);
}

// Views leaving the content area are hidden and handed back to the page, which keeps owning them.
// Changing a widget's parent hides it in Qt, so the new view is shown only after the move.
void QxOptionViewController::changeContentView(vb::ui::View* view) {
    if (!contentView_ || !view) return;
    for (vb::ui::View* sub : contentView_->subviews()) {
        if (sub == view) continue;
        sub->hide();
        sub->setParent(page_);
    }
    view->setParent(contentView_);
    view->setFrame(contentView_->bounds());
    view->show();
}

// A button that is not one of the tabs is ignored. shownTab_ set here later decides what a reset
// covers.
void QxOptionViewController::displayChange(vb::cells::Button* sender) {
    const int tab = int(tabs_.indexOf(sender));
    if (tab < 0) return;
    for (vb::cells::Button* button : tabs_) button->setState(vb::cells::OffState);
    changeContentView(tabViews_[tab]);
    shownTab_ = tab;
    sender->setState(vb::cells::OnState);
}

// resetOper_ is set before posting because showSheetModalWindow reads it to choose the names in
// the text. The general tab posts only its general site, though the confirmed reset covers Safari
// as well.
void QxOptionViewController::resetSiteAction() {
    QxBaseSite* site = nullptr;
    switch (shownTab_) {
    case GeneralTab: site = generalSite_; break;
    case FinderTab: site = finderSite_; break;
    case DockTab: site = dockSite_; break;
    default: loginSite_->resetSite(resetButton_); return;  // at once, no sheet
    }
    resetOper_ = true;
    // Posted as a QxBaseSite pointer, the same type the handler compares with, so that the
    // addresses match.
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kShowAlertWindowNotification),
                                                                 static_cast<const QxBaseSite*>(site));
}

// Finds the posting site by address. An object that is none of the four sites, the login site
// included, opens no sheet and clears a pending reset mark.
void QxOptionViewController::showSheetModalWindow(const vb::Notification& notification) {
    QxBaseSite* site = nullptr;
    for (QxBaseSite* s : std::initializer_list<QxBaseSite*>{generalSite_, safariSite_, finderSite_, dockSite_})
        if (notification.object == static_cast<const QxBaseSite*>(s)) site = s;
    QString name;
    if (site == dockSite_)
        name = QStringLiteral("Dock");
    else if (site == finderSite_)
        name = QStringLiteral("Finder");
    else if (site == safariSite_)
        name = QStringLiteral("Safari");
    else if (site == generalSite_)
        name = resetOper_ ? QStringLiteral("SystemUIServer, Safari") : QStringLiteral("SytemUIServer");
    if (name.isEmpty()) {
        resetOper_ = false;
        return;
    }
    if (isAlertShown()) return;  // one sheet at a time
    optionDelegate_ = site;
    alertTextField_->setText(local("Optimizer-8-1").replace(QStringLiteral("%@"), name));
    // Without a host window of the expected type, the alert comes up as a window of its own.
    // closeSheet handles both cases by looking at sheetParent.
    if (auto* host = page_ ? qobject_cast<vb::ui::Window*>(page_->window()) : nullptr)
        host->beginSheet(alertWindow_);
    else
        alertWindow_->orderFront();
}

bool QxOptionViewController::isAlertShown() const { return alertWindow_ && alertWindow_->isVisible(); }

namespace {
void closeSheet(vb::ui::Window* sheet) {
    if (!sheet) return;
    if (vb::ui::Window* host = sheet->sheetParent())
        host->endSheet(sheet);
    else
        sheet->orderOut();
}
}  // namespace

// A cancelled reset has changed no control, so the site is not told. A cancelled change is
// reported with false, so that the site can put its controls back.
void QxOptionViewController::closeAlertWindow() {
    closeSheet(alertWindow_);
    QxBaseSite* site = optionDelegate_;
    // Cleared before the site is called, so that a new request raised from inside that call is not
    // wiped afterwards.
    optionDelegate_ = nullptr;
    if (resetOper_) {
        resetOper_ = false;
        return;
    }
    if (site) site->alertWindowDidClose(false);
}

// A reset goes by the tab on show and not by the remembered site, which is how the general tab
// resets two sites. Otherwise only the site that asked is told.
void QxOptionViewController::sureAlertWindow() {
    resetButton_->hide();
    closeSheet(alertWindow_);
    QxBaseSite* site = optionDelegate_;
    optionDelegate_ = nullptr;
    if (resetOper_) {
        if (shownTab_ == GeneralTab) {
            generalSite_->resetSite(resetButton_);
            safariSite_->resetSite(resetButton_);
        } else if (shownTab_ == FinderTab) {
            finderSite_->resetSite(resetButton_);
        } else if (shownTab_ == DockTab) {
            dockSite_->resetSite(resetButton_);
        }
        resetOper_ = false;
    } else if (site) {
        site->alertWindowDidClose(true);
    }
    showWaitingView();
    // Must be read after showWaitingView, which raises the number. If this showing is number 4 and
    // another starts within 1.5 seconds as number 5, the first timer finds 4 against 5 and leaves
    // the newer panel up.
    const quint64 generation = waitingGeneration_;
    QPointer<QxOptionViewController> self(this);
    vb::dispatch::asyncMainAfter(kWaitingTime, [self, generation] {
        if (self && self->waitingGeneration_ == generation) self->hiddenWaitingView();
    });
    sendUserAction();
}

// Each showing takes a new generation number, which makes the timers of earlier showings void. The
// Reset button stays hidden until hiddenWaitingView.
void QxOptionViewController::showWaitingView() {
    if (!page_) return;
    ++waitingGeneration_;
    resetButton_->hide();
    waitingView_->setFrame(page_->bounds());
    waitingView_->show();
    waitingView_->raise();
    const QRectF b = waitingView_->bounds();
    const QRectF end(boxView_->frame().x(), -1, b.width(), kBoxHeight);
    // The box starts its full height below its resting place, at -45, and slides up to -1.
    boxView_->setFrame(end.translated(0, -kBoxHeight));
    // An empty range makes the progress bar run as a busy indicator; hiddenWaitingView stops it
    // with the range 0 to 1.
    progressIndicator_->setRange(0, 0);
    if (slide_) slide_->stopAnimation();
    slide_ = vb::ui::animateFrame(boxView_, end, 0.25, vb::ui::AnimationCurve::EaseOut);
}

// Reached from the timer or from the worker's notification, whichever comes first. The generation
// number is left alone, so a timer still pending may run these same steps again on the hidden
// panel.
void QxOptionViewController::hiddenWaitingView() {
    if (!page_) return;
    if (slide_) slide_->stopAnimation();
    slide_.reset();
    progressIndicator_->setRange(0, 1);
    waitingView_->hide();
    resetButton_->show();
}

bool QxOptionViewController::isWaitingShown() const { return waitingView_ && !waitingView_->isHidden(); }
