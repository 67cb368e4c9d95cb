#pragma once
// QxTrojanDragView: the drop area of the trojan page's start view. Files and
// folders dropped on it, or the one item chosen in the open panel that a
// click on it opens, go to its delegate as Mac paths (the trojan page scans
// them). An anchor image in its middle bobs 5 points up and down while a drag
// hovers over it.
//
//   auto* drop = new QxTrojanDragView(QRectF(20, 60, 560, 240), startView);
//   drop->setTrojanDragDelegate(page);
//
// Only local files and folders inside the system root are handed on; a drop
// that leaves none hands nothing and keeps the anchor. A click counts only
// inside the view's bounds inset by 30 points left and right and 15 points
// top and bottom.

#include <QPointer>
#include <QStringList>

#include <memory>

#include "QxUICommon/QxTouchView/QxTouchView.h"
#include "platform/ui/open_panel.h"
#include "platform/ui/view.h"

namespace vb::ui {
class RepeatingAnimation;
}  // namespace vb::ui

class QxTrojanDragViewDelegate {
public:
    virtual ~QxTrojanDragViewDelegate() = default;
    virtual void fileDragEnd(const QStringList& paths) = 0;
};

class QxTrojanDragView : public vb::ui::View {
    Q_OBJECT
public:
    // initWithFrame: and awakeFromNib.
    explicit QxTrojanDragView(const QRectF& frame, QWidget* parent = nullptr);
    ~QxTrojanDragView() override;
    bool isFlipped() const override { return true; }

    QxTrojanDragViewDelegate* trojanDragDelegate() const { return delegate_; }
    void setTrojanDragDelegate(QxTrojanDragViewDelegate* delegate) { delegate_ = delegate; }

    QxTouchImageView* anchorImageView() const { return anchor_; }
    // The anchor's place at rest (the view's coordinates, y down).
    QPointF anchorOrigin() const { return anchorOrigin_; }

    void startAnimationAnchor();
    void stopAnimationAnchor();
    bool isAnimatingAnchor() const;
    // Hides or shows the view and its anchor together.
    void setHidden(bool hidden);

    // The open panel of the last click, while it is open.
    vb::ui::OpenPanel* openPanel() const { return panel_; }

    void mouseDown(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void updateTrackingAreas() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A dashed rounded frame marks the area.
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    void awakeFromNib();
    void placeAnchor();

    QxTrojanDragViewDelegate* delegate_ = nullptr;
    QxTouchImageView* anchor_ = nullptr;
    QPointF anchorOrigin_;
    std::shared_ptr<vb::ui::RepeatingAnimation> bob_;
    QPointer<vb::ui::OpenPanel> panel_;
};
