#pragma once
// QxStatMoveOutlineView: a list that moves a kill button next to its selected
// row. With no row selected the button hides and its tag is -1; otherwise it
// sits 5 points in from the row's right end, centred on the row, its tag the
// row number (visible rows from the top), shown, and enabled unless the row's
// item is this application's own process (the model's PidRole of the row's
// first column; a row without one leaves the button enabled) or a process of
// another user than the one the suite serves, which it cannot end (the button
// then says so as its tooltip).
//
//   auto* list = new QxStatMoveOutlineView(page);
//   list->setModel(processes);
//   list->setKillButton(new vb::cells::Button(QRectF(0, 0, 16, 16)));  // moves into the list

#include "qxstat_export.h"

#include <QPointer>
#include <QTreeView>

#include "platform/ui/cells.h"

class QXSTAT_EXPORT QxStatMoveOutlineView : public QTreeView {
    Q_OBJECT
public:
    // The role under which a row's item answers its process identifier.
    static constexpr int PidRole = Qt::UserRole + 77;

    explicit QxStatMoveOutlineView(QWidget* parent = nullptr);

    vb::cells::Button* killButton() const { return killButton_; }
    // The button moves into the list and is placed for the selection now.
    void setKillButton(vb::cells::Button* button);

    // The button follows the selection.
    void checkSelectedProcess();
    void outlineViewSelectionDidChange() { checkSelectedProcess(); }

    // This application's process identifier (tests give another).
    qint64 ownPid() const { return ownPid_; }
    void setOwnPid(qint64 pid) { ownPid_ = pid; }
    // False for a process of another user than the one the suite serves.
    static bool mayEnd(qint64 pid);

protected:
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    QPointer<vb::cells::Button> killButton_;
    qint64 ownPid_;
};
