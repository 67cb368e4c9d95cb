/*
 * Passes a web pane's signals to a page's handlers through connections that can be dropped and
 * remade as a set. The requested address is recorded on load and on each address report, as a
 * fallback while the pane has none. A host view keeps the pane's widget at its own size.
 */
#include "VelbrinTarvonZd/QxPage/QxWebPageController.h"

#include <QTimer>

QxWebPageController::QxWebPageController(std::unique_ptr<vb::web::WebPane> pane, QObject* parent)
    : QObject(parent), pane_(std::move(pane)) {}

// Members are destroyed in reverse order, handlers_ before pane_, so a signal from the dying pane
// must no longer arrive.
QxWebPageController::~QxWebPageController() { setListening(false); }

void QxWebPageController::setHandlers(Handlers handlers) {
    handlers_ = std::move(handlers);
    setListening(true);
}

void QxWebPageController::setListening(bool on) {
    // Old connections go first, so switching on twice does not deliver each report twice.
    for (const QMetaObject::Connection& c : connections_) disconnect(c);
    connections_.clear();
    if (!on || !pane_) return;
    vb::web::WebPane* pane = pane_.get();
    connections_ << connect(pane, &vb::web::WebPane::loadStarted, this, [this] {
        if (handlers_.started) handlers_.started();
    }) << connect(pane, &vb::web::WebPane::urlChanged, this, [this](const QUrl& url) {
        requested_ = url;
        if (handlers_.urlChanged) handlers_.urlChanged(url);
    }) << connect(pane, &vb::web::WebPane::loadFinished, this, [this] {
        if (handlers_.finished) handlers_.finished();
    }) << connect(pane, &vb::web::WebPane::loadFailed, this, [this](const QString&) {
        if (handlers_.failed) handlers_.failed();
    }) << connect(pane, &vb::web::WebPane::newWindowRequested, this, [this](const QUrl& url) {
        if (handlers_.newWindow) handlers_.newWindow(url);
    });
}

void QxWebPageController::load(const QUrl& url, const vb::web::LoadOptions& options) {
    // Recorded before the load, so a handler called during it already sees the new address.
    requested_ = url;
    pane_->load(url, options);
}

void QxWebPageController::stopQuietly() {
    setListening(false);
    pane_->stop();
    // Listening is on afterwards even if it was off before.
    setListening(true);
}

QUrl QxWebPageController::mainFrameUrl() const {
    const QUrl shown = pane_->url();
    return shown.isEmpty() ? requested_ : shown;
}

void QxWebPageController::loadOfflineCopyLater(const QByteArray& copy, std::function<bool()> stillWanted) {
    // A zero timer fires once control is back in the event loop, and having this as context
    // cancels it if the controller is destroyed first.
    QTimer::singleShot(0, this, [this, copy, stillWanted = std::move(stillWanted)] {
        if (!stillWanted || stillWanted()) pane_->loadOfflineCopy(copy);
    });
}

QxWebPaneHostView::QxWebPaneHostView(const QRectF& frame, QWidget* parent, vb::web::WebPane* pane)
    : View(frame, parent), page_(pane ? pane->widget() : nullptr) {
    if (!page_) return;
    page_->setParent(this);
    page_->setGeometry(rect());
    // setParent hides a widget, so it has to be shown again.
    page_->show();
}

void QxWebPaneHostView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    if (page_) page_->setGeometry(rect());
}
