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
#include <QColor>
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

// The panel a web page lays over its pane, below its bar, when the page did
// not load: a title just above the middle and a description line below it,
// each as wide as the panel less 20 points a side and kept in the middle as
// the panel is sized. The page gives the lines their look and texts, in the
// text field class of its section.
template <class TextField>
struct QxWebFailurePanel {
    QPointer<vb::ui::View> view;
    TextField* title = nullptr;
    TextField* description = nullptr;

    // Makes the panel, without a parent, of `size` on `background`.
    void make(QSizeF size, const QColor& background) {
        view = new vb::ui::View(QRectF(QPointF(0, 0), size), nullptr);
        view->setBackgroundColor(background);
        view->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
        const double middle = size.height() / 2;
        title = new TextField(QRectF(20, middle + 4, size.width() - 40, 24), view);
        description = new TextField(QRectF(20, middle - 24, size.width() - 40, 20), view);
        for (TextField* field : {title, description})
            field->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewMinYMargin | vb::ui::ViewMaxYMargin);
    }
    // The panel is deleted with the page unless a view holds it.
    void dropUnlessHeld() {
        if (view && !view->parent()) delete view.data();
    }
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
