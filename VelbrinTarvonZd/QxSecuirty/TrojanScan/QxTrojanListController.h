#pragma once
// The part the quarantine list and the trust list share: a view laid over the
// trojan page with a count line, the list with its hover buttons and header
// cells, and the close button; closing takes the view away and tells the
// trojan page (QxTrojanCommonDelegate).
//
// The view is made on first use (view()); the list's rows and cells come from
// the derived controller.

#include <QObject>
#include <QPointer>
#include <QString>

#include "VelbrinTarvonZd/QxSecuirty/TrojanScan/QxTrojanCommonDelegate.h"
#include "platform/ui/cells.h"

class QLabel;
class QxFlatListModel;
class QxTrojanOutlineView;
class QxSecuirtyPageView;

class QxTrojanListController : public QObject {
    Q_OBJECT
public:
    ~QxTrojanListController() override;

    // The view, made on first use (600 x 440 points).
    vb::ui::View* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    QxTrojanCommonDelegate* commonDelegate() const { return commonDelegate_; }
    void setCommonDelegate(QxTrojanCommonDelegate* delegate) { commonDelegate_ = delegate; }

    // Sorts, reloads the list and writes the count line.
    virtual void reloadDataView() = 0;
    // A click on a column's header.
    virtual void outlineViewDidClickTableColumn(int column) = 0;
    // Shows the file of the clicked (or else the selected) row in the file manager.
    void realInFinder(QObject* sender);
    // Takes the view away and tells the trojan page.
    void operaComplete(QObject* sender);

    QxTrojanOutlineView* outlineView();
    QString countText() const;
    vb::cells::Button* completeButton();

protected:
    struct ColumnSpec {
        QString title;
        qreal width = 100;
        bool withIcon = false;  // an image-and-text cell with the row's icon
    };

    explicit QxTrojanListController(QObject* parent);

    virtual QList<ColumnSpec> columns() const = 0;
    virtual int rowCount() const = 0;
    // DisplayRole: the text; DecorationRole: the icon of an icon column.
    virtual QVariant cellValue(int row, int column, int role) const = 0;
    // The hover buttons, given to the list before it wakes.
    virtual void addHoverButtons(QxTrojanOutlineView* list) = 0;
    // After the view is made.
    virtual void awakeFromNib() {}
    // The Mac path that revealing a row shows; "" for none.
    virtual QString revealPath(int row) const = 0;

    // The list's rows again, and the count line: the text of `key` with the
    // number of rows.
    void reloadList(const char* countKey);

private:
    void loadView();

    QPointer<vb::ui::View> view_;
    QxTrojanOutlineView* list_ = nullptr;
    QxFlatListModel* model_ = nullptr;
    QLabel* count_ = nullptr;
    vb::cells::Button* complete_ = nullptr;
    QxTrojanCommonDelegate* commonDelegate_ = nullptr;
    int clickedRow_ = -1;
};
