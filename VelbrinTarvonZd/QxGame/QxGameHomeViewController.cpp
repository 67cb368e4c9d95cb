/*
 * Shows the game home page in a web pane under a bar with a combined refresh and stop button and a
 * spinner. The first call of view() builds the controls, connects the pane's reports and starts
 * loading. A finished home page is saved as an offline copy under its path; when a later load of
 * it fails, that copy is shown, and the failure panel appears if there is none to use.
 * offlineAddress_ ties these steps together: while it is set, the offline copy stands in for that
 * address.
 */
#include "VelbrinTarvonZd/QxGame/QxGameHomeViewController.h"

#include "External/QxHeaderView/QxHeaderParts.h"
#include "outside/QxGame/QxGameManager.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "platform/bundles/resources.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/cells.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"
#include "platform/web/web_engine_pane.h"
#include "platform/workspace/workspace.h"

namespace {

const QString kShowLoginWindow = QStringLiteral("kVelbrinShowLoginWindowNotification");
// These keys are used for both writing and reading the record, so renaming one makes records
// already stored unreadable.
const QString kRecordAddress = QStringLiteral("address");
const QString kRecordCopy = QStringLiteral("archive");

QxGameHomeViewController::PaneFactory& paneFactory() {
    // Made on first use and shared by all controllers. A factory set later affects only panes made
    // after that.
    static QxGameHomeViewController::PaneFactory factory;
    return factory;
}

std::unique_ptr<vb::web::WebPane> newPane() {
    if (paneFactory()) return paneFactory()();
    return vb::web::createWebPane();
}

QImage image(const QString& name) { return vb::ui::imageNamed(vb::mainBundleIdentifier(), name, 2.0); }

}  // namespace

// A null pane or cache is replaced by a default one. No view exists and nothing loads until view()
// is called.
QxGameHomeViewController::QxGameHomeViewController(std::unique_ptr<vb::web::WebPane> pane,
                                                   std::unique_ptr<QxWebDataCache> cache)
    : web_(pane ? std::move(pane) : newPane()), cache_(cache ? std::move(cache) : std::make_unique<QxWebDataCache>()) {}

QxGameHomeViewController::~QxGameHomeViewController() {
    // The observer and the pane's handlers capture this, so both are silenced before anything they
    // use is taken apart.
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    web_.setListening(false);
    // The failure panel lies in the view only while it is shown.
    failurePanel_.dropUnlessHeld();
    // The view was made without a parent, so it is deleted here. If it was never loaded the
    // pointer is null, which delete accepts.
    delete view_.data();
}

void QxGameHomeViewController::setPaneFactory(PaneFactory factory) { paneFactory() = std::move(factory); }

vb::ui::View* QxGameHomeViewController::view() {
    if (!view_) loadView();
    return view_;
}

void QxGameHomeViewController::loadView() {
    // Keeps a direct second call from building the controls and registering the observer again.
    if (view_) return;
    // Only a starting size; the masks below adapt the parts. Here y counts from the bottom, so the
    // web pane starts at 0 and the bar lies above it.
    const QRectF frame(0, 0, 600, 440);
    const double w = frame.width(), h = frame.height();
    view_ = new vb::ui::View(frame, nullptr);
    view_->setBackgroundColor(vb::ui::look::color(vb::ui::look::ContentBackground));

    webHost_ = new QxWebPaneHostView(QRectF(0, 0, w, h - kBarHeight), view_, web_.pane());
    webHost_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);

    auto* bar = new vb::ui::View(QRectF(0, h - kBarHeight, w, kBarHeight), view_);
    bar->setBackgroundColor(vb::ui::look::color(vb::ui::look::WindowBackground));
    // The flexible margin below keeps the bar at the top edge when the view grows taller.
    bar->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewMinYMargin);

    // Added to the view after the bar, so that it lies over it. It ends 10 units from the right
    // edge, and its middle is at h - 20.
    refreshButton_ = new vb::cells::Button(QRectF(w - 34, h - 32, 24, 24), view_);
    refreshButton_->setBordered(false);
    refreshButton_->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    refreshButton_->setImageScaling(vb::cells::ButtonCell::ScaleProportionallyDown);
    refreshButton_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMinYMargin);
    connect(refreshButton_, &vb::cells::Button::clicked, this, [this] { refreshClick(); });

    // Ends at w - 42, 8 units left of the button, and shares its middle: h - 28 + 8 = h - 20.
    loadingView_ = new QxHeaderSpinner(QRectF(w - 58, h - 28, 16, 16), view_);
    loadingView_->setAutoresizingMask(vb::ui::ViewMinXMargin | vb::ui::ViewMinYMargin);

    // The failure panel: over the page, below the bar.
    failurePanel_.make(QSizeF(w, h - kBarHeight), vb::ui::look::color(vb::ui::look::ContentBackground));
    failurePanel_.title->setFont(vb::ui::look::boldFont(16));
    failurePanel_.description->setFont(vb::ui::look::font(13));
    failurePanel_.description->setTextColor(vb::ui::look::color(vb::ui::look::SecondaryText));
    for (QxHeaderTextField* field : {failurePanel_.title, failurePanel_.description}) {
        field->setAlignment(vb::ui::AttributedString::Center);
        field->setTruncatesLastVisibleLine(true);
    }
    failurePanel_.view->setHidden(true);

    // Comes last, because it fills in the panel's texts and starts a load whose reports use the
    // controls above.
    awakeFromNib();
}

void QxGameHomeViewController::awakeFromNib() {
    // The pane itself shows no menu and takes no drops.
    failurePanel_.title->setStringValue(QXLOCALESTRING(QStringLiteral("webLoadFaildTitle")));
    failurePanel_.description->setStringValue(QXLOCALESTRING(QStringLiteral("webLoadFaildDescription")));
    // Sets the idle look: the refresh picture and a hidden spinner.
    stopAnimation();
    // The handlers have to be in place before loadHomePage(), or the first load's reports would be
    // missed.
    web_.setHandlers({.started = [this] { didStartLoad(); },
                      .urlChanged =
                          [this](const QUrl& url) {
                              // A page reached from the offline copy is a page of its own.
                              if (!url.isLocalFile()) offlineAddress_.reset();
                          },
                      .finished = [this] { didFinishLoad(); },
                      .failed = [this] { didFailLoad(); },
                      .newWindow = [this](const QUrl& url) { decideNewWindow(url); }});
    loadHomePage();
    // When the game manager reports a change, the home page is loaded anew, with its address asked
    // for again. The destructor removes this observer.
    vb::NotificationCenter::defaultCenter().addObserver(this, QxGameManagerChangedNotification, nullptr,
                                                        [this](const vb::Notification&) { loadHomePage(); });
}

void QxGameHomeViewController::loadHomePage() {
    // The old load is ended quietly first, so that its failure is not taken for one of the new
    // load.
    if (web_.pane()->isLoading()) stopClick();
    offlineAddress_.reset();
    web_.load(QUrl(QxGameManager::sharedManager()->homeUrl()),
              {.bypassCache = true, .timeout = std::chrono::seconds(30)});
}

void QxGameHomeViewController::stopClick() {
    // Without reports while stopping, so that nothing reports a failure.
    web_.stopQuietly();
    // A quiet stop brings no report that would reset the button and spinner, so it is done here.
    stopAnimation();
}

void QxGameHomeViewController::refreshClick() {
    // The one button does both: during a load it stops, otherwise it reloads.
    if (web_.pane()->isLoading()) {
        stopClick();
    } else if (offlineAddress_) {
        // The offline copy stands for its original address: that is what reloads.
        const QUrl original = *offlineAddress_;
        // original is a copy, so it outlives the reset. The address is cleared first because the
        // pane is about to show the live page again.
        offlineAddress_.reset();
        web_.load(original, {.bypassCache = true, .timeout = std::chrono::seconds(30)});
    } else {
        web_.pane()->reload();
    }
}

void QxGameHomeViewController::startAnimation() {
    // The name is kept even when there is no button yet to show the picture.
    refreshImage_ = QStringLiteral("webStop");
    if (refreshButton_) refreshButton_->setImage(image(refreshImage_));
    if (!loadingView_) return;
    loadingView_->setHidden(false);
    loadingView_->startAnimation();
}

void QxGameHomeViewController::stopAnimation() {
    if (loadingView_) {
        loadingView_->stopAnimation();
        loadingView_->setHidden(true);
    }
    refreshImage_ = QStringLiteral("webRefresh");
    if (refreshButton_) refreshButton_->setImage(image(refreshImage_));
}

bool QxGameHomeViewController::isShowingFailure() const {
    // The panel exists unseen from loadView() on, so its place in the view and its hidden flag
    // both have to be checked.
    return failurePanel_.view && failurePanel_.view->superview() == view_.data() && !failurePanel_.view->isHidden();
}

bool QxGameHomeViewController::isAnimating() const { return loadingView_ && loadingView_->isAnimating(); }

void QxGameHomeViewController::didStartLoad() {
    startAnimation();
    // didFailLoad() may have hidden the pane; a new load brings it back and takes the panel away.
    if (webHost_) webHost_->setHidden(false);
    if (failurePanel_.view && failurePanel_.view->superview()) {
        failurePanel_.view->setHidden(true);
        // Once out of the view, the panel is no longer deleted along with it, which is the case
        // the destructor's dropUnlessHeld() covers.
        failurePanel_.view->removeFromSuperview();
    }
}

void QxGameHomeViewController::didFinishLoad() {
    stopAnimation();
    const QUrl shown = web_.mainFrameUrl();
    const QString homePath = QUrl(QxGameManager::sharedManager()->homeUrl()).path();
    // Only the paths are compared, so "/play?u=1" matches a home path of "/play". A local file is
    // the offline copy itself and must not be saved as a copy of the page.
    if (shown.isLocalFile() || shown.path() != homePath) return;
    // Each load of the home page renews its offline copy.
    QPointer<QxGameHomeViewController> self(this);
    // The copy may arrive after this controller is gone, hence the guarded pointer. Address and
    // path are captured by value, so browsing on meanwhile does not file the copy under another
    // page.
    web_.pane()->saveOfflineCopy([self, shown, homePath](const vb::Result<QByteArray>& copy) {
        if (!self) return;
        // On failure the cache is not touched, so an earlier copy stays usable.
        if (!copy) {
            vb::logAt(vb::LogLevel::Info, "game", "no offline copy of the game page: %s",
                      qPrintable(copy.error().text()));
            return;
        }
        // Without the copy the page shows its failure panel offline (the failure is logged there).
        static_cast<void>(self->cache_->storeData(offlineRecord(shown, *copy), homePath));
    });
}

void QxGameHomeViewController::didFailLoad() {
    stopAnimation();
    const QUrl shown = web_.mainFrameUrl();
    const QString homePath = QUrl(QxGameManager::sharedManager()->homeUrl()).path();
    // Only a failed home page falls back to its copy. A copy that fails to load is a local file
    // and goes on to the panel, which prevents an endless retry.
    if (!shown.isLocalFile() && shown.path() == homePath) {
        if (const std::optional<QByteArray> data = cache_->dataFromKey(homePath)) {
            // A record that cannot be read counts as no copy and leads to the panel below.
            if (auto offline = offlineFromRecord(*data)) {
                offlineAddress_ = offline->first;
                // The condition turns false when offlineAddress_ is cleared in the meantime, as
                // loadHomePage() does when it starts another load.
                web_.loadOfflineCopyLater(offline->second, [this] { return offlineAddress_.has_value(); });
                return;
            }
        }
    }
    if (!view_) return;
    if (webHost_) webHost_->setHidden(true);
    const QRectF bounds = view_->bounds();
    view_->addSubview(failurePanel_.view);
    // Computed afresh, since the view may have been resized while the panel was out of it.
    failurePanel_.view->setFrame(QRectF(0, 0, bounds.width(), bounds.height() - kBarHeight));
    failurePanel_.view->setHidden(false);
}

void QxGameHomeViewController::decideNewWindow(const QUrl& url) {
    // An address without "id=" is taken as a request to log in. The text is looked for anywhere,
    // so "uid=5" counts as having it.
    if (!url.toString().contains(QLatin1String("id="))) {
        vb::NotificationCenter::defaultCenter().postNotificationName(kShowLoginWindow);
        return;
    }
    // Web addresses open outside this pane. Other schemes are not passed on to the system, and
    // only the scheme is logged.
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        vb::workspace::openUrl(url);
        return;
    }
    vb::logAt(vb::LogLevel::Info, "game", "a page asked for a window on a %s address; not opened",
              qPrintable(url.scheme()));
}

QByteArray QxGameHomeViewController::offlineRecord(const QUrl& address, const QByteArray& copy) {
    // The address is written fully encoded, so that the strict parsing in offlineFromRecord()
    // accepts it again.
    return vb::writePlist(vb::Dict{{kRecordAddress, address.toString(QUrl::FullyEncoded)}, {kRecordCopy, copy}},
                          vb::PlistFormat::Binary, vb::kOwnPlistBound);
}

// Undoes offlineRecord() and checks each part, as the data comes from storage. Any mismatch gives
// nullopt.
std::optional<std::pair<QUrl, QByteArray>> QxGameHomeViewController::offlineFromRecord(const QByteArray& data) {
    const vb::PlistResult read = vb::readPlist(data);
    if (!read || !vb::read::isDictionary(read.value)) return std::nullopt;
    const vb::Dict record = read.value.toMap();
    const QVariant address = record.value(kRecordAddress);
    const QVariant copy = record.value(kRecordCopy);
    // The types are checked first because QVariant would convert a number to a string without
    // complaint.
    if (!vb::read::isString(address) || !vb::read::isData(copy)) return std::nullopt;
    const QUrl url(address.toString(), QUrl::StrictMode);
    // A relative address could not be reloaded by refreshClick(), and an empty copy would show
    // nothing.
    if (!url.isValid() || url.isRelative() || copy.toByteArray().isEmpty()) return std::nullopt;
    return std::make_pair(url, copy.toByteArray());
}
