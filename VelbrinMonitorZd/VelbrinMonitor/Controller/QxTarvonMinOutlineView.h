#pragma once
// QxTarvonMinOutlineView: the process list of the pop window. A kill button
// floats at the left of the row under the pointer (x 3, centred on the row);
// its tag is that row, or -1 while it is hidden. The button is disabled on
// the monitor's own process and, with the reason as its tooltip, on a process
// of another user than the one the suite serves.
//
// Each row's process id is read from the model under PidRole (the process
// panel stores its QxProcessData's pid there).

#include "platform/ui/cells.h"

#include <QTreeView>

class QxTarvonMinOutlineView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int PidRole = Qt::UserRole + 7;

    explicit QxTarvonMinOutlineView(QWidget* parent = nullptr);
    ~QxTarvonMinOutlineView() override;

    vb::cells::Button* killButton() const { return killButton_; }
    // Takes the button as the kill button (shown over the viewport).
    void setKillButton(vb::cells::Button* button);

    // Places the kill button at the row under `point` (viewport coordinates)
    // or hides it.
    void mouseMovedTo(QPoint viewportPoint);
    // Enables the kill button unless its row is this process or another user's.
    void checkSelectedProcess();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    vb::cells::Button* killButton_ = nullptr;
};
