#pragma once
// The logs page of the security section: the scan log (one row per finished
// trojan scan; a click on a scan's result opens a sheet with the files it
// recorded) and the download monitor's log (one row per download examined).
// Two tabs switch between them, a search field narrows the download list by
// file name, a clear button empties the log shown and every column header
// sorts, each click flipping the direction.
//
//   auto* logs = new QxLogsController(&QxSecurityLogsManager::sharedManager());
//   logs->setLogsControllerDelegate(section);
//   logs->addFileMonLogsArray(entries);     // the host passes the facade's lists on
//   logs->reloadDataView();
//   logs->displayView(0);                   // the download log, in front
//
// The page keeps the lists it is given whole; the search only narrows what
// the download list shows, so widening or clearing the search shows the
// entries again at once. Main thread only.

#include <QObject>
#include <QPointer>

#include "QxSecurity/Logs/QxSecurityLogsManager.h"
#include "platform/ui/cells.h"

class QLineEdit;
class QxFlatListModel;
class QxSecuirtyPageView;
class QxTrojanOutlineView;
namespace vb {
class NotificationCenter;
namespace ui {
class Window;
}
}  // namespace vb

class QxLogsControllerDelegate {
public:
    virtual ~QxLogsControllerDelegate() = default;
    // The page has taken its view away; the host shows its own content again.
    virtual void monLogsDisApperaView() = 0;
};

class QxLogsController : public QObject {
    Q_OBJECT
public:
    // logsDisplay
    enum Display { FileMonLogs = 0, ScanLogs = 1, ScanDetail = 2 };
    enum ScanColumn { ScanTimeColumn, ScanTypeColumn, ScanResultColumn };
    enum FileColumn { FileNameColumn, DownLoadToolColumn, DownLoadTimeColumn, FileStateColumn };
    enum DetailColumn { ScanNameColumn, ScanSizeColumn, ScanTrojanColumn, OperResultColumn };

    // facade: the logs' facade that clearing goes to (the shared one when
    // null); center: where "ReloadIntrodutNotify" goes (the default centre
    // when null).
    explicit QxLogsController(QxSecurityLogsManager* facade = nullptr, vb::NotificationCenter* center = nullptr,
                              QObject* parent = nullptr);
    ~QxLogsController() override;

    QxLogsControllerDelegate* logsControllerDelegate() const { return delegate_; }
    void setLogsControllerDelegate(QxLogsControllerDelegate* delegate) { delegate_ = delegate; }

    // The page's view, made on first use (600 x 440 points).
    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // The host's deliveries: each replaces the page's list.
    void addScanLogsArray(const QList<QxScanLogsNodeRef>& nodes);
    void addFileMonLogsArray(const QList<qxsecurity::QxFileMonLogsItemRef>& entries);
    // Shows the list in front, sorted (and the download list filtered).
    void reloadDataView();
    // The list `display` in front with the download tab pressed (the host passes 0).
    void displayView(int display);

    // --- actions ---
    // A tab button.
    void displayLogsChange(QObject* sender);
    void serachFieldAction();
    // Empties the log shown and posts "ReloadIntrodutNotify" with the number
    // of download log entries left.
    void clearLogsAction();
    // Shows the download of the clicked row in the file manager.
    void realInFinder();
    // Opens the sheet of the scan in `row` of the scan list (nothing for a
    // scan without files).
    void showScanDetailLogs(int row);
    void closeScanDetailWnd();
    // Takes the page away and tells the host.
    void closeFileMonLogsView();
    void refreshLogsOper() { reloadDataView(); }
    // A click on a column header of one of the three lists.
    void outlineViewDidClickTableColumn(QxTrojanOutlineView* outline, int column);

    // --- state ---
    int logsDisplay() const { return logsDisplay_; }
    int scanLogsSortEnum() const { return scanKey_; }
    int fileLogsSortEnum() const { return fileKey_; }
    int trojanLogsSortEnum() const { return detailKey_; }
    bool isSortAsc() const { return scanAsc_; }
    bool isFileSortAsc() const { return fileAsc_; }
    bool isTrojanSortAsc() const { return detailAsc_; }
    const QList<QxScanLogsNodeRef>& trojanScanLogs() const { return scanLogs_; }
    // The page's whole download list, and the part of it shown.
    const QList<qxsecurity::QxFileMonLogsItemRef>& fileMonLogsArray() const { return fileLogs_; }
    const QList<qxsecurity::QxFileMonLogsItemRef>& displayedFileMonLogs() const { return shownFileLogs_; }
    QxScanLogsNodeRef detailNode() const { return detailNode_; }

    // --- its parts ---
    vb::cells::Button* showFileMonButton();
    vb::cells::Button* showScanButton();
    QLineEdit* serachField();
    vb::cells::Button* clearLogsButton();
    vb::cells::Button* completeButton();
    vb::ui::View* contentView();
    QxTrojanOutlineView* fileLogsOutlineView();
    QxTrojanOutlineView* scanLogsOutlineView();
    QxTrojanOutlineView* scanDetailOutline();
    vb::ui::Window* detailWind();

private:
    void loadView();
    QxTrojanOutlineView* makeList(QWidget* parent, const QList<QPair<QString, int>>& columns, int iconColumn,
                                  QxFlatListModel** model, std::function<int()> rows,
                                  std::function<QVariant(int, int, int)> cell);
    void sortScanLogs();
    void sortFileLogs();
    void sortDetail();
    void filterFileLogs();
    QVariant scanCell(int row, int column, int role) const;
    QVariant fileCell(int row, int column, int role) const;
    QVariant detailCell(int row, int column, int role) const;

    QxSecurityLogsManager* facade_;
    vb::NotificationCenter* center_;
    QxLogsControllerDelegate* delegate_ = nullptr;

    int logsDisplay_ = ScanLogs;
    int scanKey_ = 0, fileKey_ = 2, detailKey_ = 0;
    bool scanAsc_ = false, fileAsc_ = false, detailAsc_ = false;
    QList<QxScanLogsNodeRef> scanLogs_;
    QList<qxsecurity::QxFileMonLogsItemRef> fileLogs_, shownFileLogs_;
    QxScanLogsNodeRef detailNode_;
    int clickedFileRow_ = -1;

    QPointer<vb::ui::View> view_;
    vb::cells::Button *fileTab_ = nullptr, *scanTab_ = nullptr, *clear_ = nullptr, *complete_ = nullptr;
    QLineEdit* search_ = nullptr;
    vb::ui::View* content_ = nullptr;
    QxTrojanOutlineView *fileList_ = nullptr, *scanList_ = nullptr, *detailList_ = nullptr;
    QxFlatListModel *fileModel_ = nullptr, *scanModel_ = nullptr, *detailModel_ = nullptr;
    QPointer<vb::ui::Window> detailWind_;
};
