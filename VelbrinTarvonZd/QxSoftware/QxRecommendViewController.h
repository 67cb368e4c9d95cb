#pragma once
// The recommendation page: the maker's software recommendation web page in a
// web pane under a strip with home, back, forward and refresh buttons (refresh
// turns into stop while a page loads) and a loading mark, and a failure panel
// in place of the pane when a page cannot be shown.
//
//   QxRecommendViewController page;               // a pane from the factory
//   container->addSubview(page.view());           // loads the home page
//
// The home address is the service's "urlSoftwareHome" with the machine's
// serial number (percent-encoded; empty when unknown) and a fresh random
// number. The first time in a run that the home page has loaded, an offline
// copy of it is kept in the web data cache under the home address; a later
// failure to load the home page (in this or a later run) shows that copy, and
// only when there is none the failure panel. Every address the page goes to
// that carries "id=<value>" query items counts one banner click per item. A
// link that asks for a new window opens in the user's browser (http and https
// only); the page itself stays. Main thread only.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "VelbrinTarvonZd/QxPage/QxWebPageController.h"
#include "platform/ui/view.h"
#include "platform/web/web_pane.h"

class QxSoftwareSpinner;
class QxStaticTextField;
namespace vb::cells {
class Button;
}

class QxRecommendViewController : public QObject {
    Q_OBJECT
public:
    // The strip of buttons along the top.
    static constexpr double kBarHeight = 40;

    // `pane` nullptr: one from qxsoftware::newWebPane().
    explicit QxRecommendViewController(std::unique_ptr<vb::web::WebPane> pane = nullptr, QObject* parent = nullptr);
    ~QxRecommendViewController() override;

    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // The home address for a serial number (null: unknown) and a random number.
    static QUrl homeAddress(const QString& homeUrlString, const QString& serialNumber, qint32 random);
    // The banner identifiers an address counts: the values of its "id=<value>" items.
    static QStringList bannerIds(const QUrl& url);
    // A new run as far as the offline copy goes (tests): the next home page
    // that loads is kept again.
    static void forgetStoredCopyOfThisRun();

    void homeClick();
    void backClick();
    void forwardClick();
    void refreshClick();
    void startAnimation();
    void stopAnimation();
    void pageStatistics(const QUrl& url);

    QString homeUrlString() const { return homeUrlString_; }
    vb::web::WebPane* webView() const { return web_.pane(); }
    vb::ui::View* webHostView() const;
    vb::cells::Button* homeButton() const { return homeButton_; }
    vb::cells::Button* backButton() const { return backButton_; }
    vb::cells::Button* forwardButton() const { return forwardButton_; }
    vb::cells::Button* refreshButton() const { return refreshButton_; }
    QxSoftwareSpinner* loadingView() const { return loadingView_; }
    vb::ui::View* loadFaildView() const { return failurePanel_.view; }
    bool isShowingFailure() const;
    // The refresh button's image name ("webRefresh" or "webStop").
    QString refreshImageName() const { return refreshImage_; }

private:
    void awakeFromNib();
    void didStartLoad();
    void didFinishLoad();
    void didFailLoad();
    void decideNewWindow(const QUrl& url);
    bool isHomePath(const QUrl& url) const;

    QxWebPageController web_;
    QString homeUrlString_;
    QPointer<vb::ui::View> view_;
    QxWebPaneHostView* webHost_ = nullptr;
    vb::cells::Button* homeButton_ = nullptr;
    vb::cells::Button* backButton_ = nullptr;
    vb::cells::Button* forwardButton_ = nullptr;
    vb::cells::Button* refreshButton_ = nullptr;
    QxSoftwareSpinner* loadingView_ = nullptr;
    QxWebFailurePanel<QxStaticTextField> failurePanel_;
    QString refreshImage_;
};
