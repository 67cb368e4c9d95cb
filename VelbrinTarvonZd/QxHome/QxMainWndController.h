#pragma once
// QxMainWndController: the main window. A window with a tall custom title bar
// (the header bar in its middle, the account area at its right), the sidebar
// tree on the left with the introduction panel under it, the page's title
// text, and one content area that shows one page at a time.
//
// It makes every page at start from the page table (qxPageTable(), one row
// per page: its sidebar entries, its controller, its title and usage counter)
// and shows pages by a page number, the number of a sidebar entry (1 to 25):
//    1 statistics   2-8 cleaner (home, duplicates, logs and caches, languages,
//    browsers, binaries, leftovers)   9 system profile   10-13 software (home,
//    updates, uninstall, discounts)   14-16 security (home, trojans, firewall)
//   17 toolbox   18 home   19 quick clean   20 file finder   21-24 optimizer
//   (main, default applications, launch items, options)   25 game
// It sees the pages only as QxPageController and, where it needs a page's own
// call, through the interfaces of VelbrinTarvonZd/QxPage (the trojan page's
// QxTrojanScanPage, the monitor's views QxMonitorViewPage); the pages reach it
// as their QxPageHost. Other parts switch pages through the page switches
// (changeToStat and the others) and, the cleaner page, through its show types
// (setCurrentSelectedItem).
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

#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "External/QxHeaderView/QxHeaderParts.h"
#include "External/QxHeaderView/QxWeatherHeaderView.h"
#include "TrackOutlineView/QxTrackOutlineView.h"
#include "VelbrinTarvonZd/QxHome/QxIntroductViewController.h"
#include "VelbrinTarvonZd/QxHome/QxTrackItem.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxUserSystemMainViewController.h"
#include "VelbrinTarvonZd/QxPage/QxOptimizerHost.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "VelbrinTarvonZd/QxPage/QxPageRow.h"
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
class QxTrojanScanPage;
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
                            public QxPageHost,
                            public QxOptimizerHost,
                            public QxIntroductDelegate {
    Q_OBJECT
public:
    static constexpr const char* kProductName = kQxProductName;
    // The page shown at start; selecting another entry first starts the guide.
    static constexpr int kHomePage = 18;
    static constexpr double kTitleBarHeight = 65;
    static constexpr double kExtraHeight = 43;

    // Notifications posted (the entries' marks follow the notifications their
    // rows name).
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
    // The table the window was made from, and the page of each row (in the
    // table's order; empty until awakeFromNib).
    const std::vector<QxPageRow>& pageRows() const { return rows_; }
    const std::vector<std::unique_ptr<QxPageController>>& pages() const { return pages_; }
    // The page of the given class (null for none).
    template <class Page>
    Page* page() const {
        for (const auto& controller : pages_)
            if (auto* found = qobject_cast<Page*>(controller.get())) return found;
        return nullptr;
    }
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
    void changeToStat() override;
    // The application delegate's reOpenMainWnd: the window to the front.
    void reOpenMainWnd() override { showWindow(); }
    void changeToCleaner() override;
    void changeToSecurity() override;
    void updateTrojanSignatures() override;
    void changeToSecurityTrojan() override;
    void changeToSecurityFirewall() override;
    void changeToSystem();
    void changeToSoftware();
    void changeToSoftwareUpdate() override;
    void changeToSoftwareUninstall() override;
    void changeToSoftwareDiscount() override;
    void changeToToolBox();
    void changeToDefaultApp() override;
    void changeToLaunchItems() override;
    void changeToParameters() override;

    // --- the introduction panel's requests --------------------------------------------------------
    void startFullScanTrojan() override;
    void startQuickScan() override;
    void showSecurityLogs() override;
    void setFileMonStat(bool stat) override;

    // --- menus ----------------------------------------------------------------------------------
    // The application's menus: the menu bar at the top of the title bar (there
    // is no global menu bar on Linux), and the settings button left of the
    // account area, whose menu reaches the same windows. Their items are
    // named (objectName) after the actions they call: "showPreferences",
    // "showSliderWnd", "visitHelpWebsite", "sendFeedbackWeb", "checkNewUpdate",
    // "openAbout" and, in the menu bar, "quit".
    QMenuBar* menuBar() const { return menuBar_; }
    vb::cells::Button* settingButton() const { return settingButton_; }
    QMenu* settingMenu() const { return settingMenu_; }
    // Pops up the sender's menu (a menu that is a direct child of it) with its
    // top-left corner at the sender's lower-left corner, no item preselected.
    void showSettingMenu(QWidget* sender);
    // The help slides: what the application delegate's showSliderWnd does.
    void setShowSliderAction(std::function<void()> action) { showSlider_ = std::move(action); }
    void showSliderWnd(QObject* sender);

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
    // background registration ends ("RegisterNetClientDidEnd"); the delegate
    // asks again when the window is shown at launch completion, after its
    // own registration, which may have found the monitor without a
    // background registration. Once linked, nothing more.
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
    // The weather server refreshes now and on its schedule; asked once the
    // monitor is linked, and again when the weather is switched on.
    void startWeather();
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
    // The sidebar that holds the tree and scrolls it (wheel, Page Up and Down,
    // Home, End) when it is taller than the sidebar.
    vb::ui::View* sidebarView() const { return sidebarView_; }
    vb::ui::View* userSystemView() const { return userSystemView_; }

private:
    void buildWindow();
    void setUpSidebar();
    void observeNotifications();
    // picture: the row's icon, shown in the sidebar for its top entry only.
    QxTrackItemRef makeItem(const QxPageEntry& entry, const char* picture, bool withIcon);
    // The entry of a page number and the index of its row (null for none).
    const QxPageEntry* entryOfPage(int page, size_t* row = nullptr) const;
    bool isPageShown(int page) const;
    // The sidebar entry of a page number, depth-first (null for none).
    QxTrackItemRef itemOfPage(int page) const;
    const QList<QxTrackItemRef>& entriesOf(const QxTrackEntry& parent) const;
    QxTrackItemRef entryAt(qint64 index, const QxTrackEntry& parent) const;
    QxTrackItemRef findForType(int type) const;
    void selectEntry(int page);
    QString titleOfPage(int page) const;

    vb::UserDefaults& defaults_;
    QString version_;
    QxUserActionManager* usage_;
    QxNoviceIntroduct* guide_;
    QxHeaderViewController* header_;

    const std::vector<QxPageRow>& rows_;
    std::vector<std::unique_ptr<QxPageController>> pages_;
    QxTrojanScanPage* trojanPage_ = nullptr;
    std::unique_ptr<QxIntroductViewController> introduct_;

    QPointer<vb::ui::TitleBarWindow> mainWindow_;
    QPointer<QxTrackOutlineView> trackOutlineView_;
    QPointer<QxContentAreaView> frameView_;
    QPointer<QxHeaderTextField> versionTextField_;
    QPointer<vb::ui::View> headerView_;
    QPointer<vb::ui::View> introductView_;
    QPointer<vb::ui::View> sidebarView_;
    QPointer<vb::ui::View> userSystemView_;
    QPointer<vb::cells::Button> vistHomeButton_;
    QPointer<QMenuBar> menuBar_;
    QPointer<vb::cells::Button> settingButton_;
    QPointer<QMenu> settingMenu_;
    std::function<void()> showSlider_;
    void buildMenus();
    // Fills a menu with the items of the given action names, "-" a separator.
    void addMenuItems(QMenu* menu, const QStringList& actions);

    QxWeatherMonitorClient* weatherClient_ = nullptr;
    std::unique_ptr<QxWeatherWindowController> weatherWC_;
    QPointer<QxWeatherHeaderView> tmpWeather_;
    std::shared_ptr<vb::DistantObject> peer_;
    void observeWeather();
    QxUserSystemMainViewController::Services userSystemServices_;
    std::unique_ptr<QxUserSystemMainViewController> userSystemController_;

    QList<QxTrackItemRef> itemArray_;
    int tarvonDisplayEnum_ = kHomePage;
    // The page in the frame view now (-1 before the first).
    int shownPage_ = -1;
    bool pageShownBefore_ = false;
    bool guideStarted_ = false;
    bool linked_ = false;
    bool observingRegistration_ = false;
};
