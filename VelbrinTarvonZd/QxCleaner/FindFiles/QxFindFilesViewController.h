#pragma once
// The big and old file finder: the cleaner sub-page that searches one folder
// tree for files above a size or unchanged for a time, and slides the result
// list (QxOversizeFileViewController) in for review and removal.
//
// The criteria half (workView) holds the two-way switch between big files
// (index 0) and old files (index 1), the panel of the chosen criterion with
// its value and unit, and the bottom bar: folder, folder button and find
// button, or a spinner while the search runs. The search is the cleaner
// engine's QxFindFilesHelper; the removal of the ticked files runs through the
// core library off the main thread, after the section's confirmation sheet.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "QxCleaner/QxFindFilesHelper.h"
#include "VelbrinTarvonZd/QxCleaner/Controller/QxSwitchoverView.h"
#include "VelbrinTarvonZd/QxCleaner/FindFiles/QxOversizeFileViewController.h"
#include "outside/QxCoreFunction/QxCleanDelegate.h"
#include "platform/files/pinned_removal.h"
#include "platform/ui/view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vb {
class UserDefaults;
}

// What the finder asks of the cleaner section. The header calls are optional.
class QxFindFilesViewDelegate {
public:
    virtual ~QxFindFilesViewDelegate() = default;
    // The section's confirmation sheet; the answer is true after OK.
    virtual void showRemoveFilesWnd(std::function<void(bool)> answer) = 0;
    virtual void findFilesViewControllerShowMainHeader() {}
    virtual void findFilesViewControllerShowSizeHeader() {}
    virtual void findFilesViewControllerShowTimeHeader() {}
    // The running mark of the navigation entry (tab 8).
    virtual void setAnimationItem(int tab, bool run) { (void)tab, (void)run; }
};

class QxFindFilesViewController : public QObject,
                                  public QxSwitchoverViewDelegate,
                                  public QxFindFilesHelperDelegate,
                                  public QxOversizeFileDelegate {
    Q_OBJECT
public:
    struct Services {
        // Removes the files named by their host paths' bytes (only the file
        // the search found at each, `found`) with a mode and hands the report
        // back on the main thread; by default the core library's removal on a
        // global queue.
        std::function<void(const QList<QByteArray>& hostPaths, const QList<vb::removal::Identity>& found, int mode,
                           std::function<void(QxCleanReport)> done)>
            removeFiles;
        QxOversizeFileViewController::Services list;
        // The usage report of a search.
        std::function<void()> sendUserAction;
    };
    explicit QxFindFilesViewController(vb::UserDefaults& defaults, QObject* parent = nullptr);
    QxFindFilesViewController(vb::UserDefaults& defaults, Services services, QObject* parent);
    ~QxFindFilesViewController() override;

    vb::ui::View* view();
    QxFindFilesViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxFindFilesViewDelegate* delegate) { delegate_ = delegate; }

    // --- actions ---
    void findClick();
    void pathSettingClick();
    void valueChanged();
    void unitChanged();

    // --- the switch ---
    QImage switchoverImage(QxSwitchoverView* view, std::uint64_t index) override;
    void switchoverSeletedDidChanged(QxSwitchoverView* view, std::uint64_t index) override;

    // --- the finder ---
    using QxFindFilesHelperDelegate::findFilesProgress;
    void findFilesDidStart(QxFindFilesHelper* finder) override;
    void findFilesProgress(QxFindFilesHelper* finder, const QList<QxFindItemPtr>& items, float progress) override;
    void findFilesDidEnd(QxFindFilesHelper* finder) override;
    void findFilesDidFail(QxFindFilesHelper* finder) override;

    // --- the result list ---
    void deleteBigOrOldFileAction() override;
    bool returnOriginalView() override;

    // --- what it shows ---
    std::int64_t findType() const { return findType_; }
    QString findFilePath() const { return findFilePath_; }
    void setFindFilePath(const QString& path);
    QxFindFilesHelper& findHelper() { return *findHelper_; }
    // The number of files the last search found so far.
    qsizetype foundCount() const { return foundCount_; }
    QxOversizeFileViewController* oversizeFileViewController() const { return oversize_; }
    vb::ui::View* workView() const { return workView_; }
    QxSwitchoverView* switchoverView() const { return switchoverView_; }
    vb::ui::View* settingViewSize() const { return settingViewSize_; }
    vb::ui::View* settingViewTime() const { return settingViewTime_; }
    bool sizePanelShown() const;
    QComboBox* comboxSize() const { return comboxSize_; }
    QComboBox* popupSize() const { return popupSize_; }
    QComboBox* comboxTime() const { return comboxTime_; }
    QComboBox* popupTime() const { return popupTime_; }
    QLabel* titleSize() const { return titleSize_; }
    QLabel* subTitleSize() const { return subTitleSize_; }
    QLabel* titleTime() const { return titleTime_; }
    QLabel* subTitleTime() const { return subTitleTime_; }
    QLineEdit* pathField() const { return pathField_; }
    QPushButton* findFileButton() const { return findFileButton_; }
    QPushButton* pathButton() const { return pathButton_; }
    bool isSearching() const { return loading_; }
    bool isSliding() const { return sliding_; }
    bool resultsShown() const { return resultsShown_; }
    bool isRemoving() const { return removing_; }

signals:
    void searchEnded();
    void slideEnded();
    void removalEnded();

private:
    void buildView();
    void showBottomView(bool loading);
    void setupTitles();
    void setupCombox();
    void showFindFaild();
    void animationViewWithAction(bool results);
    void animationCompletion(bool results);

    vb::UserDefaults& defaults_;
    Services services_;
    std::unique_ptr<QxFindFilesHelper> findHelper_;
    qsizetype foundCount_ = 0;
    std::int64_t findType_ = 0;
    QString findFilePath_;
    QPointer<vb::ui::View> view_;
    vb::ui::View *workView_ = nullptr, *settingView_ = nullptr, *settingViewSize_ = nullptr,
                 *settingViewTime_ = nullptr, *bottomView_ = nullptr, *bottomViewNomal_ = nullptr,
                 *bottomViewLoading_ = nullptr;
    QxSwitchoverView* switchoverView_ = nullptr;
    QxSpinnerView* findLoadingView_ = nullptr;
    QComboBox *comboxSize_ = nullptr, *popupSize_ = nullptr, *comboxTime_ = nullptr, *popupTime_ = nullptr;
    QLabel *titleSize_ = nullptr, *subTitleSize_ = nullptr, *titleTime_ = nullptr, *subTitleTime_ = nullptr;
    QLineEdit* pathField_ = nullptr;
    QPushButton *findFileButton_ = nullptr, *pathButton_ = nullptr;
    QxOversizeFileViewController* ensureOversize();  // made at the first search, its view at the first results
    QxOversizeFileViewController* oversize_ = nullptr;
    std::shared_ptr<vb::ui::Animation> slide_;
    bool loading_ = false, sliding_ = false, resultsShown_ = false, removing_ = false;
    QxFindFilesViewDelegate* delegate_ = nullptr;
};
