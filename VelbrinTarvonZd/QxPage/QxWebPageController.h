#pragma once
// What the pages that show a web page in a pane share: the pane, the pane's
// reports handed to the page's own handlers (held back while the page stops a
// load, so that a stop reports no failure), the main frame's address as last
// asked for or reported, an offline copy loaded in place of a failed page once
// the failure's report is through, and the view that the pane's widget fills.
//
//   QxWebPageController web(std::move(pane));
//   web.setHandlers({.started = ..., .finished = ..., .failed = ..., .newWindow = ...});
//   auto* host = new QxWebPaneHostView(frame, parent, web.pane());
//   web.load(address);
//
// The game page, the recommendation page and the discount page's detail view
// are built on it. Main thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

#include "platform/ui/view.h"
#include "platform/web/web_pane.h"

class QxWebPageController : public QObject {
    Q_OBJECT
public:
    // What the page does on each report of its pane; an empty member: nothing.
    struct Handlers {
        std::function<void()> started;
        // After the main frame's address has been taken.
        std::function<void(const QUrl& url)> urlChanged;
        std::function<void()> finished;
        std::function<void()> failed;
        std::function<void(const QUrl& url)> newWindow;
    };

    explicit QxWebPageController(std::unique_ptr<vb::web::WebPane> pane, QObject* parent = nullptr);
    ~QxWebPageController() override;

    vb::web::WebPane* pane() const { return pane_.get(); }

    // The handlers the reports go to from now on; reports reach them until
    // setListening(false).
    void setHandlers(Handlers handlers);
    void setListening(bool on);
    bool isListening() const { return !connections_.isEmpty(); }

    // Loads `url` as the main frame's address.
    void load(const QUrl& url, const vb::web::LoadOptions& options = {});
    // Stops the load in progress with the reports held back; they reach the
    // handlers again afterwards.
    void stopQuietly();
    // The address the pane shows, else the one last asked for or reported.
    QUrl mainFrameUrl() const;
    // Loads `copy` once the report now running is through (a load from inside
    // a failure's report would give way to the engine's own error page),
    // unless `stillWanted` then answers false.
    void loadOfflineCopyLater(const QByteArray& copy, std::function<bool()> stillWanted = {});

private:
    std::unique_ptr<vb::web::WebPane> pane_;
    Handlers handlers_;
    QList<QMetaObject::Connection> connections_;
    QUrl requested_;
};

// A view that the widget of a web pane fills.
class QxWebPaneHostView : public vb::ui::View {
    Q_OBJECT
public:
    QxWebPaneHostView(const QRectF& frame, QWidget* parent, vb::web::WebPane* pane);
    bool isFlipped() const override { return true; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> page_;
};
