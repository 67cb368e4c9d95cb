#pragma once
// The web pane: one web page in a view, as the login, user-centre, game,
// recommendation, notice and update pages show them.
//
//   std::unique_ptr<vb::web::WebPane> pane = vb::web::createWebPane(parent);
//   connect(pane.get(), &vb::web::WebPane::urlChanged, this, [](const QUrl& u) { ... });
//   pane->load(url, {.bypassCache = true, .timeout = std::chrono::seconds(20)});
//
// The pane shows no context menu and takes no drops. A link or script that
// asks for a new window opens nothing: the pane reports the address
// (newWindowRequested) and the caller decides. urlChanged reports every change
// of the main frame's address, the final address of a server redirect
// included, before the page has finished loading. A load ends with either
// loadFinished or loadFailed; stop() ends it with neither.
//
// Pages are written against this interface; createWebPane() (web_engine_pane.h,
// target platform_web_engine) gives the one on the browser engine, FakeWebPane
// (fake_web_pane.h) one that tests drive.

#include "platform_web_export.h"

#include "platform/log/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace vb::web {

struct LoadOptions {
    bool bypassCache = false;              // ask every cache on the way for a fresh page
    std::chrono::milliseconds timeout{0};  // a load still running after this fails; 0: no limit
};

class PLATFORM_WEB_EXPORT WebPane : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WebPane() override;

    // The view to place in a window (null for a pane without one).
    virtual QWidget* widget() = 0;

    virtual void load(const QUrl& url, const LoadOptions& options = {}) = 0;
    // Stops the running load without reporting it as failed.
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual bool isLoading() const = 0;
    // The main frame's address.
    virtual QUrl url() const = 0;

    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void clearHistory() = 0;

    // An offline copy of the page shown (one self-contained document), passed
    // to `done` on the pane's thread; loadOfflineCopy() shows such a copy.
    virtual void saveOfflineCopy(std::function<void(const vb::Result<QByteArray>&)> done) = 0;
    virtual void loadOfflineCopy(const QByteArray& copy) = 0;

signals:
    void loadStarted();
    void urlChanged(const QUrl& url);
    void loadFinished();
    void loadFailed(const QString& reason);
    void newWindowRequested(const QUrl& url);
};

}  // namespace vb::web
