#pragma once
// QxWebView: the discount page's detail view: an offer's web page in a web
// pane under a bar with a back button ("return") and a loading mark, and a
// failure view in place of the pane when a page cannot be shown.
//
//   auto* web = new QxWebView(frame, page);       // a pane from the factory
//   web->setDelegate(page);
//   web->setState(1);                              // record detail
//   web->loadSoft(offer);                          // its web page
//
// State 0 (browsing): the back button goes back in the page's history and
// shows only when there is somewhere to go back to. State 1 (record detail):
// it is shown when a load ends and tells the delegate (backClick).
//
// A load asks with a 15 s time-out; an offer's page is loaded only when its
// address is http or https (another shows the failure view). A link that asks
// for a new window opens nothing here: an http or https address becomes the
// shown offer's download address and goes to the delegate (downClick), any
// other is logged and dropped.
//
// Posted on the default centre, object nil: "QxWebViewHomeClick" when the back
// button is pressed, "QxWebViewLoadEnd" when a load ends. Main thread only.

#include <QPointer>
#include <QUrl>
#include <chrono>
#include <memory>

#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"
#include "VelbrinTarvonZd/QxPage/QxWebPageController.h"
#include "platform/ui/view.h"
#include "platform/web/web_pane.h"

class QxSoftwareSpinner;
class QxStaticTextField;
class QxWebView;
namespace vb::cells {
class Button;
}

class QxWebViewDelegate {
public:
    virtual ~QxWebViewDelegate() = default;
    virtual void backClick(QxWebView* webView) = 0;
    // `soft`'s download address was just set from a page's new-window link.
    virtual void downClick(QxWebView* webView, const QxSoftRef& soft) = 0;
};

inline constexpr const char* QxWebViewHomeClickNotification = "QxWebViewHomeClick";
inline constexpr const char* QxWebViewLoadEndNotification = "QxWebViewLoadEnd";

class QxWebView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kLoadTimeout{15};
    static constexpr double kBarHeight = 30;

    // `pane` nullptr: one from qxsoftware::newWebPane().
    explicit QxWebView(const QRectF& frame = QRectF(0, 0, 760, 416), QWidget* parent = nullptr,
                       std::unique_ptr<vb::web::WebPane> pane = nullptr);
    ~QxWebView() override;
    bool isFlipped() const override { return true; }

    // Loads `url` unless it is the address last loaded; the history starts
    // afresh with it.
    void loadUrl(const QUrl& url);
    // Shows `soft`'s web page (the failure view when its address is no http
    // or https address).
    void loadSoft(const QxSoftRef& soft);
    // Nothing while loading; after a failure the address afresh; else a reload.
    void refresh();
    // The back button's action.
    void homeClick();
    bool backButtonIsHidden() const;

    qint64 state() const { return state_; }
    // State 0 also drops the record shown.
    void setState(qint64 state);
    QUrl url() const { return url_; }
    QxSoftRef soft() const { return soft_; }
    void setSoft(const QxSoftRef& soft) { soft_ = soft; }
    bool isShow() const { return isShow_; }
    void setIsShow(bool show) { isShow_ = show; }
    bool isLoading() const { return isLoading_; }
    bool isLoadFaild() const { return isLoadFaild_; }
    QxWebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxWebViewDelegate* delegate) { delegate_ = delegate; }

    vb::web::WebPane* webView() const { return web_.pane(); }
    vb::cells::Button* homeButton() const { return homeButton_; }
    vb::ui::View* loadingOrWarningView() const { return loadingOrWarningView_; }
    QxSoftwareSpinner* loadingAnimationView() const { return loadingAnimationView_; }
    // Whether the pane (not the failure view) is shown.
    bool isShowingPage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void awakeFromNib();
    void layoutParts();
    void loadAddress(const QUrl& url);
    void showFailure();
    void didStartProvisionalLoad();
    void didFinishLoad();
    void didFailLoad();
    void endOfLoad();
    void decideNewWindow(const QUrl& url);

    QxWebPageController web_;
    QxWebPaneHostView* paneHost_ = nullptr;
    vb::cells::Button* homeButton_ = nullptr;
    vb::ui::View* bar_ = nullptr;
    vb::ui::View* loadingOrWarningView_ = nullptr;
    QxStaticTextField* failTitle_ = nullptr;
    QxStaticTextField* failDescription_ = nullptr;
    QxSoftwareSpinner* loadingAnimationView_ = nullptr;
    qint64 state_ = 0;
    QUrl url_;
    QxSoftRef soft_;
    bool isShow_ = false;
    bool isLoading_ = false;
    bool isLoadFaild_ = false;
    bool clearHistoryAtEnd_ = false;
    QxWebViewDelegate* delegate_ = nullptr;
};
