#pragma once
// The duplicate finder (sub-page 1 of the cleaner section). The user lists
// folders (dropped on the scan area, picked from the shortcut row or the open
// panel), searches them for files with the same content, watches the
// progress, and then reviews the groups in the result view: a group list with
// the chosen-count pill, the copies of the selected group with check boxes and
// reveal buttons, a preview, a search field and a check-all button. The chosen
// copies are removed by the core library after the section's confirmation
// sheet; a copy leaves its group only when the removal reports it gone.
//
// Two full-size views slide into each other: the scan view (states start,
// searching, found, not found) and the result view.
//
// Everything runs on the main thread; the search reports on the main queue,
// the removal on a thread of its own (handed to the main queue), previews and
// the group list's filtering and sorting on a global queue.

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "QxCleaner/QxCleanItem/QxDuplicateItem.h"
#include "QxCleaner/QxFindFilesHelper.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateView.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxSystemFilePathView.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "outside/QxCoreFunction/QxCleanDelegate.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/pinned_removal.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTreeView;
class QxDuplicateGroupModel;
class QxDuplicateCopyModel;

namespace vb {
class UserDefaults;
namespace cells {
class Button;
}
namespace ui {
class Animation;
class Window;
}  // namespace ui
}  // namespace vb

// What the group order and the filter read of a group, kept per group as
// groups arrive (and again for a group a removal changed), so a reload hands
// a snapshot to its queue without a pass over every group.
struct QxDuplicateGroupKey {
    QString name;
    QString path;
    std::uint64_t total = 0;        // bytes of all copies
    qsizetype count = 0;            // copies
    std::uint64_t reclaimable = 0;  // the group's size: all copies but one
};
// Moved in memory as it stands when the list grows (a hundred thousand keys).
Q_DECLARE_TYPEINFO(QxDuplicateGroupKey, Q_RELOCATABLE_TYPE);

// What the page works with; an empty member means the process's own.
struct QxDuplicateServices {
    // The section's confirmation sheet (showRemoveFilesWnd); the answer is YES
    // after OK.
    std::function<void(std::function<void(bool)>)> showRemoveFilesWnd;
    // The core library's removal by host paths (only the file the search found
    // at each, `found`) on a thread of its own; the delegate is called on that
    // thread.
    std::function<void(const QList<QByteArray>& hostPaths, const QList<vb::removal::Identity>& found,
                       std::shared_ptr<QxCleanDelegate> delegate, int mode)>
        startClean;
    // Whether the file at these host bytes may be removed (its folder is
    // writable); asked once per folder in a removal.
    std::function<bool(const QByteArray& hostPath)> isDeletable;
    // The usage report of a started search.
    std::function<void()> sendUserAction;
    // The search of these folders through the page's own finder, and its stop
    // (both return at once; the finder reports to the page).
    std::function<void(const QStringList& folders)> findStart;
    std::function<void()> findStop;
    // The open panel: answers the chosen folder ("" when cancelled) later.
    std::function<void(vb::ui::Window* window, std::function<void(const QString& path)>)> chooseFolder;
};

class QxDuplicateController : public QxPageController,
                              public QxFindFilesHelperDelegate,
                              public QxSystemFilePathViewDelegate,
                              public QxDuplicateViewDelegate {
    Q_OBJECT
public:
    enum Panel { AddFolderPanel, NotFoundPanel, FoundPanel };
    // Group list columns and copy list columns.
    enum GroupColumn { TitleColumn = 0, SizeColumn = 1, ChoosedColumn = 2 };
    enum CopyColumn { SelectedColumn = 0, PathColumn = 1, RevealColumn = 2 };

    QxDuplicateController(vb::UserDefaults& defaults, QxDuplicateServices services = {}, QObject* parent = nullptr);
    ~QxDuplicateController() override;

    void loadView() override;
    QxFindFilesHelper* findFilesHelper() const { return finder_.get(); }
    // The pictures and fonts of the view are ready: drawn ahead on a thread
    // of the page's own from its making (a view made earlier draws its own).
    bool picturesPrepared() const { return picturesThread_.isFinished(); }

    // --- the search's reports ---
    void findFilesDidStart(QxFindFilesHelper* finder) override;
    void findFilesProgress(QxFindFilesHelper* finder, const QList<QxDuplicateItemPtr>& items, float progress) override;
    using QxFindFilesHelperDelegate::findFilesProgress;
    void findFilesDidEnd(QxFindFilesHelper* finder) override;
    void findFilesDidFail(QxFindFilesHelper* finder) override;

    // --- the scan area and the shortcut picker ---
    bool duplicateViewAllowFilePaths(QxDuplicateView* view, const QStringList& paths) override;
    bool duplicateViewChanged(QxDuplicateView* view) override;
    void getDefaultFilePath(const QString& path) override;
    void addFolderAction() override;

    // --- actions ---
    void duplicateScan();
    void cancelScan();
    void addFilePath();
    void backScanStateAction();
    void showResultAction();
    void backScanViewAction();
    void searchTextAction();
    void totalCheckAction();
    void stateAction();
    void detailOutlineViewSelected(int row);
    void sureAlertWindow();
    void closeAlertWindow();
    void realInFinder(int row);
    void detailOutlineViewDoubleAction(int row, int column);
    void removeResult();
    void groupHeaderClicked(int column);
    void detailHeaderClicked(int column);

    // --- states ---
    void startScanState();
    void scaningState();
    void scanEndState();
    void setCurrentDisplayStat(int stat);
    int currentStat() const { return currentStat_; }
    void refreshProgress(float progress);

    // --- what the page shows (tests, pictures) ---
    vb::ui::View* scanView() const { return scanView_; }
    // The result view and its widgets (made when first asked for).
    vb::ui::View* resultView() { return (result(), resultView_); }
    vb::ui::View* currentView() const { return currentView_; }
    QxDuplicateView* duplicateView() const { return duplicateView_; }
    QxSystemFilePathView* defaultFilePathBoxView() const { return picker_; }
    QString infoText() const;
    Panel shownPanel() const { return panel_; }
    bool helpShown() const;
    vb::cells::Button* scanButton() const { return scanButton_; }
    vb::cells::Button* showResultButton() const { return showResultButton_; }
    vb::cells::Button* newScanButton(int which) const { return which == 1 ? newScanButton1_ : newScanButton2_; }
    QTreeView* duplicateOutlineView() { return result().groupList; }
    QWidget* splitDivider() { return result().divider; }
    QTreeView* detailOutlineView() { return result().copyList; }
    QCheckBox* checkButton() { return result().checkButton; }
    QLineEdit* searchField() { return result().searchField; }
    vb::cells::Button* removeButton() { return result().removeButton; }
    vb::cells::Button* backButton() { return result().backButton; }
    vb::ui::View* waitingView() { return result().waitingView; }
    QProgressBar* progressIndicator() { return result().progress; }
    vb::ui::Window* alertWindow() const { return alert_; }
    bool isAlertShown() const;
    // The preview and the path it was made for.
    QImage previewImage() const { return previewImage_; }
    QString previewPath() const { return previewPath_; }
    bool isPreviewLoading() const { return !threadStop_; }

    const QList<QxDuplicateItemPtr>& duplicateResultArray() const { return resultArray_; }
    const QList<QxDuplicateItemPtr>& duplicateArray() const { return shownArray_; }
    // The group in the selected row (null for none), its copies as listed.
    QxDuplicateItemPtr selectedGroup() const;
    QList<QxCleanDataItemPtr> shownCopies() const;
    void selectGroupRow(int row);
    void copyListSelectRow(int row);
    // The group list's filter and sort run off the main thread: true once the
    // last request was applied and all its rows are listed.
    bool isReloaded() const;
    // Check-all and the gathering of the chosen copies for a removal pass over
    // every copy of up to a hundred thousand groups: on the main thread, in
    // slices of a few milliseconds with the main queue turning between them.
    // True once no such pass is under way.
    bool isSettled() const { return !choicePass_ && !gathering_; }
    // How long one slice may keep the main thread (4 ms; with 0 every slice
    // handles 128 groups).
    static void setSliceBudget(std::chrono::microseconds budget);
    // The slides under way.
    bool isSliding() const;

    // The removal's end (from the core library's thread, handed to main).
    void cleanEnd(const QxCleanReport& report);

private:
    class Remover;
    // The result view's widgets (the view itself is made with the scan view),
    // held by the result view; the list models are the page's children.
    struct ResultWidgets {
        vb::cells::Button* backButton = nullptr;
        QCheckBox* checkButton = nullptr;
        QLineEdit* searchField = nullptr;
        vb::cells::Button* removeButton = nullptr;
        vb::ui::View* waitingView = nullptr;
        QProgressBar* progress = nullptr;
        vb::ui::View* splitView = nullptr;
        QWidget* divider = nullptr;
        QTreeView* groupList = nullptr;
        QTreeView* copyList = nullptr;
        QxDuplicateGroupModel* groupModel = nullptr;
        QxDuplicateCopyModel* copyModel = nullptr;
        QLabel* detailImageView = nullptr;
        QLabel* quickLookIndicator = nullptr;
    };
    void buildScanView(vb::ui::View* page);
    void buildResultView(ResultWidgets& ui);
    // The result view's widgets are made a turn of the main queue after the
    // scan view's, or here by whatever needs them before (with the page's
    // view, should it not be loaded yet).
    ResultWidgets& result();
    // The widgets if they are made yet, for what has nothing to do without
    // them (null before).
    const ResultWidgets* builtResult() const { return result_.get(); }
    void setInfoText(const QString& text);
    void showPanel(Panel panel);
    using GroupKey = QxDuplicateGroupKey;
    static GroupKey keyOf(const QxDuplicateItemPtr& group);
    // Makes the keys again should they ever not match the groups one for one.
    void ensureKeys();
    // Empties the result; the groups are let go of off the main thread.
    void clearResult();
    void reloadDataView();
    void applyReload(quint64 generation, QList<QxDuplicateItemPtr> shown);
    // Lists the shown groups up to this row count, and the rest in the turns
    // of the main queue that follow.
    void listRows(quint64 generation, int rows);
    // The copies of the group in this row (none for -1), then its preview.
    void reloadDetailDataView(int row);
    // The copies alone, in the copy list's order.
    void reloadCopies(int row);
    void threadLoadQuickLook(int row);
    void reloadGroupRow(const QxDuplicateItemPtr& group);
    void invalidateCopies();
    // Runs the passes under way to their end at once: every action that reads
    // or changes the choice (or removes) does so first.
    void settleChoices();
    void runChoicePass(bool toEnd);
    // The group rows in sight (first > last: none), and their chosen counts
    // drawn again.
    std::pair<int, int> rowsInSight();
    void choicesInSightChanged();
    void runGathering(bool toEnd);
    void gatheringEnded();
    void animationWaitingView();
    void resetWaitingView(bool animate);
    void replaceCurrentView(vb::ui::View* next);
    void nextAnimationView();
    void previousAnimationView(bool animate);
    void showScanView();
    void showResultView();
    void setButtonFace(vb::cells::Button* button, const QString& title);
    // Loads and draws what the view shows the first time it is made: its
    // pictures, the folder icons, the button faces' pieces and the fonts.
    static void preparePictures(qreal scale, const QList<QFont>& fonts);
    void setInputEnabled(vb::ui::View* view, bool enabled);

    vb::UserDefaults& defaults_;
    QxDuplicateServices services_;
    std::unique_ptr<QxFindFilesHelper> finder_;
    vb::dispatch::Thread picturesThread_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    QList<QxDuplicateItemPtr> resultArray_;
    QList<GroupKey> groupKeys_;  // one per resultArray_ entry, in its order
    QList<QxDuplicateItemPtr> shownArray_;
    int currentStat_ = 0;
    bool userCancel_ = false;
    bool threadStop_ = true;
    bool isDuplicatAsc_ = false;
    bool isDetailSortAsc_ = false;
    int duplicateOrderColumn_ = TitleColumn;
    int detailOrderColumn_ = -1;
    quint64 reloadGeneration_ = 0;
    quint64 appliedGeneration_ = 0;
    int listedHigh_ = 0;  // the most rows the group list has listed at once
    QImage startImage_, stopImage_;
    // The removal under way: each path's copy and group, in the order given.
    struct Pending {
        QxDuplicateItemPtr group;
        QxCleanDataItemPtr copy;
        qsizetype index;  // the group's place in the result list when gathered
    };
    QList<Pending> pending_;
    // Check-all under way: the groups shown at the click, and how far it got.
    struct ChoicePass {
        QList<QxDuplicateItemPtr> groups;
        qsizetype next = 0;
        bool on = false;
        quint64 id = 0;
    };
    std::unique_ptr<ChoicePass> choicePass_;
    // A removal's gathering of the chosen copies under way.
    struct Gathering {
        QList<QxDuplicateItemPtr> groups;
        qsizetype next = 0;
        QList<QByteArray> paths;
        QList<vb::removal::Identity> found;  // of each path, as the search saw it
        QHash<QByteArray, bool> deletable;   // by folder
        quint64 id = 0;
    };
    std::unique_ptr<Gathering> gathering_;
    quint64 passIds_ = 0;
    QxCleanDataItemPtr alertCopy_;
    QxDuplicateItemPtr alertGroup_;
    Panel panel_ = AddFolderPanel;
    QImage previewImage_;
    QString previewPath_;
    std::shared_ptr<vb::ui::Animation> slide_;

    vb::ui::View* scanView_ = nullptr;
    vb::ui::View* resultView_ = nullptr;
    std::unique_ptr<ResultWidgets> result_;
    vb::ui::View* currentView_ = nullptr;
    QxDuplicateView* duplicateView_ = nullptr;
    QLabel* helpView_ = nullptr;
    QLabel* infoTextField_ = nullptr;
    vb::ui::View* bottomView_ = nullptr;
    vb::ui::View* addFileView_ = nullptr;
    vb::ui::View* noDuplicateView_ = nullptr;
    vb::ui::View* duplicateResultView_ = nullptr;
    vb::cells::Button* scanButton_ = nullptr;
    vb::cells::Button* newScanButton1_ = nullptr;
    vb::cells::Button* newScanButton2_ = nullptr;
    vb::cells::Button* showResultButton_ = nullptr;
    QxSystemFilePathView* picker_ = nullptr;

    int dividerX_ = -1;  // where the user put the divider; -1 until moved
    vb::ui::Window* alert_ = nullptr;
    QLabel* alertText_ = nullptr;
};
