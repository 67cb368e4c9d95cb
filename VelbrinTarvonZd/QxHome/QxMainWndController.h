#pragma once
// QxMainWndController: the main window. A window with a tall custom title bar
// (the header bar in its middle, the account area at its right), the sidebar
// tree on the left with the introduction panel under it, the page's title
// text, and one content area that shows one page at a time.
//
// It creates every page controller at start and shows pages by a page number
// (1 to 25, private to it):
//    1 statistics   2-8 cleaner (home, duplicates, logs and caches, languages,
//    browsers, binaries, leftovers)   9 system profile   10-13 software (home,
//    updates, uninstall, discounts)   14-16 security (home, trojans, firewall)
//   17 toolbox   18 home   19 quick clean   20 file finder   21-24 optimizer
//   (main, default applications, launch items, options)   25 game
// Other parts switch pages through the page switches (changeToStat and the
// others) and, the cleaner page, through its show types (setCurrentSelectedItem).
//
//   auto* main = new QxMainWndController(defaults, version);
//   main->awakeFromNib();     // builds the window, selects the home entry
//   main->showWindow();
//   main->changeToSecurityFirewall();
//
// Showing a page puts its title ("Left-1-26" with the title and version) over
// the content area, sends the page its call and counts the visit in the usage
// recorder while the window is visible. Main thread only; the observed
// notifications ("NotificationBadgeInfoCount", "TrojanScanNotify", each with
// its value under "object" of the user information) are handed to the main
// thread when posted elsewhere.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxWeatherHeaderView.h"
#include "TrackOutlineView/QxTrackOutlineView.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerViewController.h"
#include "VelbrinTarvonZd/QxHome/QxIntroductViewController.h"
#include "VelbrinTarvonZd/QxHome/QxTrackItem.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemMainViewController.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace vb {
class UserDefaults;
namespace cells {
class Button;
}
}  // namespace vb

class QxHeaderViewController;
class QxUserActionManager;
class QxNoviceIntroduct;
class QxPageController;
class QxHomeViewController;
class QxSecuityHomeViewController;
class QxSecuityViewController;
class QxSoftwareViewController;
class QxSystemViewController;
class QxStatViewController;
class QxToolBoxViewController;
class QxOptimizerViewController;
class QxGameViewController;
class QxWeatherWindowController;
class QxWeatherMonitorClient;
namespace vb {
class DistantObject;
}

// The content area: shows one document view, sized to its bounds inset by 1.
class QxContentAreaView : public vb::ui::View {
    Q_OBJECT
public:
    using View::View;
    vb::ui::View* documentView() const { return document_; }
    void setDocumentView(vb::ui::View* view);

private:
    QPointer<vb::ui::View> document_;
};

class QxMainWndController : public QObject,
                            public QxTrackOutlineViewDelegate,
                            public QxCleanerShowDelegate,
                            public QxIntroductDelegate {
    Q_OBJECT
public:
    static constexpr const char* kProductName = "Velbrin";
    static constexpr int kHomePage = 18;
    static constexpr int kGamePage = 25;
    static constexpr double kTitleBarHeight = 65;
    static constexpr double kExtraHeight = 43;

    // Notifications observed, and posted.
    static constexpr const char* kNotificationBadgeInfoCount = "NotificationBadgeInfoCount";
    static constexpr const char* kTrojanScanNotify = "TrojanScanNotify";
    static constexpr const char* kOpenPreferenceWnd = "OpenPreferenceWnd";
    static constexpr const char* kOpenAboutWnd = "OpenAboutWnd";

    // defaults: the application's standard user defaults (given to the pages);
    // version: the application's short version; usage, guide, header: the
    // process's shared ones unless given.
    QxMainWndController(vb::UserDefaults& defaults, QString version, QxUserActionManager* usage = nullptr,
                        QxNoviceIntroduct* guide = nullptr, QxHeaderViewController* header = nullptr,
                        QObject* parent = nullptr);
    ~QxMainWndController() override;

    // Builds the window and the pages, selects the home entry.
    void awakeFromNib();
    void initController();
    void initLeftSide();

    // The window to the front as key window.
    void showWindow();
    vb::ui::TitleBarWindow* mainWindow() const { return mainWindow_; }

    // --- pages ---------------------------------------------------------------------------
    QxStatViewController* statViewControl() const { return statControl_.get(); }
    QxCleanerViewController* cleanerControl() const { return cleanerControl_.get(); }
    QxSystemViewController* systemControl() const { return systemControl_.get(); }
    QxSoftwareViewController* softControl() const { return softControl_.get(); }
    QxToolBoxViewController* toolControl() const { return toolControl_.get(); }
    QxHomeViewController* homeControl() const { return homeControl_.get(); }
    QxSecuityHomeViewController* secuityControl() const { return secuityControl_.get(); }
    QxOptimizerViewController* optimizerControl() const { return optimizerControl_.get(); }
    QxGameViewController* gameControl() const { return gameControl_.get(); }
    QxIntroductViewController* introductViewController() const { return introduct_.get(); }
    // The controller of a page number (null for none).
    QxPageController* controllerForPage(int page) const;

    int tarvonDisplayEnum() const { return tarvonDisplayEnum_; }
    void setTarvonDisplayEnum(int page) { tarvonDisplayEnum_ = page; }
    // Shows the current page number.
    void initDisplayFrameView();

    // --- entries -----------------------------------------------------------------------------
    const QList<QxTrackItemRef>& itemArray() const { return itemArray_; }
    // The first top-level entry, or direct sub-entry of one, with the page.
    QxTrackItemRef getItemByEnume(int page) const;
    // Depth-first among the entry's sub-entries.
    static QxTrackItemRef trackItemWithEnum(int page, const QxTrackItemRef& item);
    // A cleaner show type as a page number; other numbers pass unchanged.
    static int currentDisplyEnum(int type);

    // --- the cleaner page's requests ------------------------------------------------------------
    void setCurrentSelectedItem(int type) override;
    void setAnimationItem(int type, bool run) override;

    // --- page switches ----------------------------------------------------------------------------
    void changeToStat();
    void changeToCleaner();
    void changeToSecurity();
    void changeToSecurityTrojan();
    void changeToSecurityFirewall();
    void changeToSystem();
    void changeToSoftware();
    void changeToSoftwareUpdate();
    void changeToSoftwareUninstall();
    void changeToSoftwareDiscount();
    void changeToToolBox();
    void changeToDefaultApp();
    void changeToLaunchItems();
    void changeToParameters();

    // --- the introduction panel's requests --------------------------------------------------------
    void startFullScanTrojan() override;
    void startQuickScan() override;
    void showSecurityLogs() override;
    void setFileMonStat(bool stat) override;

    // --- actions ------------------------------------------------------------------------------
    void showPreferences(QObject* sender);
    void visitHelpWebsite(QObject* sender);
    void sendFeedbackWeb(QObject* sender);
    void vistMainPageAction(QObject* sender);
    void checkNewUpdate(QObject* sender);
    void openAbout(QObject* sender);
    // Sheets hang below the title bar: y becomes the window's height minus the
    // title bar's (window coordinates, y up).
    QRectF windowWillPositionSheet(vb::ui::TitleBarWindow* window, const QRectF& rect) const;

    // --- the monitor's peer ---------------------------------------------------------------------
    // The object the monitor's server keeps and calls (the selectors below).
    std::shared_ptr<vb::DistantObject> peer();
    // Links the peer with the monitor now when it is reachable, else when the
    // background registration ends ("RegisterNetClientDidEnd").
    void linkToMonitor();
    void registerNetClientDidEnd();
    // changeDisplayView:obj: — 0 and 1 the temperatures, 2 the uninstall window
    // for the object, 3 the activity; the window is shown first.
    void changeDisplayView(int type, const QVariant& object);
    // userDefaultDidChange:obj: — only a changed "tempSelectedType" is announced.
    void userDefaultDidChange(const QString& key, const QVariant& value);
    void minApplicationWillTerminate();

    // --- weather ---------------------------------------------------------------------------------
    // The weather client (the shared one unless given before awakeFromNib).
    void setWeatherClient(QxWeatherMonitorClient* client) { weatherClient_ = client; }
    void openWeatherAction(bool showLogo);
    void refreshWeatherState();
    void weatherStartLoad();
    void weatherDidChanged(bool finished);
    void openWindow();
    void weatherWndClosed();
    QxWeatherHeaderView* weatherView() const { return tmpWeather_; }
    QxWeatherWindowController* weatherWindowController() const { return weatherWC_.get(); }

    // --- the account area ---------------------------------------------------------------------
    // What the account area works with (the shared client and defaults
    // unless given before awakeFromNib; the header bar is this window's).
    void setUserSystemServices(QxUserSystemMainViewController::Services services) {
        userSystemServices_ = std::move(services);
    }
    // Places the account area's holder in the title bar and loads the area.
    void displayUserSystemView(vb::ui::TitleBarWindow* window);
    // The holder at the title bar's right end, 10 points in, 5 up; it keeps
    // its distance to the right edge as the window resizes.
    void addUserSystemViewOn(vb::ui::TitleBarWindow* window);
    QxUserSystemMainViewController* userSystemController() const { return userSystemController_.get(); }

    // --- notifications ------------------------------------------------------------------------
    void badgeInfoCountChange(qint64 count);
    void trojanScanOper(bool running);

    // --- sidebar delegate -----------------------------------------------------------------------
    qint64 numberOfTrackOutlineView(const QxTrackEntry& item) override;
    QxTrackEntry trackOutlineViewData(qint64 index, const QxTrackEntry& parent) override;
    QImage trackOutlineViewImage(qint64 index, const QxTrackEntry& parent, bool isHighlighted) override;
    QxTrackTitle trackOutlineViewDisplay(qint64 index, const QxTrackEntry& parent) override;
    bool trackItemRectAtEnd(qint64 index, const QxTrackEntry& parent) override;
    void trackOutlineViewSelected(const QxTrackEntry& item) override;
    void trackOutlineViewSelectedByTouch(const QxTrackEntry& item) override;

    // --- outlets ------------------------------------------------------------------------------
    QxTrackOutlineView* trackOutlineView() const { return trackOutlineView_; }
    QxContentAreaView* frameView() const { return frameView_; }
    QxHeaderTextField* versionTextField() const { return versionTextField_; }
    vb::ui::View* headerView() const { return headerView_; }
    vb::ui::View* introductView() const { return introductView_; }
    vb::ui::View* userSystemView() const { return userSystemView_; }

private:
    void buildWindow();
    void setUpSidebar();
    void observeNotifications();
    QxTrackItemRef makeItem(const char* titleKey, const char* image, int page, QList<QxTrackItemRef> sub = {});
    const QList<QxTrackItemRef>& entriesOf(const QxTrackEntry& parent) const;
    QxTrackItemRef entryAt(qint64 index, const QxTrackEntry& parent) const;
    QxTrackItemRef findForType(int type) const;
    void selectEntry(int page);
    QxSecuityViewController* trojanPage() const;
    QString titleOfPage(int page) const;

    vb::UserDefaults& defaults_;
    QString version_;
    QxUserActionManager* usage_;
    QxNoviceIntroduct* guide_;
    QxHeaderViewController* header_;

    std::unique_ptr<QxCleanerViewController> cleanerControl_;
    std::unique_ptr<QxSystemViewController> systemControl_;
    std::unique_ptr<QxStatViewController> statControl_;
    std::unique_ptr<QxSoftwareViewController> softControl_;
    std::unique_ptr<QxHomeViewController> homeControl_;
    std::unique_ptr<QxSecuityHomeViewController> secuityControl_;
    std::unique_ptr<QxOptimizerViewController> optimizerControl_;
    std::unique_ptr<QxGameViewController> gameControl_;
    std::unique_ptr<QxToolBoxViewController> toolControl_;
    std::unique_ptr<QxIntroductViewController> introduct_;

    QPointer<vb::ui::TitleBarWindow> mainWindow_;
    QPointer<QxTrackOutlineView> trackOutlineView_;
    QPointer<QxContentAreaView> frameView_;
    QPointer<QxHeaderTextField> versionTextField_;
    QPointer<vb::ui::View> headerView_;
    QPointer<vb::ui::View> introductView_;
    QPointer<vb::ui::View> userSystemView_;
    QPointer<vb::cells::Button> vistHomeButton_;

    QxWeatherMonitorClient* weatherClient_ = nullptr;
    std::unique_ptr<QxWeatherWindowController> weatherWC_;
    QPointer<QxWeatherHeaderView> tmpWeather_;
    std::shared_ptr<vb::DistantObject> peer_;
    void observeWeather();
    QxUserSystemMainViewController::Services userSystemServices_;
    std::unique_ptr<QxUserSystemMainViewController> userSystemController_;

    QList<QxTrackItemRef> itemArray_;
    int tarvonDisplayEnum_ = kHomePage;
    bool pageShownBefore_ = false;
    bool guideStarted_ = false;
};
