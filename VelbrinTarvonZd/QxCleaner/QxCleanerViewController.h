#pragma once
// The cleaner section of the main window: one cleaner sub-page at a time in its
// content area, under a header (icon, title, description) that names it and
// the junk found. It runs the junk scans kind by kind as the one delegate of
// the cleaner engine, removes what the user ticked after a confirmation sheet,
// and is the cleaner's participant in the one-click check-up. Its bookkeeping
// lives in QxCleanerPageBook (no widgets); this class is the book's sink and
// the engine's and core library's delegate, and draws the section.
//
// The main window reaches it through the page table and is told which entry to
// select or mark running through the page's host (QxPageHost), by the tabs
// (QxCleanerTab, the sub-page numbers).
//
// Every sub-page's controller is made with the section: the home page (tab
// 0), the duplicate finder (tab 1), the result list of the junk kinds (tabs 2
// to 6), the junk-scan start page (tab 7) and the big and old file finder
// (tab 8). A show type of no sub-page shows an empty page with its title.

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "QxCleaner/QxCleanerManager.h"
#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxFindFilesViewController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerMainController.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerPageBook.h"
#include "VelbrinTarvonZd/QxCleaner/QxCleanerScanDelegate.h"
#include "VelbrinTarvonZd/QxCleaner/QxClearHomeViewController.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "outside/QxCoreFunction/QxCleanDelegate.h"

class QxEmptyPageView;
class QxDuplicateController;
class QxCleanerResultController;
class QxCleanerExcludeViewController;
class QxExcludeManager;
class QxUserOperManager;
class QxCleanerSectionView;
class QxCleanerRemoveSheet;

namespace vb {
class NotificationCenter;
class UserDefaults;
namespace ui {
class Window;
}
}  // namespace vb

// What the section works with; a null or empty member means the process's own.
struct QxCleanerServices {
    QxCleanerManager* engine = nullptr;        // QxCleanerManager::shareManager()
    QxUserOperManager* broker = nullptr;       // QxUserOperManager::sharedManager()
    vb::NotificationCenter* center = nullptr;  // the default centre (check-up notices, "RefreshLastCleanerInfo")
    QxExcludeManager* exclude = nullptr;       // QxExcludeManager::sharedManager() (the list and its editor)
    // The core library's removal on its own thread (startCleanWithThread).
    std::function<void(const QStringList& paths, const QStringList& cutBinary, QxCleanDelegate*, int mode)> startClean;
    // The usage report of an experience action (sendUserAction).
    std::function<void(int type, qint64 count)> sendExperience;
};

class QxCleanerViewController : public QxPageController,
                                public QxCleanerManagerDelegate,
                                public QxCleanDelegate,
                                public QxCleanerScanDelegate,
                                public QxCleanerMainControllerDelegate,
                                public QxClearHomeViewDelegate,
                                public QxFindFilesViewDelegate,
                                private QxCleanerPageSink {
    Q_OBJECT
public:
    // init:defaultSet: — the first argument is reserved and ignored.
    QxCleanerViewController(const void* reserved, vb::UserDefaults& defaults, QObject* parent = nullptr);
    QxCleanerViewController(vb::UserDefaults& defaults, QxCleanerServices services, QObject* parent = nullptr);
    ~QxCleanerViewController() override;

    void loadView() override;

    void showCleanerMainView();
    void showDuplicateView();
    void showLogsCacheView();
    void showLanguageView();
    void showBrowserView();
    void showBinariesView();
    void showLeftOverView();
    void showQuickCleanerView();
    void showCleanerFileView();

    // The sub-page in front.
    QxCleanerTab currentShowType() const { return shown_; }

    // The sub-pages made with the section.
    QxClearHomeViewController* homeViewController() const { return home_.get(); }
    QxCleanerMainController* cleanerMainController() const { return startPage_.get(); }

    // --- the sub-pages' requests (scan delegate) ---
    void startScanByType(int kinds, bool single) override;
    void stopScanByType(int kinds, bool single) override;
    void removeResultByType(int kinds, bool single) override;
    void showRemoveFilesWnd(std::function<void(bool)> answer) override;
    // The start page's: a result tab (1 to 6) to the front, and a tab's result text.
    void showResultView(int tab) override;
    QString stringWithResult(int tab) override;
    // The big and old file finder's header requests.
    void findFilesViewControllerShowMainHeader() override;
    void findFilesViewControllerShowSizeHeader() override;
    void findFilesViewControllerShowTimeHeader() override;
    QxFindFilesViewController* findFilesController() const { return findFilesController_.get(); }
    // The cleaner home page's requests.
    void quickScan() override;
    void quickCleaner() override;
    void stopQuickCleaner() override;
    int currentScanTypeFlags() override;
    void duplicateDetailAction() override;
    void fileDetailAction() override;
    void quickCleanAction();

    // --- the engine (QxCleanerManagerDelegate) ---
    void refreshDataView(int kind) override;
    bool progressRate(int kind, float rateValue) override;
    void scanEnd(int kind) override;
    // --- the core library (QxCleanDelegate) ---
    bool cleanProgressRate(float increment) override;
    void cleanEnd(const QxCleanReport& report) override;

    // --- what the section shows ---
    QString headerTitle() const { return title_; }
    QString headerDescription() const { return description_; }
    QString headerIconName() const { return iconName_; }
    // The confirmation sheet (null until first shown) and its controls.
    vb::ui::Window* removeFilesSureWnd() const;
    int sheetSelectedTag() const;  // 1 to the Trash, 2 delete; 0 before it is made
    void selectSheetTag(int tag);
    void sureRemove();
    void cancelRemove();

    QxCleanerPageBook& book() { return *book_; }
    // Sub-page 1, the duplicate finder.
    QxDuplicateController* duplicateController() const { return duplicateController_; }
    // The junk result list (sub-pages 2 to 6).
    QxCleanerResultController* resultController() const { return result_; }
    // The exclude-list editor the home page lays over itself (made when first shown).
    QxCleanerExcludeViewController* excludeEditor();

private:
    class Engine;
    class ResultDelegate;
    class ExcludeDelegate;
    void show(QxCleanerTab type, const char* titleKey, const QString& iconName);
    // The view of a built sub-page, null for one still shown as an empty page.
    vb::ui::View* subPageView(QxCleanerTab type);
    void selectTab(int tab);
    void setHeader();

    // QxCleanerPageSink
    void startPageDisplayStat(int stat) override;
    void startPageProgress(float rate) override;
    int startPageScanFlags() override;
    void homeDisplayStat(int stat) override;
    void homeProgress(float rate) override;
    void homeScanEnd(std::uint64_t bytes) override;
    void homeCleanerEnd(std::uint64_t bytes) override;
    void homeCleanResultText(std::uint64_t bytes) override;
    void resultReloadDataView() override;
    void resultDisplayStat(int tab, int stat, bool refresh) override;
    // Draws the icons of the tabs' rows in sight (with `all`, also of the first
    // rows of their groups and the other rows) off the main thread, ahead of
    // the tabs' first show.
    void prepareIcons(const QList<int>& tabs, bool all);
    void resultAllDisplayStat(int stat) override;
    void resultKeptItems(const QList<QxCleanPathResult>& kept) override;
    void resultHomeScanStat(bool homeScan) override;
    int resultSingleScan() override;
    void resultProgress(float rate) override;
    bool resultLanguageByApp() override;
    void cleanProgress(float progress) override;
    void setDescription(const QString& key, std::optional<std::uint64_t> size) override;
    void setAnimationItem(int tab, bool run) override;  // also the finder's
    void startUserOper() override;
    void userOperEnd() override;
    void postProgressInfo(float value) override;
    void scanEndInfo(std::uint64_t bytes) override;
    void cleanEndInfo(std::uint64_t bytes) override;
    void countUsage(const QString& counter) override;
    void sendExperience(int type, std::int64_t count) override;
    void askConfirmation(std::function<void(bool)> answer) override;
    void postRefreshLastCleanerInfo() override;

    vb::UserDefaults& defaults_;
    QxCleanerServices services_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<QxCleanerPageBook> book_;
    std::unique_ptr<QxClearHomeViewController> home_;
    std::unique_ptr<QxCleanerMainController> startPage_;
    QxCleanerTab shown_ = QxCleanerShowMain;
    QString title_, description_, iconName_;
    QList<int> iconTabs_;                    // tabs whose kind's scan ended, their icons not drawn ahead yet
    QPointer<vb::ui::View> sectionView_;     // a QxCleanerSectionView, owned by the page
    QxCleanerRemoveSheet* sheet_ = nullptr;  // owned; made when first shown
    std::function<void(bool)> completionHandler_;
    QxDuplicateController* duplicateController_ = nullptr;  // a child of this page
    std::unique_ptr<QxFindFilesViewController> findFilesController_;
    std::unique_ptr<ResultDelegate> resultDelegate_;
    QxCleanerResultController* result_ = nullptr;  // owned (child)
    std::unique_ptr<ExcludeDelegate> excludeDelegate_;
    std::unique_ptr<QxCleanerExcludeViewController> excludeEditor_;
};
