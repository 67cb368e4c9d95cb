#pragma once
// The trojan page: a quick scan (the built-in family checks), a full scan (the
// family checks, then every file) or a scan of the files and folders dropped
// on (or chosen through) its drop view, with the progress, the time, the
// number of files and the current path; the hits in a list where each gets its
// action (remove, quarantine, ignore, trust); the clean that carries the
// actions out, optionally shutting the computer down afterwards; the signature
// update; and the quarantine and trust lists laid over the page. It is also
// the trojan participant of the home page's one-click check-up.
//
//   QxTrojanMainController page(defaults);      // the process's engines and broker
//   section->addSubview(page.view());
//   page.fullScanAction(nullptr);
//
// Threads: the scanner reports on its own threads; the page hands the reports
// to the main thread itself, coalesced: at most one progress hand-off is
// pending at a time (it carries the latest value and item and the number of
// files since the last), while hits and the end report go one by one, in
// order, each after the progress sent before it. The removal engine and the
// updater answer on the main queue. Everything else is main-thread work.
//
// The engines (scanner, removal engine, updater) are made on first use unless
// the services stand in for them.

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "QxSecurity/QxTorjan/QxAddTorjanItems.h"
#include "QxSecurity/QxTorjan/QxKillTorjans.h"
#include "QxSecurity/QxTorjan/QxTorjanScan.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanCommonDelegate.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanDragView.h"
#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanResultList.h"

class QLabel;
class QMenu;
class QxFlatListModel;
class QxProgressBar;
class QxTouchImageView;
class QxTrojanOutlineView;
class QxQuarantineFileController;
class QxTrustFileController;
class QxQuarantineFileManager;
class QxTrustFileManager;
class QxSecurityLogsManager;
class QxUserOperManager;
namespace vb {
class NotificationCenter;
class Timer;
class UserDefaults;
struct Notification;
namespace cells {
class Button;
}
}  // namespace vb

// What the page works with; a null or empty member means the process's own.
struct QxTrojanServices {
    QxUserOperManager* broker = nullptr;            // QxUserOperManager::sharedManager()
    vb::NotificationCenter* center = nullptr;       // the default centre
    QxSecurityLogsManager* logs = nullptr;          // QxSecurityLogsManager::sharedManager()
    QxQuarantineFileManager* quarantine = nullptr;  // QxQuarantineFileManager::sharedManager()
    QxTrustFileManager* trust = nullptr;            // QxTrustFileManager::sharedManager()
    // The scanner: a full scan (no paths) or a path scan; a quick scan; the
    // stop request (returns at once). The page's own QxTorjanScan when empty.
    std::function<bool(const std::optional<QStringList>& paths, QxTorjanScanDelegate*)> startScan;
    std::function<bool(QxTorjanScanDelegate*)> startQuickScan;
    std::function<void()> requestStop;
    // The removal engine (the page's own QxKillTorjans when empty).
    std::function<bool(const QList<QxTorjanResultItemsRef>&, QxKillTorjansDelegate*)> killTorjanItem;
    // The signature updater (the page's own QxAddTorjanItems when empty).
    std::function<void(QxAddTorjanDelegate*)> startUpdate;
    // Whether a signature database is active (one in the product folder when empty).
    std::function<bool()> signaturesInstalled;
    // The usage counters ("quickTrojanScan", ...) and usage reports by type.
    std::function<void(const QString& counter)> countUsage;
    std::function<void(qint64 type)> sendExperience;
    // The shortest time between two scan progress hand-offs shown on the main
    // thread (one frame): the reports in between are gathered into the next.
    std::chrono::milliseconds progressInterval{16};
};

class QxTrojanMainController : public QObject,
                               public QxTorjanScanDelegate,
                               public QxKillTorjansDelegate,
                               public QxAddTorjanDelegate,
                               public QxTrojanDragViewDelegate,
                               public QxTrojanCommonDelegate {
    Q_OBJECT
public:
    // Scan types, as the scan log numbers them; NoScan after creation.
    enum ScanType : int32_t { QuickScan = 0, FullScan = 1, PathScan = 2, NoScan = 3 };
    // The result list's columns.
    enum Column { TorjanNameColumn = 0, FileNameColumn = 1, FileSizeColumn = 2, PrcoessColumn = 3 };

    explicit QxTrojanMainController(vb::UserDefaults& defaults, QxTrojanServices services = {},
                                    QObject* parent = nullptr);
    ~QxTrojanMainController() override;

    // The page's view (600 x 440 points), made on first use.
    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // The section's header strip, shown only with the start view.
    void setHeadView(vb::ui::View* headView);

    // --- actions ---
    void quickScanAction(QObject* sender);
    void fullScanAction(QObject* sender);
    // Scans again with the current type (a dropped-path scan: the same paths).
    void scanAction(QObject* sender);
    void stopAction(QObject* sender);
    void backToMainView(QObject* sender);
    // The clean: each hit by its chosen action.
    void killTorjansAction(QObject* sender);
    void checkUpdate(QObject* sender);
    // The start view and a signature update (a scan without signatures offers it).
    void updateSignatures();
    void showTrustListFiles(QObject* sender);
    void showQuarantineFiles(QObject* sender);
    // The clicked row's hit gets the action `tag` (0 remove, 1 quarantine,
    // 2 ignore, 3 trust); nothing without a clicked row.
    void processChangeAction(qint64 tag);
    // Shows the clicked (else the selected) hit in the file manager.
    void realInFinder(QObject* sender);
    // A click on the result list's column header.
    void outlineViewDidClickTableColumn(int column);

    // --- internal operations ---
    void startScan(const std::optional<QStringList>& paths);
    // A stop from the page (null) or the check-up (its notice's object must be the page).
    void stopScan(const vb::Notification* notification);
    void reloadDataView();
    void killTorjans(const QList<QxTorjanResultItemsRef>& hits);
    void updateLastScanInfo();
    void refreshUpdateInfo();
    void updateScanProgress();

    // --- the engines' reports ---
    bool scanTorjanProcess(float progress, const QString& item) override;
    void addTorjanPath(const QxTorjanResultItemsRef& hit) override;
    bool killTorjansProgress(const QxTorjanResultItemsRef& item, float progress, bool isSuccess) override;
    void killTorjansEnd() override;
    void updateTrojanData(bool success, const QDateTime& updateDate) override;
    void fileDragEnd(const QStringList& paths) override;
    void disApperaView() override;

    // --- state ---
    int32_t scanType() const { return scanType_; }
    bool userScan() const { return userScan_; }
    bool userCancel() const { return userCancel_; }
    bool isScanning() const;
    bool isRemoving() const { return removing_; }
    std::uint64_t scanFileCount() const { return scanFileCount_; }
    std::uint64_t updateTimeCount() const { return updateTimeCount_; }
    QString curScanPath() const { return curScanPath_; }
    const QList<QxTorjanResultItemsRef>& resultItemArray() const { return results_.items(); }
    QxTrojanResultList& results() { return results_; }
    // The value a result cell stands for: the detection name, the file name,
    // the size text, the chosen action as a number.
    QVariant objectValue(int row, int column) const;

    // --- views (made with the view) ---
    vb::ui::View* currenSelectedView() const { return current_; }
    vb::ui::View* mainView() const { return mainView_; }
    vb::ui::View* scanView() const { return scanView_; }
    vb::ui::View* scanContentView() const { return scanContentView_; }
    vb::ui::View* scanTrojanView() const { return scanTrojanView_; }
    vb::ui::View* safeView() const { return safeView_; }
    QLabel* safeText() const { return safeText_; }
    vb::cells::Button* safeUpdateButton() const { return safeUpdateButton_; }
    vb::cells::Button* hitsUpdateButton() const { return hitsUpdateButton_; }
    // The last scan ran while no signature database was active.
    bool scannedWithoutSignatures() const { return withoutSignatures_; }
    vb::ui::View* updateInfoView() const { return updateInfoView_; }
    vb::ui::View* updateIndicator() const { return updateIndicator_; }
    bool isUpdateIndicatorAnimating() const;
    QxTrojanDragView* userScanView() const { return userScanView_; }
    QxTouchImageView* dropImageView() const { return dropImageView_; }
    QxTouchImageView* scanDisplayImage() const { return scanDisplayImage_; }
    QxTouchImageView* litteIconImage() const { return litteIconImage_; }
    QxTouchImageView* warningImageView() const { return warningImageView_; }
    // The names of the images the status and warning images show ("" for none).
    QString scanDisplayImageName() const { return scanDisplayImageName_; }
    QString warningImageName() const { return warningImageName_; }
    QLabel* warningText() const { return warningText_; }
    QLabel* warningDetailText() const { return warningDetailText_; }
    QLabel* lastUpdateText() const { return lastUpdateText_; }
    QLabel* currentScanPathText() const { return currentScanPathText_; }
    QLabel* scanTimeText() const { return scanTimeText_; }
    QLabel* scanCountText() const { return scanCountText_; }
    QxProgressBar* scanProgressIndicator() const { return scanProgressIndicator_; }
    vb::cells::Button* quickScanButton() const { return quickButton_; }
    vb::cells::Button* fullScanButton() const { return fullButton_; }
    vb::cells::Button* quarantineButton() const { return quarantineButton_; }
    vb::cells::Button* trustButton() const { return trustButton_; }
    vb::cells::Button* updateButton() const { return updateButton_; }
    vb::cells::Button* backButton() const { return backButton_; }
    vb::cells::Button* cancelButton() const { return cancelButton_; }
    vb::cells::Button* cleanButton() const { return cleanButton_; }
    vb::cells::Button* removeFileButon() const { return removeFileButon_; }
    vb::cells::Button* shutDownButton() const { return shutDownButton_; }
    QxTrojanOutlineView* torjanResultView() const { return torjanResultView_; }
    // The action column's menu (its entries carry the action codes as data).
    QMenu* actionMenu() const { return actionMenu_; }
    QxTrustFileController* trustFileController();
    QxQuarantineFileController* quarantineFileController();

private:
    struct HandOff;
    struct Progress {
        float value = 0;
        QString item;
        std::uint64_t files = 0;
        bool end = false;
    };
    struct PendingProgress;

    void loadView();
    void buildStartView();
    void buildScanView();
    void changeContentView(vb::ui::View* view);
    void changeScanView(vb::ui::View* view);
    void setScaningState();
    void setStartScanState();
    void setScanControllerStat(bool scanning);
    // The headline after a clean: the hits left, or that all were dealt with.
    void showRemainingHits();
    // "<count> trojans found", with the missing signatures said after it.
    QString hitsHeadline(qsizetype hits) const;
    void setKillState();
    void scanTorjanProcessOnMainThread(const Progress& report);
    void deliverProgress(const std::shared_ptr<PendingProgress>& pending);
    void takeProgress(const std::shared_ptr<PendingProgress>& pending);
    void addTorjanPathOnMainThread(const QxTorjanResultItemsRef& hit);
    void scanEnded();
    void killTorjanReloadData(const QxTorjanResultItemsRef& hit);
    void addFileToQuarantine(const QxTorjanResultItemsRef& hit, QList<QxTorjanResultItemsRef>& done);
    void addFileToTrust(const QxTorjanResultItemsRef& hit, QList<QxTorjanResultItemsRef>& done);
    void startCleanTrojan();
    void readlyScanTrojan();
    void startScanTrojan();
    void startTimer();
    void stopTimer();
    void postTrojanScanNotify(bool running);
    void setScanImage(const char* name);
    void showListOver(vb::ui::View* list);
    void showActionMenu(int row);
    QxTorjanScan& scanner();
    QString updateDateText(const QDateTime& date) const;

    vb::UserDefaults& defaults_;
    QxTrojanServices services_;
    QxTrojanResultList results_;
    std::shared_ptr<HandOff> handOff_;
    int32_t scanType_ = NoScan;
    bool userScan_ = false;
    bool userCancel_ = false;
    bool removing_ = false;
    std::uint64_t scanFileCount_ = 0;
    std::uint64_t updateTimeCount_ = 0;
    float removedShare_ = 0;
    QString curScanPath_;
    QStringList droppedPaths_;
    std::shared_ptr<vb::Timer> loopUpdateTime_;
    std::shared_ptr<vb::Timer> spinner_;
    QImage completeButtonImage_;
    QString scanDisplayImageName_, warningImageName_;
    int clickedRow_ = -1;

    QPointer<vb::ui::View> view_;
    QPointer<vb::ui::View> headView_;
    vb::ui::View* current_ = nullptr;
    vb::ui::View* mainView_ = nullptr;
    vb::ui::View* scanView_ = nullptr;
    QxTrojanDragView* userScanView_ = nullptr;
    QxTouchImageView* dropImageView_ = nullptr;
    QxTouchImageView* warningImageView_ = nullptr;
    QLabel* warningText_ = nullptr;
    QLabel* warningDetailText_ = nullptr;
    vb::cells::Button* quickButton_ = nullptr;
    vb::cells::Button* fullButton_ = nullptr;
    vb::cells::Button* quarantineButton_ = nullptr;
    vb::cells::Button* trustButton_ = nullptr;
    vb::ui::View* updateInfoView_ = nullptr;
    QLabel* lastUpdateText_ = nullptr;
    vb::cells::Button* updateButton_ = nullptr;
    vb::ui::View* updateIndicator_ = nullptr;
    QxTouchImageView* scanDisplayImage_ = nullptr;
    QxTouchImageView* litteIconImage_ = nullptr;
    QLabel* currentScanPathText_ = nullptr;
    QLabel* scanTimeText_ = nullptr;
    QLabel* scanCountText_ = nullptr;
    vb::ui::View* scanContentView_ = nullptr;
    vb::ui::View* scanTrojanView_ = nullptr;
    vb::ui::View* safeView_ = nullptr;
    QxTouchImageView* safeImage_ = nullptr;
    QLabel* safeText_ = nullptr;
    vb::cells::Button* safeUpdateButton_ = nullptr;
    vb::cells::Button* hitsUpdateButton_ = nullptr;
    bool withoutSignatures_ = false;
    vb::ui::View* bottomBar_ = nullptr;
    QxProgressBar* scanProgressIndicator_ = nullptr;
    vb::cells::Button* shutDownButton_ = nullptr;
    vb::cells::Button* backButton_ = nullptr;
    vb::cells::Button* cancelButton_ = nullptr;
    vb::cells::Button* cleanButton_ = nullptr;
    vb::cells::Button* removeFileButon_ = nullptr;
    QxTrojanOutlineView* torjanResultView_ = nullptr;
    // Reads this controller's results: it goes with the controller, whether
    // or not its list is on show then.
    QPointer<QxFlatListModel> model_;
    QMenu* actionMenu_ = nullptr;
    std::unique_ptr<QxTrustFileController> trustFileController_;
    std::unique_ptr<QxQuarantineFileController> quarantineFileController_;

    // Last, so that they go first: their runs report to the page until they end.
    std::unique_ptr<QxAddTorjanItems> addTorjanItems_;
    std::unique_ptr<QxKillTorjans> killTorjans_;
    std::unique_ptr<QxTorjanScan> torjanScan_;
};
