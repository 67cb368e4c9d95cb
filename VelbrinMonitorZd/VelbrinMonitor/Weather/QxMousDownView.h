#pragma once
// QxMousDownView: the weather panel's clickable view. A press tells the
// delegate (viewMousDownAction); the pointer turns into a pointing hand over
// it and back into the arrow when it leaves.

#include "platform/ui/view.h"

class QxMousDownViewDelegate {
public:
    virtual ~QxMousDownViewDelegate() = default;
    virtual void viewMousDownAction() = 0;
};

class QxMousDownView : public vb::ui::View {
    Q_OBJECT
public:
    QxMousDownView(const QRectF& frame, QWidget* parent);

    QxMousDownViewDelegate* delegate() const { return delegate_; }
    // Not owned.
    void setDelegate(QxMousDownViewDelegate* delegate) { delegate_ = delegate; }

    void mouseDown(vb::ui::Event& event) override;
    void viewDidMoveToWindow() override;

private:
    struct Hover : vb::ui::TrackingOwner {
        QxMousDownView* view = nullptr;
        void mouseEntered(const vb::ui::Event&) override;
        void mouseExited(const vb::ui::Event&) override;
    };
    QxMousDownViewDelegate* delegate_ = nullptr;
    Hover hover_;
    bool tracked_ = false;
};
