#pragma once
// The game page's inner controller: the game home page in a web pane under a
// bar with a refresh button (a stop button while a page loads) and a loading
// mark, and a failure panel in place of the pane when a page cannot be shown.
//
//   QxGameHomeViewController home;
//   host->addSubview(home.view());          // loads the game home page
//
// The home page's address comes from QxGameManager; its change
// (QxGameManagerChangedNotification) loads the new home page, stopping a load
// in progress. Each successful load of the home page (same path as the home
// address) stores an offline copy of it in the web data cache under that path,
// together with the address it came from; when the home page fails to load,
// that copy is shown in its place, its links resolving against the original
// address, and only when there is none (or it does not read back) the failure
// panel. A stop shows no failure panel.
//
// Pages that ask for a new window open nothing here: an address without
// "id=" asks the account area for its login window
// ("kVelbrinShowLoginWindowNotification", no object); one with it goes to the
// user's browser, for http and https addresses only.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "VelbrinTarvonZd/QxPage/QxWebPageController.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "platform/ui/view.h"
#include "platform/web/web_pane.h"

class QxHeaderSpinner;
class QxHeaderTextField;
namespace vb::cells {
class Button;
}

class QxGameHomeViewController : public QObject {
    Q_OBJECT
public:
    // Height of the bar above the page.
    static constexpr double kBarHeight = 40;

    // `pane` nullptr: one from the pane factory; `cache` nullptr: the default cache.
    explicit QxGameHomeViewController(std::unique_ptr<vb::web::WebPane> pane = nullptr,
                                      std::unique_ptr<QxWebDataCache> cache = nullptr);
    ~QxGameHomeViewController() override;

    // Where the controllers made without a pane get theirs (by default a pane
    // on the browser engine); tests install one that makes fakes.
    using PaneFactory = std::function<std::unique_ptr<vb::web::WebPane>()>;
    static void setPaneFactory(PaneFactory factory);

    // Makes the view and starts loading the home page (once).
    void loadView();
    vb::ui::View* view();

    // The home page, fresh; a load in progress is stopped first.
    void loadHomePage();
    // Stops the load in progress without a failure panel.
    void stopClick();
    // While loading: stop; otherwise the page shown again.
    void refreshClick();
    void startAnimation();
    void stopAnimation();

    vb::web::WebPane* webView() const { return web_.pane(); }
    QxWebDataCache* cache() const { return cache_.get(); }
    vb::cells::Button* refreshButton() const { return refreshButton_; }
    vb::ui::View* loadFaildView() const { return failurePanel_.view; }
    bool isShowingFailure() const;
    bool isAnimating() const;
    // The refresh button's image name ("webRefresh" or "webStop").
    QString refreshImageName() const { return refreshImage_; }
    // The address of the offline copy shown, if one is.
    std::optional<QUrl> offlineAddress() const { return offlineAddress_; }

    // The cache record of an offline copy: the address it was saved from and
    // the copy; and back (nothing when `data` is no such record).
    static QByteArray offlineRecord(const QUrl& address, const QByteArray& copy);
    static std::optional<std::pair<QUrl, QByteArray>> offlineFromRecord(const QByteArray& data);

private:
    void awakeFromNib();
    void didStartLoad();
    void didFinishLoad();
    void didFailLoad();
    void decideNewWindow(const QUrl& url);

    QxWebPageController web_;
    std::unique_ptr<QxWebDataCache> cache_;
    QPointer<vb::ui::View> view_;
    vb::ui::View* webHost_ = nullptr;
    vb::cells::Button* refreshButton_ = nullptr;
    QxHeaderSpinner* loadingView_ = nullptr;
    QxWebFailurePanel<QxHeaderTextField> failurePanel_;
    QString refreshImage_;
    std::optional<QUrl> offlineAddress_;
};
