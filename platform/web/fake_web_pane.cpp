/*
 * Keeps a history list with a current index and a loading flag, and moves them without any
 * network. Loads, reloads and history steps all pass through begin(), and the load then stays
 * running until finish(), fail() or stop() ends it.
 */
#include "platform/web/fake_web_pane.h"

namespace vb::web {

WebPane::~WebPane() = default;

void FakeWebPane::begin(const QUrl& url) {
    loading_ = true;
    emit loadStarted();
    if (url != url_) {
        url_ = url;
        emit urlChanged(url_);
    }
}

void FakeWebPane::load(const QUrl& url, const LoadOptions& options) {
    loads_.append({url, options});
    // A load after going back drops the forward entries: at A in [A, B, C], loading D leaves [A,
    // D].
    if (index_ + 1 < history_.size()) history_.resize(index_ + 1);
    history_.append(url);
    index_ = history_.size() - 1;
    begin(url);
}

void FakeWebPane::stop() {
    ++stops_;
    loading_ = false;
}

void FakeWebPane::reload() {
    ++reloads_;
    begin(url_);
}

void FakeWebPane::back() {
    if (!canGoBack()) return;
    begin(history_[--index_]);
}

void FakeWebPane::forward() {
    if (!canGoForward()) return;
    begin(history_[++index_]);
}

void FakeWebPane::clearHistory() {
    history_ = url_.isEmpty() ? QList<QUrl>{} : QList<QUrl>{url_};
    index_ = history_.size() - 1;
}

void FakeWebPane::saveOfflineCopy(std::function<void(const vb::Result<QByteArray>&)> done) { done(copy_); }

void FakeWebPane::loadOfflineCopy(const QByteArray& copy) {
    offlineLoaded_.append(copy);
    begin(QUrl(QStringLiteral("file:///offline-copy.mhtml")));
}

void FakeWebPane::redirectTo(const QUrl& url) {
    // The redirect replaces its entry, so back() skips the redirecting address.
    if (index_ >= 0) history_[index_] = url;
    url_ = url;
    emit urlChanged(url_);
}

void FakeWebPane::finish() {
    if (!loading_) return;
    // Cleared before the signal, so a slot may start another load.
    loading_ = false;
    emit loadFinished();
}

void FakeWebPane::fail(const QString& reason) {
    if (!loading_) return;
    loading_ = false;
    emit loadFailed(reason);
}

}  // namespace vb::web
