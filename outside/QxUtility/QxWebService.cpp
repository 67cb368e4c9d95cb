/*
 * Runs one web request at a time per service, either with a handler or by waiting for the result.
 * Both ways test the address first, build the request through the virtual makeRequest and pass the
 * response through checkAnswer, so a subclass changes only what is sent. A shared flag tells late
 * completions whether the service still exists.
 */
#include "outside/QxUtility/QxWebService.h"

#include <QHostAddress>

#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"

namespace {

vb::Error httpError(int code, const QString& message) { return vb::Error{QStringLiteral("http"), code, message}; }

}  // namespace

QxWebService::QxWebService() : alive_(std::make_shared<bool>(true)) {}

// The flag is cleared before cancelling, so a completion set off by the cancel finds it false and
// does not call the handler with a half-destroyed service.
QxWebService::~QxWebService() {
    *alive_ = false;
    if (task_) task_->cancel();
}

bool QxWebService::isAllowedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

vb::http::Request QxWebService::makeRequest() const {
    vb::http::Request request = vb::http::Request::get(url_);
    request.timeout = timeout_;
    // Each redirect is held to the same rule as the first address.
    request.allowRedirect = &QxWebService::isAllowedUrl;
    return request;
}

vb::http::Request QxPostWebService::makeRequest() const {
    QList<QPair<QString, QString>> fields;
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) fields.append({it.key(), it.value().toString()});
    vb::http::Request request = vb::http::Request::postForm(url_, fields);
    request.timeout = timeout_;
    request.allowRedirect = &QxWebService::isAllowedUrl;
    return request;
}

// The final address is tested before the status, so an answer from a refused address reports
// UnsafeRedirect whatever its status was. A 404 from an allowed address becomes an error with code
// 404.
vb::Result<QByteArray> QxWebService::checkAnswer(const vb::Result<vb::http::Response>& answer) {
    if (!answer) return answer.error();
    if (!isAllowedUrl(answer->url))
        return httpError(vb::http::UnsafeRedirect, QStringLiteral("redirected to an address that is not fetched"));
    if (!answer->ok()) return httpError(answer->status, QStringLiteral("the server answered %1").arg(answer->status));
    QByteArray body = answer->body;
    if (body.isNull()) body = QByteArray("");  // an empty answer is still an answer
    return body;
}

void QxWebService::startWithHandler(Handler handler) {
    cancel();
    std::weak_ptr<bool> alive = alive_;
    // Runs the handler on the main thread unless the service is gone.
    auto finish = [this, alive, handler](const vb::Result<QByteArray>& result) {
        const auto token = alive.lock();
        // The token is gone once the service is destroyed, and false while its destructor is still
        // running.
        if (!token || !*token || !handler) return;
        if (result)
            handler(this, nullptr, *result);
        else
            handler(this, &result.error(), QByteArray());
    };
    if (!isAllowedUrl(url_)) {
        const vb::Error error = httpError(vb::http::InvalidRequest, QStringLiteral("not an address that is fetched"));
        // Queued so that a refused address, too, is reported after startWithHandler has returned.
        vb::dispatch::asyncMain([finish, error] { finish(error); });
        return;
    }
    task_ = vb::http::Client::shared().start(
        makeRequest(), [finish](const vb::Result<vb::http::Response>& answer) { finish(checkAnswer(answer)); });
}

// On success the caller's error object is left untouched, so the test for failure is a null
// answer.
QByteArray QxWebService::startSynchronous(vb::Error* error) {
    cancel();
    vb::Result<QByteArray> result =
        isAllowedUrl(url_) ? checkAnswer(vb::http::Client::shared().fetch(makeRequest()))
                           : vb::Result<QByteArray>(
                                 httpError(vb::http::InvalidRequest, QStringLiteral("not an address that is fetched")));
    if (result) return *result;
    if (error) *error = result.error();
    return {};
}

void QxWebService::cancel() {
    if (task_) task_->cancel();
    task_.reset();
}
