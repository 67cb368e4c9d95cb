#pragma once
// QxRoleHandlerController: the default-applications page of the optimizer.
// The default tab lists the web browser and the mail program, each with the
// application that opens its links now; expanding a row lists the other
// candidates, each with a link that makes it the default. The all-types tab
// lists every kind of document an installed application declares, with a
// pop-up of the candidate applications per kind, a search field, and an entry
// that chooses any application bundle from the disk.
//
//   QxRoleHandlerController page;              // the process's manager
//   container->addSubview(page.view());        // loads it and starts the default query
//
// The engine (QxRoleHandlerManager) queries and sets the defaults; the page
// shows its lists and passes the user's choices on. A pop-up acts on the row
// it was opened on. A choice that the engine answers false for changed
// nothing and reports no user action. Main thread only, except
// progressValue(), which the query calls from its own queue.

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QxOptimizer/QxRoleHandler/QxRoleHandlerManager.h"
#include "VelbrinTarvonZd/QxOptimizer/QxOptiOutlineView.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "platform/notifications/notification_center.h"

class QLineEdit;
class QProgressBar;
class QLabel;
class QTableView;
class QxHeaderViewController;
class QxRoleOutlineModel;
class QxRoleTableModel;
struct QxRoleTypeText;
namespace vb::cells {
class Button;
class PopUpButtonCell;
}  // namespace vb::cells
namespace vb::ui {
class ViewAnimation;
class OpenPanel;
}  // namespace vb::ui

class QxRoleHandlerController : public QxPageController,
                                public QxRoleHandlerManagerDelegate,
                                public QxOptiOutlineViewDelegate {
    Q_OBJECT
public:
    enum Tab { DefaultTab = 0, AllTypesTab = 1 };
    // Columns of the default tab's outline: the link (the outline column,
    // shown last), the application, the row's title.
    enum OutlineColumn { ButtonColumn = 0, AppNameColumn = 1, TitleColumn = 2 };
    // Columns of the all-types table.
    enum TableColumn { RoleTypeColumn = 0, HandlerColumn = 1 };

    // manager: the process's (shareManager()) when null.
    explicit QxRoleHandlerController(QxRoleHandlerManager* manager = nullptr, QObject* parent = nullptr);
    ~QxRoleHandlerController() override;

    void loadView() override;
    void awakeFromNib();

    // The header bar that shows refusals (none: they are only logged).
    void setHeader(QxHeaderViewController* header) { header_ = header; }

    // --- actions ---
    void displayContentChange(vb::cells::Button* sender);
    void refreshDataAction();
    void searchTextAction();
    // The link of the outline's clicked row.
    void defaultButtonAction();
    // An item of the handler pop-up opened on the row of `type`.
    void popUpMenuItemAction(const QxRoleHandlerTypeRef& type, qint64 tag, const QxRoleHandlerItemRef& candidate);
    void startQueryRelativeApp(bool animated);
    void reloadDataView();
    void reloadTab(int tab);
    // The pop-up's notice: fills the cell's items for its row.
    void popUpButtonWillPopNotification(const vb::Notification& notification);
    // The application chooser's answer (a Mac path) for a type.
    void chooseApplication(const QxRoleHandlerTypeRef& type, const QString& path);

    // --- QxRoleHandlerManagerDelegate ---
    // The end of the query of the tab on show.
    void roleHandlerQueryEnd() override;
    // The end of a tab's query (each query reports for its own tab). The
    // all-types tab's texts are then made on a worker, and allTypesReady()
    // shows them on the main thread.
    virtual void queryEnded(int tab);
    virtual void allTypesReady();
    // From the query's queue: the fraction goes to the main thread.
    bool progressValue(float value) override;
    // Hands a fraction to the page on the main thread (any thread).
    static void postProgress(const QPointer<QxRoleHandlerController>& page, float value);

    // --- QxOptiOutlineViewDelegate ---
    QList<QxOptiQuicklookCell> quickLookPathArray() override;
    qreal heightOfRowByItem(const QModelIndex& index) override;

    // The usage report of a change (tests record it).
    void setSendUserAction(std::function<void()> send) { sendUserAction_ = std::move(send); }

    // --- what the page shows (tests, pictures) ---
    int roleItemDisplay() const { return roleItemDisplay_; }
    bool isStartDefaulQuery() const { return isStartDefaulQuery_; }
    bool isStartAllQuery() const { return isStartAllQuery_; }
    const QList<QxRoleHandlerTypeRef>& defaultRoleHanderArray() const { return defaultRoleHanderArray_; }
    const QList<QxRoleHandlerTypeRef>& allRoleHanderArray() const { return allRoleHanderArray_; }
    QxOptiOutlineView* roleOutlineView() const { return outline_; }
    QTableView* allRoleTableView() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    vb::cells::Button* tabButton(int tag) const { return tabs_.value(tag); }
    vb::cells::Button* refreshButton() const { return refresh_; }
    vb::ui::View* waitingView(int tab) const { return tab == DefaultTab ? waiting1_ : waiting2_; }
    QProgressBar* progressIndicator(int tab) const { return tab == DefaultTab ? progress1_ : progress2_; }
    bool isIndicatorAnimating(int tab) const { return tab == DefaultTab ? spinning1_ : spinning2_; }
    // The list of a tab (outline or table) as placed now.
    QWidget* listView(int tab) const;
    vb::ui::View* tabView(int tab) const { return tab == DefaultTab ? defaultRoleHanderView_ : allRoleHanderView_; }
    vb::ui::View* contentView() const { return contentView_; }
    // The application chooser while it is open.
    vb::ui::OpenPanel* openPanel() const;
    // The type of a default-tab row (its own or its parent's), the candidate
    // of a candidate row; null for caps.
    QxRoleHandlerTypeRef typeAt(const QModelIndex& index) const;
    QxRoleHandlerItemRef candidateAt(const QModelIndex& index) const;
    // The table's sort: by the type column or the handler column, ascending or not.
    void sortTable(int column, bool ascending);
    int sortColumn() const { return sortColumn_; }
    bool isSortAscending() const { return ascending_; }
    void layoutView();

private:
    void buildView();
    void buildDefaultTab();
    void buildAllTab();
    void slideList(int tab, bool waiting, bool animated);
    QRectF listFrame(int tab, bool waiting) const;
    void showProgress(float value);
    // The list of a tab whose query ended: refilled, the waiting view gone.
    void showQueryEnd(int tab);
    void sendUserAction();
    void refuse(const QString& text);
    // An application's icon at the table's 16 points and pixel ratio: the query's
    // worker makes the defaults' icons, a later default's is made at its first draw.
    QImage smallIcon(const QxRoleHandlerItemRef& item);

    QxRoleHandlerManager* manager_;
    QPointer<QxRoleHandlerController> self_;
    QPointer<vb::ui::View> page_;
    QxHeaderViewController* header_ = nullptr;
    QList<vb::cells::Button*> tabs_;
    vb::cells::Button* refresh_ = nullptr;
    QLineEdit* search_ = nullptr;
    vb::ui::View* contentView_ = nullptr;
    vb::ui::View* defaultRoleHanderView_ = nullptr;
    vb::ui::View* allRoleHanderView_ = nullptr;
    QxOptiOutlineView* outline_ = nullptr;
    QxRoleOutlineModel* outlineModel_ = nullptr;
    QTableView* table_ = nullptr;
    QxRoleTableModel* tableModel_ = nullptr;
    vb::ui::View* waiting1_ = nullptr;
    vb::ui::View* waiting2_ = nullptr;
    QProgressBar* progress1_ = nullptr;
    QProgressBar* progress2_ = nullptr;
    QLabel* waitingText1_ = nullptr;
    QLabel* waitingText2_ = nullptr;
    bool waiting1Shown_ = false;
    bool waiting2Shown_ = false;
    bool spinning1_ = false;
    bool spinning2_ = false;
    std::shared_ptr<vb::ui::ViewAnimation> slide_[2];
    QPointer<vb::ui::OpenPanel> panel_;

    QList<QxRoleHandlerTypeRef> defaultRoleHanderArray_;
    QList<QxRoleHandlerTypeRef> allRoleHanderArray_;
    int roleItemDisplay_ = DefaultTab;
    bool isStartDefaulQuery_ = false;
    bool isStartAllQuery_ = false;
    quint64 generation_ = 0;
    int sortColumn_ = RoleTypeColumn;
    bool ascending_ = true;
    QImage expandHeadImage_, expandBottomImage_;
    // The two links, made at their first draw.
    std::optional<vb::ui::AttributedString> typeLink_, candidateLink_;
    QHash<const QxRoleHandlerItem*, QImage> smallIcons_;
    qreal smallIconsRatio_ = 1.0;  // the pixel ratio smallIcons_ are made for
    // The all-types table's texts, in the manager's order, and the query end they were made for.
    std::vector<QxRoleTypeText> typeTexts_;
    quint64 textsGeneration_ = 0;
    std::function<void()> sendUserAction_;
};
