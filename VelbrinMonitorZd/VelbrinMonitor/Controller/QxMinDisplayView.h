#pragma once
// QxMinDisplayView: the RAM bar of the status item, a progress bar that tells
// its delegate when the pointer enters and leaves it.

#include "QxController/QxProgressBar.h"

class QxMinDisplayViewDelegate {
public:
    virtual ~QxMinDisplayViewDelegate() = default;
    virtual void minDisplayViewEntered() {}
    virtual void minDisplayViewExist() {}
};

class QxMinDisplayView : public QxProgressBar {
    Q_OBJECT
public:
    explicit QxMinDisplayView(const QRectF& frame = QRectF(0, 0, 100, 8), QWidget* parent = nullptr);
    // Not kept alive by the view.
    QxMinDisplayViewDelegate* minDisplayViewDelegate() const { return delegate_; }
    void setMinDisplayViewDelegate(QxMinDisplayViewDelegate* delegate) { delegate_ = delegate; }
    // Adds the tracking area (always active) over the bounds.
    void awakeFromNib();
    void updateTrackingAreas() override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

private:
    QxMinDisplayViewDelegate* delegate_ = nullptr;
};
