#pragma once
// QxCleanerResultController: the junk result list, sub-pages 2 to 6 of the
// cleaner section (logs and caches, language folders, universal binaries,
// browser data, application leftovers). One kind at a time is shown as an
// outline of the engine's own result items: the list never copies them, so a
// tick here is the engine's tick and the removal takes what is ticked, and
// the order the user sorts by is the order of the engine's array.
//
//   QxCleanerResultController list(section);          // section: the delegate
//   container->addSubview(list.view());
//   list.showResultView(QxCleanerShowLogsCache, engine.logsCacheRate());
//   list.setCurrentDisplayStat(QxCleanerShowLogsCache, QxCleanerDisplayScanEnd, true);
//
// Rows: top-level items of the kind (groups, browsers, applications), their
// children as filtered by the search text (a browser's data-kind groups and
// their files). The check column ticks an item and everything below it; a
// group's box follows its children (mixed when some are ticked). A search is
// a plain substring of the names, case ignored.
//
// Reloads while a scan of the shown kind runs (one per progress step) are
// coalesced to at most one per 100 ms of the dispatch clock, the last one
// always run; every reload keeps the expanded groups, the selection and the
// row at the top of the list by item identity.

#include <QCollator>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "QxCleaner/QxCleanItem/QxCleanBaseItem.h"
#include "QxUICommon/QxCell/QxQuicklookCell.h"
#include "QxUICommon/QxController/QxKeptItemsView.h"
#include "platform/ui/preview_panel.h"
#include "platform/ui/view.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;
class QxCleanerResultModel;
class QxExcludeManager;

namespace vb {
class Timer;
}
namespace vb::ui {
class Animation;
}

// A file of the list offered to the preview panel (the shared cell's path and
// title).
class QxCleanQuicklookCell : public QxQuicklookCell {
public:
    using QxQuicklookCell::QxQuicklookCell;
};

// The live result array of one kind as the list reads and orders it: the
// engine's own list, reached through its element type.
class QxCleanerResultArray {
public:
    virtual ~QxCleanerResultArray() = default;
    virtual qsizetype count() const = 0;
    virtual QxCleanBaseItemPtr at(qsizetype i) const = 0;
    // Sorts the engine's list in place, stably.
    virtual void sort(const std::function<bool(const QxCleanBaseItem&, const QxCleanBaseItem&)>& less) = 0;
    // Takes the item out of the engine's list; false when it is not there.
    virtual bool remove(const QxCleanBaseItem* item) = 0;
};

template <class Item>
class QxCleanerResultArrayOf : public QxCleanerResultArray {
public:
    explicit QxCleanerResultArrayOf(QList<std::shared_ptr<Item>>& list) : list_(list) {}
    qsizetype count() const override { return list_.size(); }
    QxCleanBaseItemPtr at(qsizetype i) const override { return list_.at(i); }
    void sort(const std::function<bool(const QxCleanBaseItem&, const QxCleanBaseItem&)>& less) override {
        std::stable_sort(
            list_.begin(), list_.end(),
            [&less](const std::shared_ptr<Item>& a, const std::shared_ptr<Item>& b) { return less(*a, *b); });
    }
    bool remove(const QxCleanBaseItem* item) override {
        for (qsizetype i = 0; i < list_.size(); ++i)
            if (list_.at(i).get() == item) {
                list_.removeAt(i);
                return true;
            }
        return false;
    }

private:
    QList<std::shared_ptr<Item>>& list_;
};

// What the list asks of the cleaner section.
class QxCleanerResultControllerDelegate {
public:
    virtual ~QxCleanerResultControllerDelegate() = default;
    // scanResultData:searchStr: the engine's live array of the tab's kind (the
    // language kind in the list's grouping), every top-level item given the
    // search text first; null for other tabs.
    virtual std::shared_ptr<QxCleanerResultArray> scanResultData(int tab, const QString& searchStr) = 0;
    // The scan delegate's requests, always for one kind (single).
    virtual void startScanByType(int kinds, bool single) = 0;
    virtual void stopScanByType(int kinds, bool single) = 0;
    virtual void removeResultByType(int kinds, bool single) = 0;
    // Language folders the user excluded: taken out of both groupings (empty
    // groups go), so neither shows nor removes them.
    virtual void dropLanguageFolders(const QStringList& paths) = 0;
};

class QxCleanerResultController : public QObject, private vb::ui::PreviewPanelDataSource {
    Q_OBJECT
public:
    enum Column { TitleColumn = 0, CountColumn = 1, SizeColumn = 2, CheckColumn = 3 };

    // What a top-level row is sorted by, taken on the main thread (a group's
    // count is of its filtered list) so that rows can be ordered anywhere.
    struct RowKey {
        QString name;
        std::uint64_t size = 0;
        bool group = false;
        qsizetype count = 0;  // the group's shown children
    };
    static RowKey rowKey(const QxCleanBaseItem& item);
    // The ascending order of two rows by a column (name, count or size): -1, 0
    // or 1. The list turns it around for its descending order. Names compare
    // as QString::localeAwareCompare does; a thread that Qt did not start
    // passes a collator of its own (Qt's default one is kept per thread and
    // never freed for such a thread).
    static int compareRows(const RowKey& a, const RowKey& b, int column, const QCollator* collator = nullptr);

    explicit QxCleanerResultController(QxCleanerResultControllerDelegate* delegate, QObject* parent = nullptr);
    ~QxCleanerResultController() override;

    // The page's view, made on first use (owned by the controller).
    vb::ui::View* view();

    // The exclude list rows go to (the process's own by default).
    void setExcludeManager(QxExcludeManager* manager) { exclude_ = manager; }

    // --- calls from the section ---
    void showResultView(int tab, float progress);
    void setCurrentDisplayStat(int tab, int stat, bool needRefresh);
    void setAllSubItemDisplayStat(int stat, bool needRefresh);
    void refreshDisplayStat();
    void setHomeScanStat(bool homeScanEnded);
    void refreshProgress(float value);
    void reloadDataView();
    // The items the last removal kept, each with why, in a panel under the
    // list until the next scan or removal; none hides it.
    void showKeptItems(const QList<QxKeptItem>& items);
    int getSingleScan() const;
    int languageDisplay() const { return languageDisplay_; }

    // --- the user's actions (wired to the page's controls) ---
    void startScanAction();
    void removeAction();
    void quickLook();
    void realInFinder();
    void openAction();
    void addToExcludeAction();
    void languageDisplayAction(int display);  // 0 by language, 1 by application
    void searchAction();
    void uncheckAll();
    // A click on the check box of a row.
    void outlineViewButtonAction(const QModelIndex& index);
    void outlineViewDidClickTableColumn(int column);

    // --- what the page shows (tests, pictures) ---
    int cleanTabView() const { return cleanTabView_; }
    int displayStat(int tab) const;
    bool isSortAsc() const { return isSortAsc_; }
    int currentOrderColumn() const { return orderColumn_; }
    QTreeView* outlineView() const { return outline_; }
    QxCleanerResultModel* model() const { return model_; }
    QCheckBox* checkAllBox() const { return checkAll_; }
    QPushButton* scanToggle() const { return scanToggle_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* languageButton(int display) const { return display == 0 ? byLanguage_ : byApp_; }
    QLineEdit* searchField() const { return search_; }
    QProgressBar* progressBar() const { return progress_; }
    vb::ui::View* waitingView() const { return waiting_; }
    bool waitingShown() const { return waitingShown_; }
    QxKeptItemsView* keptItemsView() const { return kept_; }
    bool isSliding() const;
    const QList<QxCleanQuicklookCell>& quicklookArray() const { return quicklookArray_; }
    // The row the row actions act on (set by a right click; tests set it).
    void setClickedRow(const QModelIndex& index) { clicked_ = index; }
    // Reloads done so far (each a model reset).
    int reloadCount() const { return reloads_; }

private:
    void buildView();
    void layoutView();
    QRect listFrame() const;
    void orderOutlineViewItem();
    void reloadKeepingPlace();
    void reloadCheckButtonState();
    void showWaiting(bool animated);
    void hideWaiting(bool animated);
    void slide(const QRectF& to, bool animated);
    void setButtonsEnabled(bool enabled);
    void setScanToggle(bool on);
    int& statOfTab(int tab);
    QString clickedPath(const QModelIndex& index) const;
    QModelIndex actionRow() const;
    void showRowMenu(const QPoint& at);
    QxExcludeManager& excludeManager();

    // PreviewPanelDataSource
    int numberOfPreviewItemsInPreviewPanel(vb::ui::PreviewPanel* panel) override;
    const vb::ui::PreviewItem* previewItemAtIndex(vb::ui::PreviewPanel* panel, int index) override;

    QxCleanerResultControllerDelegate* delegate_;
    QxExcludeManager* exclude_ = nullptr;
    QPointer<vb::ui::View> view_;
    QTreeView* outline_ = nullptr;
    QxCleanerResultModel* model_ = nullptr;
    QWidget* languageGroup_ = nullptr;
    QPushButton *byLanguage_ = nullptr, *byApp_ = nullptr;
    QCheckBox* checkAll_ = nullptr;
    QPushButton *scanToggle_ = nullptr, *remove_ = nullptr;
    QLineEdit* search_ = nullptr;
    QProgressBar* progress_ = nullptr;
    vb::ui::View* waiting_ = nullptr;
    bool waitingShown_ = false;
    QxKeptItemsView* kept_ = nullptr;
    bool keptShown_ = false;
    std::shared_ptr<vb::ui::Animation> slide_;

    bool isSortAsc_ = false;
    int orderColumn_ = TitleColumn;
    QList<QxCleanQuicklookCell> quicklookArray_;
    int languageDisplay_ = 1;
    int cleanTabView_ = 0;
    int logsCacheStat_ = 0, languageStat_ = 0, binariesStat_ = 0, preferenceStat_ = 0, browserStat_ = 0;
    int ignoredStat_ = 0;
    QPersistentModelIndex clicked_;

    // Coalesced reloads during a scan.
    std::shared_ptr<vb::Timer> pendingReload_;
    qint64 lastReloadMs_ = -1;
    int reloads_ = 0;
};
