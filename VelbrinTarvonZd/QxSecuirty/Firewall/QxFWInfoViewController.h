#pragma once
// QxFWInfoViewController: one application of the firewall page, slid in over
// the list: its icon, name and totals, three counters, and one line per
// connection record or rule condition with address and port, protocol, bytes
// sent and received, speeds and a block image. A click on a line's block
// image asks the page to block that one connection or lift its condition;
// the close button asks the page to slide the view out. The view spans the
// page but leaves a clear strip of 50 points at its left, where the page's
// dimmed ground shows and takes the click that closes the view. The view knows
// nothing of the firewall: the page hands it a fresh row after each of its
// own refreshes and does what the two delegate calls ask.
//
//   info->setDelegate(page);
//   info->setInfoItem(row);
//   info->refresh();

#include <QLabel>
#include <QList>

#include "QxSecurity/Firewall/QxFWDisplayItems.h"
#include "VelbrinTarvonZd/QxPage/QxPageController.h"
#include "VelbrinTarvonZd/QxSecuirty/Firewall/QxFWListKit.h"

class QxFWInfoViewController;
class QxFlatListModel;
class QxTouchImageView;
class QxFillImageView;

class QxFWInfoViewControllerDelegate {
public:
    virtual ~QxFWInfoViewControllerDelegate() = default;
    virtual void infoViewControllerDidEnd(QxFWInfoViewController* controller) = 0;
    virtual void infoViewController(QxFWInfoViewController* controller, const QxFWInfoItemRef& line) = 0;
};

class QxFWInfoViewController : public QxPageController {
    Q_OBJECT
public:
    enum Column {
        NameColumn,
        ProtocolColumn,
        UpTotalColumn,
        DownTotalColumn,
        UpColumn,
        DownColumn,
        ControlColumn,
        ColumnCount
    };

    explicit QxFWInfoViewController(QObject* parent = nullptr);
    ~QxFWInfoViewController() override;

    void loadView() override;

    QxFWInfoViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(QxFWInfoViewControllerDelegate* delegate) { delegate_ = delegate; }
    // The application shown; its icon shows at once, the rest at refresh().
    QxFWDataItemRef infoItem() const { return infoItem_; }
    void setInfoItem(const QxFWDataItemRef& row);

    // The lines of the row again: counters, totals, the sorted lines; the
    // selected line stays selected when a line of the same address,
    // protocol and port is still there.
    void refresh();
    void closeClick(QObject* sender);
    // The block image of a line was clicked (-1: none).
    void controlClick(int row);
    // A header click sorts (see QxFWSortHeader).
    void outlineViewDidClickTableColumn(int column);

    // What the view shows.
    const QList<QxFWInfoItemRef>& itemArray() const { return itemArray_; }
    QTreeView* listView() const { return listView_; }
    QxFlatListModel* model() const { return model_; }
    const QxFWSortHeader& sortHeader() const { return *sort_; }
    QLabel* nameField() const { return nameField_; }
    QLabel* totalUpField() const { return totalUpField_; }
    QLabel* totalDownField() const { return totalDownField_; }
    QLabel* totalActiveField() const { return totalActiveField_; }
    QLabel* totalInactiveField() const { return totalInactiveField_; }
    QLabel* totalDisableField() const { return totalDisableField_; }
    QxTouchImageView* iconView() const { return iconView_; }
    vb::cells::Button* closeButton() const { return closeButton_; }

    // A line's texts: address with ":port" above port 0; protocol names.
    static QString addressText(const QxFWInfoItem& line);
    static QString protocolText(int protocol);

private:
    QVariant cell(int row, int column, int role) const;
    int compare(const QxFWInfoItemRef& a, const QxFWInfoItemRef& b) const;

    QxFWInfoViewControllerDelegate* delegate_ = nullptr;
    QxFWDataItemRef infoItem_;
    QList<QxFWInfoItemRef> itemArray_;
    QTreeView* listView_ = nullptr;
    QxFlatListModel* model_ = nullptr;
    std::unique_ptr<QxFWSortHeader> sort_;
    vb::ui::View* panel_ = nullptr;
    vb::ui::View* headerStrip_ = nullptr;
    QxFillImageView* headerBgView_ = nullptr;
    QxTouchImageView* iconView_ = nullptr;
    QLabel* nameField_ = nullptr;
    QLabel* totalUpField_ = nullptr;
    QLabel* totalDownField_ = nullptr;
    QLabel* totalActiveField_ = nullptr;
    QLabel* totalInactiveField_ = nullptr;
    QLabel* totalDisableField_ = nullptr;
    vb::cells::Button* closeButton_ = nullptr;
};
