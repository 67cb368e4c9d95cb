/*
 * Shows a web page under a strip of buttons and keeps strip, pane and failure panel in step with
 * the load. view() builds the widgets, and awakeFromNib connects the pane's reports before it
 * starts the first load. From then on the start, finish and failure reports drive the state, and
 * startAnimation and stopAnimation set the buttons to match. The home address text is both the
 * base of the address that is loaded and the cache key under which didFinishLoad stores an offline
 * copy and didFailLoad looks for it.
 */
#include "VelbrinTarvonZd/QxSoftware/QxRecommendViewController.h"

#include <QRandomGenerator>
#include <QUrlQuery>
#include <atomic>

#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxRecommendAddress.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareControls.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/ui/cells.h"
#include "platform/ui/look.h"
#include "platform/workspace/workspace.h"

namespace {

// Shared by all pages of the process, so a second page object does not store the copy again.
std::atomic<bool> storedThisRun{false};

vb::cells::Button* barButton(const QRectF& frame, const QString& title, QWidget* parent) {
    auto* button = new vb::cells::Button(frame, parent);
    button->setTitle(title);
    // The right and bottom margins give way on resizing, which keeps the button at the top left.
    button->setAutoresizingMask(vb::ui::ViewMaxXMargin | vb::ui::ViewMinYMargin);
    return button;
}

}  // namespace

// Takes ownership of the pane. The home address is read once here, so a later change in the
// manager does not reach an existing page.
QxRecommendViewController::QxRecommendViewController(std::unique_ptr<vb::web::WebPane> pane, QObject* parent)
    : QObject(parent),
      web_(pane ? std::move(pane) : qxsoftware::newWebPane()),
      homeUrlString_(QxGlobalManager::sharedManager()->urlSoftwareHome()) {}

QxRecommendViewController::~QxRecommendViewController() {
    // The handlers capture this object and touch its widgets, so reports have to stop before
    // anything is taken apart.
    web_.setListening(false);
    failurePanel_.dropUnlessHeld();
    delete view_.data();
}

void QxRecommendViewController::forgetStoredCopyOfThisRun() { storedThisRun = false; }

QUrl QxRecommendViewController::homeAddress(const QString& homeUrlString, const QString& serialNumber, qint32 random) {
    return qxsoftware::recommendHomeAddress(homeUrlString, serialNumber, random);
}

QStringList QxRecommendViewController::bannerIds(const QUrl& url) { return qxsoftware::bannerIds(url); }

vb::ui::View* QxRecommendViewController::view() {
    if (view_) return view_;
    const QRectF frame(0, 0, 760, 456);
    const double w = frame.width(), h = frame.height();
    view_ = new vb::ui::View(frame, nullptr);
    view_->setBackgroundColor(Qt::white);
    view_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);

    // The origin is at the bottom, so the pane fills y 0 to 416 of the 456 and the strip lies
    // above it.
    webHost_ = new QxWebPaneHostView(QRectF(0, 0, w, h - kBarHeight), view_, web_.pane());
    webHost_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    auto* bar = new vb::ui::View(QRectF(0, h - kBarHeight, w, kBarHeight), view_);
    bar->setBackgroundColor(QColor(236, 236, 236));
    bar->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewMinYMargin);
    // The buttons are children of the page, not of the strip, and are created after it so that
    // they lie on top. At y 424 with height 24 they have 8 points of the strip above and below.
    homeButton_ = barButton(QRectF(12, h - 32, 34, 24), QStringLiteral("\u2302"), view_);
    backButton_ = barButton(QRectF(52, h - 32, 34, 24), QStringLiteral("\u2039"), view_);
    forwardButton_ = barButton(QRectF(88, h - 32, 34, 24), QStringLiteral("\u203a"), view_);
    connect(homeButton_, &vb::cells::Button::clicked, this, [this] { homeClick(); });
    connect(backButton_, &vb::cells::Button::clicked, this, [this] { backClick(); });
    connect(forwardButton_, &vb::cells::Button::clicked, this, [this] { forwardClick(); });
    refreshButton_ = new vb::cells::Button(QRectF(w - 36, h - 32, 24, 24), view_);
    refreshButton_->setBordered(false);
    refreshButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    refreshButton_->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyDown);
    // Here the left margin gives way instead, so the button stays at the right edge.
    refreshButton_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMinYMargin);
    connect(refreshButton_, &vb::cells::Button::clicked, this, [this] { refreshClick(); });
    loadingView_ = new QxSoftwareSpinner(QRectF(w - 62, h - 30, 20, 20), view_);
    loadingView_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMinYMargin);
    loadingView_->setHidden(true);

    // Only prepared here; didFailLoad puts the panel on the page when it is needed.
    failurePanel_.make(QSizeF(w, h - kBarHeight), Qt::white);
    failurePanel_.title->cell()->setFont(vb::ui::look::boldFont(16));
    failurePanel_.description->cell()->setFont(vb::ui::look::font(13));
    failurePanel_.description->setTextColor(QColor(110, 110, 110));
    for (QxStaticTextField* field : {failurePanel_.title, failurePanel_.description})
        field->cell()->setAlignment(vb::ui::AttributedString::Center);
    awakeFromNib();
    return view_;
}

void QxRecommendViewController::awakeFromNib() {
    // The pane shows no context menu and takes no drops of its own.
    failurePanel_.title->setStringValue(QXLOCALESTRING(QStringLiteral("webLoadFaildTitle")));
    failurePanel_.description->setStringValue(QXLOCALESTRING(QStringLiteral("webLoadFaildDescription")));
    // There is no history yet; stopAnimation sets both buttons from the pane after each load.
    backButton_->setEnabled(false);
    forwardButton_->setEnabled(false);
    refreshImage_ = QStringLiteral("webRefresh");
    refreshButton_->setImage(qxsoftware::bundleImage(refreshImage_));
    // Set before homeClick below, or the reports of the first load could be missed.
    web_.setHandlers({.started = [this] { didStartLoad(); },
                      // Each address the page goes to counts its banners once.
                      .urlChanged = [this](const QUrl& url) { pageStatistics(url); },
                      .finished = [this] { didFinishLoad(); },
                      .failed = [this] { didFailLoad(); },
                      .newWindow = [this](const QUrl& url) { decideNewWindow(url); }});
    homeClick();
}

void QxRecommendViewController::homeClick() {
    // The cast keeps all 32 bits, so the number can be negative: 4294967295 becomes -1.
    const QUrl home = homeAddress(homeUrlString_, qxsoftware::usage().machineSerialNumber(),
                                  qint32(QRandomGenerator::global()->generate()));
    // With no address no load starts, so neither the loading mark nor the failure panel appears
    // and the page stays as it was.
    if (home.isEmpty()) {
        vb::logAt(vb::LogLevel::Info, "software", "no recommendation address; nothing is loaded");
        return;
    }
    web_.pane()->load(home);
}

void QxRecommendViewController::backClick() { web_.pane()->back(); }

void QxRecommendViewController::forwardClick() { web_.pane()->forward(); }

void QxRecommendViewController::refreshClick() {
    // One button serves both purposes, so the pane's own state decides between stop and reload,
    // not the image on the button.
    if (web_.pane()->isLoading()) {
        // Without reports while stopping, so that the stop reports no failure.
        web_.stopQuietly();
        // The quiet stop brings no finish or failure report, so without this call the mark would
        // keep turning and the home button would stay disabled.
        stopAnimation();
        return;
    }
    web_.pane()->reload();
}

void QxRecommendViewController::startAnimation() {
    // The refresh button stays enabled, because it is the way to stop the load.
    for (auto* b : {homeButton_, backButton_, forwardButton_}) b->setEnabled(false);
    refreshImage_ = QStringLiteral("webStop");
    refreshButton_->setImage(qxsoftware::bundleImage(refreshImage_));
    loadingView_->setHidden(false);
    loadingView_->startAnimation();
}

void QxRecommendViewController::stopAnimation() {
    loadingView_->stopAnimation();
    loadingView_->setHidden(true);
    homeButton_->setEnabled(true);
    refreshImage_ = QStringLiteral("webRefresh");
    refreshButton_->setImage(qxsoftware::bundleImage(refreshImage_));
    // Asked only now, since the load that just ended may have changed the history.
    backButton_->setEnabled(web_.pane()->canGoBack());
    forwardButton_->setEnabled(web_.pane()->canGoForward());
}

// Used both for addresses the pane goes to and for links that ask for a new window. An address
// without identifiers sends nothing.
void QxRecommendViewController::pageStatistics(const QUrl& url) {
    for (const QString& id : bannerIds(url)) qxsoftware::usage().sendBannerAdClick(id);
}

vb::ui::View* QxRecommendViewController::webHostView() const { return webHost_; }

// The panel exists from view() on, so its place in the page, not its existence, tells whether it
// is showing.
bool QxRecommendViewController::isShowingFailure() const {
    return failurePanel_.view && view_ && failurePanel_.view->superview() == view_.data();
}

// Compares the path alone, because the query carries a new random number at each home load and
// whole addresses would not match. Local files are ruled out even when their path is the same.
bool QxRecommendViewController::isHomePath(const QUrl& url) const {
    return !url.isLocalFile() && url.path() == QUrl(homeUrlString_).path();
}

void QxRecommendViewController::didStartLoad() {
    startAnimation();
    // Undoes what didFailLoad did, so a retry shows the pane again as soon as it starts.
    webHost_->setHidden(false);
    if (failurePanel_.view && failurePanel_.view->superview()) failurePanel_.view->removeFromSuperview();
}

void QxRecommendViewController::didFinishLoad() {
    stopAnimation();
    // The order of the tests matters: the flag is set only for the home page, so another page that
    // finishes first does not use up the one copy of this run. It is set before the outcome is
    // known, so a failed save is not tried again in the same run.
    if (!isHomePath(web_.mainFrameUrl()) || storedThisRun.exchange(true)) return;
    // The callback holds its own copy of the key and not this object, so it does not depend on the
    // page still existing when the copy is ready.
    const QString key = homeUrlString_;
    web_.pane()->saveOfflineCopy([key](const vb::Result<QByteArray>& copy) {
        if (!copy) {
            vb::logAt(vb::LogLevel::Info, "software", "no offline copy of the recommendations: %s",
                      qPrintable(copy.error().text()));
            return;
        }
        // Without the copy the page shows its failure panel offline (the failure is logged there).
        static_cast<void>(QxWebDataCache().storeData(*copy, key));
    });
}

void QxRecommendViewController::didFailLoad() {
    stopAnimation();
    // Only the home page has a stored copy; a failure on another page goes straight to the panel.
    if (isHomePath(web_.mainFrameUrl())) {
        const std::optional<QByteArray> data = QxWebDataCache().dataFromKey(homeUrlString_);
        // Stored data that does not form a web archive counts as no copy, and the panel is shown.
        if (data && qxsoftware::formsWebArchive(*data)) {
            web_.loadOfflineCopyLater(*data);
            return;
        }
    }
    if (!view_) return;
    // Hidden rather than removed, so that didStartLoad can bring the pane back.
    webHost_->setHidden(true);
    const QRectF bounds = view_->bounds();
    view_->addSubview(failurePanel_.view);
    // Sized at each failure from the current bounds, as the page may have been resized since the
    // panel was made. The strip stays uncovered, so home and refresh remain within reach.
    failurePanel_.view->setFrame(QRectF(0, 0, bounds.width(), bounds.height() - kBarHeight));
    failurePanel_.view->setHidden(false);
}

void QxRecommendViewController::decideNewWindow(const QUrl& url) {
    if (qxsoftware::isWebAddress(url)) {
        vb::workspace::openUrl(url);
    } else {
        // Only the scheme is logged, not the whole address.
        vb::logAt(vb::LogLevel::Info, "software", "a page asked for a window on a %s address; not opened",
                  qPrintable(url.scheme()));
    }
    // Counted whether or not the address was opened.
    pageStatistics(url);
}
