#pragma once
// QxMinContentWnd: the floating mini window. Dragged, it moves (its top edge
// stays under the menu-bar strip); once the pointer reaches the strip the
// window goes and a floating image follows the pointer instead, showing the
// status item inside the strip and the mini window outside it. A drop inside
// stores "DisplayWndFlag" 1; a drop outside posts "kResetMinWndPos" with the
// drop point; either way "RefreshNotification" follows.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxCustomWindow.h"

#include "platform/ui/drag_image.h"

#include <QImage>
#include <QPointer>

class QxMinContentWnd : public QxCustomWindow, public vb::ui::DraggingSource {
    Q_OBJECT
public:
    using QxCustomWindow::QxCustomWindow;

    vb::ui::View* statusView() const { return statusView_; }
    void setStatusView(vb::ui::View* view) { statusView_ = view; }
    QImage insideImage() const { return insideImage_; }
    QImage outsideImage() const { return outsideImage_; }

    void mouseDragged(vb::ui::Event& event) override;
    void draggedImageBeganAt(QPointF screenPoint) override;
    void draggedImageMovedTo(QPointF screenPoint) override;
    void draggedImageEndedAt(QPointF screenPoint, unsigned operation) override;

private:
    QPointer<vb::ui::View> statusView_;
    QImage insideImage_, outsideImage_;
};
