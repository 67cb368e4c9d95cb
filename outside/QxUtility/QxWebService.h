#pragma once
// The web queries of the software centre and the toolbox, on the suite's HTTP
// client.
//
//   auto service = std::make_shared<QxWebService>();
//   service->setUrl(QxGlobalManager::sharedManager()->urlToolBoxList());
//   service->startWithHandler([](QxWebService*, const vb::Error* error, const QByteArray& data) {
//       if (!error) readCatalogue(data);                   // on the main thread
//   });
//
//   QxPostWebService post;                                 // a form POST
//   post.setUrl(url);
//   post.setPostDic({{"bundle", id}, {"score", "8"}});
//   QByteArray answer = post.startSynchronous();           // null on failure
//
// Every start ends exactly once, on the main thread, with the body (never null,
// perhaps empty) or an error (then the data is null). An answer with a status
// other than 2xx is an error of the domain "http" whose code is the status,
// so a server's error page is never taken for an answer. Only https addresses,
// or plain http on a loopback host, are fetched; any other address fails
// without a request (code vb::http::InvalidRequest), and so does an answer
// that a redirect brought from such an address (vb::http::UnsafeRedirect).
// Destroying the service, or `cancel`, ends its request; the handler of a
// destroyed service never runs. Not for use from several threads at once.

#include "qxutility_export.h"

#include "platform/log/result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

namespace vb::http {
struct Request;
struct Response;
class Task;
}  // namespace vb::http

class QXUTILITY_EXPORT QxWebService {
public:
    // The service, the error (null on success) and the body (null on error).
    using Handler = std::function<void(QxWebService* service, const vb::Error* error, const QByteArray& data)>;

    QxWebService();
    virtual ~QxWebService();
    QxWebService(const QxWebService&) = delete;
    QxWebService& operator=(const QxWebService&) = delete;

    void setUrl(const QUrl& url) { url_ = url; }
    void setUrl(const QString& url) { url_ = QUrl(url); }
    QUrl url() const { return url_; }
    // How long the request may go without a sign of life (30 s by default).
    void setTimeoutInterval(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Starts the request; a request still running is cancelled first (its
    // handler then runs with vb::http::Cancelled).
    void startWithHandler(Handler handler);
    // Runs the request and waits for it (the main thread's loop keeps turning):
    // the body, or a null QByteArray with `error` set.
    QByteArray startSynchronous(vb::Error* error = nullptr);
    void cancel();

    // https, or http on "localhost" or a loopback address.
    static bool isAllowedUrl(const QUrl& url);

protected:
    virtual vb::http::Request makeRequest() const;
    // The body or the error of a finished request (shared by the subclasses).
    static vb::Result<QByteArray> checkAnswer(const vb::Result<vb::http::Response>& answer);

    QUrl url_;
    std::chrono::milliseconds timeout_{std::chrono::seconds(30)};

private:
    std::shared_ptr<vb::http::Task> task_;
    std::shared_ptr<bool> alive_;
};

class QXUTILITY_EXPORT QxPostWebService : public QxWebService {
public:
    // The form's fields, sent in the dictionary's (sorted) key order, each value as text.
    void setPostDic(const QVariantMap& fields) { fields_ = fields; }

protected:
    vb::http::Request makeRequest() const override;

private:
    QVariantMap fields_;
};
