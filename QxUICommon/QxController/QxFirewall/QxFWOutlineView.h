#pragma once
// QxFWOutlineView: the firewall page's list. A small information button shows
// at the right end of the row under the pointer; a click on it sends the
// action with the button, whose tag holds that row (-1 when the pointer is
// over no row, and then the button is hidden).
//
//   auto* list = new QxFWOutlineView(page);
//   list->setModel(rules);
//   list->addTarget(page, [page](QObject* sender) {
//       page->showDetail(static_cast<vb::cells::Button*>(sender)->tag());
//   });
//
// Its header draws with header cells (CellHeaderView); the page gives each
// column a QxFWTableHeaderCell.

#include "qxuicommon_export.h"

#include "platform/ui/cells.h"

#include <QTreeView>

class QXUICOMMON_EXPORT QxFWOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QxFWOutlineView(QWidget* parent = nullptr);
    ~QxFWOutlineView() override;

    // Creates the information button (20 x 20, the information image scaled
    // to fit, no border, toggle type, hidden); the constructor calls it.
    void awakeFromNib();
    vb::cells::Button* infoButton() const { return button_; }
    vb::cells::CellHeaderView* cellHeader() const;

    // The information button's target and action.
    void addTarget(QObject* target, vb::cells::Action action);

    // Lays the rows out again and places the button at the row now under the
    // pointer.
    void reloadData();
    // Places the button at the row under the pointer, or hides it (tag -1).
    void placeInfoButton();

    // The information image (a blue disc with a white "i"), at `side` points.
    static QImage infoImage(qreal side = 20, qreal scale = 2.0);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    vb::cells::Button* button_ = nullptr;
};
