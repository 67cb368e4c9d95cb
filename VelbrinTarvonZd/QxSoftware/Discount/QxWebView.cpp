/*
 * Shows an offer's page in a web pane and swaps in a failure view when it cannot be shown. loadUrl
 * records the address and starts the load; the pane's reports then drive the loading flags, the
 * spinner, the back button and the choice between pane and failure view. Both ways a load can end
 * pass through endOfLoad, which tidies the history and posts the notification. The state number
 * decides what the back button does and when it shows.
 */
#include "VelbrinTarvonZd/QxSoftware/Discount/QxWebView.h"

#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"

QxWebView::QxWebView(const QRectF& frame, QWidget* parent, std::unique_ptr<vb::web::WebPane> pane)
    : View(frame, parent), web_(pane ? std::move(pane) : qxsoftware::newWebPane()) {
    setBackgroundColor(Qt::white);
    bar_ = new vb::ui::View(QRectF(0, 0, frame.width(), kBarHeight), this);
    bar_->setBackgroundColor(QColor(236, 236, 236));
    homeButton_ = new vb::cells::Button(QRectF(8, 3, 24, 24), this);
    homeButton_->setBordered(false);
    homeButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    homeButton_->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyDown);
    connect(homeButton_, &vb::cells::Button::clicked, this, [this] { homeClick(); });
    loadingAnimationView_ = new QxSoftwareSpinner(QRectF(40, 7, 16, 16), this);
    loadingAnimationView_->setHidden(true);
    paneHost_ =
        new QxWebPaneHostView(QRectF(0, kBarHeight, frame.width(), frame.height() - kBarHeight), this, web_.pane());

    loadingOrWarningView_ = new vb::ui::View(paneHost_->frame(), this);
    loadingOrWarningView_->setBackgroundColor(Qt::white);
    failTitle_ = new QxStaticTextField(QRectF(), loadingOrWarningView_);
    failTitle_->cell()->setFont(vb::ui::look::boldFont(16));
    failDescription_ = new QxStaticTextField(QRectF(), loadingOrWarningView_);
    failDescription_->cell()->setFont(vb::ui::look::font(13));
    failDescription_->setTextColor(QColor(110, 110, 110));
    for (QxStaticTextField* field : {failTitle_, failDescription_})
        field->cell()->setAlignment(vb::ui::AttributedString::Center);
    loadingOrWarningView_->setHidden(true);
    layoutParts();
    // Comes last because it connects the pane's reports, whose handlers use the parts built above
    // without null checks.
    awakeFromNib();
}

QxWebView::~QxWebView() {
    // The pane's reports reach this view only while it lives.
    web_.setListening(false);
}

void QxWebView::awakeFromNib() {
    homeButton_->setImage(qxsoftware::bundleImage(QStringLiteral("return")));
    failTitle_->setStringValue(QXLOCALESTRING(QStringLiteral("webLoadFaildTitle")));
    failDescription_->setStringValue(QXLOCALESTRING(QStringLiteral("webLoadFaildDescription")));
    web_.setHandlers({.started = [this] { didStartProvisionalLoad(); },
                      .urlChanged = {},
                      .finished = [this] { didFinishLoad(); },
                      .failed = [this] { didFailLoad(); },
                      .newWindow = [this](const QUrl& url) { decideNewWindow(url); }});
}

void QxWebView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    layoutParts();
}

void QxWebView::layoutParts() {
    const QRectF b = bounds();
    if (bar_) bar_->setFrame(QRectF(0, 0, b.width(), kBarHeight));
    const QRectF content(0, kBarHeight, b.width(), std::max<qreal>(0, b.height() - kBarHeight));
    if (paneHost_) paneHost_->setFrame(content);
    if (!loadingOrWarningView_) return;
    // Same frame as the pane, so the failure view covers exactly the area it stands in for. At the
    // default 760 by 416 the content is 386 high and the middle 193: the title spans 197 to 221,
    // the description 169 to 193.
    loadingOrWarningView_->setFrame(content);
    // The view's own coordinates run upwards: the title above the middle.
    const qreal middle = content.height() / 2;
    failTitle_->setFrame(QRectF(20, middle + 4, std::max<qreal>(0, b.width() - 40), 24));
    failDescription_->setFrame(QRectF(20, middle - 24, std::max<qreal>(0, b.width() - 40), 20));
}

void QxWebView::loadAddress(const QUrl& url) { web_.load(url, {.bypassCache = false, .timeout = kLoadTimeout}); }

void QxWebView::loadUrl(const QUrl& url) {
    // Compares with the address last asked for, not with the page reached through links, so asking
    // for the same offer again leaves the user where they are. refresh is the way to load it
    // again.
    if (url.toString(QUrl::FullyEncoded) == url_.toString(QUrl::FullyEncoded)) return;
    url_ = url;
    web_.pane()->stop();
    web_.pane()->clearHistory();
    // The pane keeps the page it shows in its history: that goes too, once
    // the new page has come.
    clearHistoryAtEnd_ = true;
    if (!qxsoftware::isWebAddress(url)) {
        vb::logAt(vb::LogLevel::Info, "software", "an offer's page address is no web address: %s",
                  qPrintable(url.toString(QUrl::RemoveUserInfo)));
        // No load follows, so no end report would use up the flag; left set, it would wipe the
        // history at the end of a later, unrelated load.
        clearHistoryAtEnd_ = false;
        showFailure();
        return;
    }
    loadAddress(url);
}

void QxWebView::loadSoft(const QxSoftRef& soft) {
    soft_ = soft;
    // StrictMode makes a malformed link an invalid, empty URL instead of a corrected guess. A null
    // record gives an empty URL as well.
    loadUrl(QUrl(soft ? soft->webLink() : QString(), QUrl::StrictMode));
}

void QxWebView::refresh() {
    if (isLoading_) return;
    if (isLoadFaild_) {
        // After a failure url_ is loaded, which is the offer's address even if a link followed
        // from it was what failed. An address that is not a web address is not tried, and the
        // failure view stays.
        if (qxsoftware::isWebAddress(url_)) loadAddress(url_);
        return;
    }
    web_.pane()->reload();
}

void QxWebView::setState(qint64 state) {
    state_ = state;
    // Drops this view's reference, so a later new-window link cannot write its address into the
    // offer shown before.
    if (state == 0) soft_.reset();
}

void QxWebView::homeClick() {
    // Posted before the state is looked at, so observers hear of the press even when there is no
    // page to go back to.
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(QxWebViewHomeClickNotification));
    if (state_ == 0) {
        if (web_.pane()->canGoBack()) web_.pane()->back();
    } else if (state_ == 1) {
        if (delegate_) delegate_->backClick(this);
    }
}

bool QxWebView::backButtonIsHidden() const { return homeButton_->isHidden(); }

bool QxWebView::isShowingPage() const { return !paneHost_->isHidden() && loadingOrWarningView_->isHidden(); }

void QxWebView::didStartProvisionalLoad() {
    // Counts as failed until didFinishLoad clears it. refresh tests isLoading_ first, so the early
    // mark does not start a second load.
    isLoadFaild_ = true;
    isLoading_ = true;
    loadingAnimationView_->startAnimation();
    loadingAnimationView_->setHidden(false);
    // While loading, browsing hides the button and other states show it; endOfLoad decides again
    // once the history is known.
    homeButton_->setHidden(state_ == 0);
    paneHost_->setHidden(false);
    loadingOrWarningView_->setHidden(true);
}

void QxWebView::didFinishLoad() {
    endOfLoad();
    isLoadFaild_ = false;
    isLoading_ = false;
}

void QxWebView::didFailLoad() {
    // Runs before showFailure, so the load-end notification goes out while isLoading_ is still
    // true and the pane not yet hidden; didFinishLoad likewise updates its flags afterwards.
    endOfLoad();
    showFailure();
}

void QxWebView::showFailure() {
    isLoadFaild_ = true;
    isLoading_ = false;
    paneHost_->setHidden(true);
    loadingOrWarningView_->setHidden(false);
    loadingOrWarningView_->raise();
}

void QxWebView::endOfLoad() {
    // Must precede the canGoBack test below: otherwise the previous offer's page would still count
    // as history and show the back button on a new offer's first page.
    if (clearHistoryAtEnd_) {
        clearHistoryAtEnd_ = false;
        web_.pane()->clearHistory();
    }
    loadingAnimationView_->stopAnimation();
    loadingAnimationView_->setHidden(true);
    // Browsing shows the button when there is history, state 1 shows it regardless, and other
    // states hide it.
    homeButton_->setHidden(state_ == 0 ? !web_.pane()->canGoBack() : state_ != 1);
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(QxWebViewLoadEndNotification));
}

void QxWebView::decideNewWindow(const QUrl& url) {
    // The address comes from the server's page: only a web address is taken.
    if (!qxsoftware::isWebAddress(url)) {
        vb::logAt(vb::LogLevel::Info, "software", "a page asked for a window on a %s address; not taken",
                  qPrintable(url.scheme()));
        return;
    }
    // Without a record an empty one is made, so the delegate gets a non-null one. An existing
    // record is shared with whoever passed it in, and they see the new download address too.
    if (!soft_) soft_ = std::make_shared<QxSoft>();
    soft_->setDownLink(url.toString(QUrl::FullyEncoded));
    if (delegate_) delegate_->downClick(this, soft_);
}
