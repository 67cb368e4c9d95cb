#pragma once
// QxFirewallBGView: the dimmed ground behind the firewall page's detail view
// (black at half alpha). A click counts only in the strip of 50 points along
// its left edge, which the detail view leaves free, and not after a drag; it
// tells the delegate (the page) bgClick.

#include "platform/ui/view.h"

class QxFirewallBGViewDelegate {
public:
    virtual ~QxFirewallBGViewDelegate() = default;
    virtual void bgClick(QObject* sender) = 0;
};

class QxFirewallBGView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr qreal kClickStrip = 50;

    explicit QxFirewallBGView(const QRectF& frame = QRectF(0, 0, 600, 440), QWidget* parent = nullptr);
    bool isFlipped() const override { return true; }

    QxFirewallBGViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxFirewallBGViewDelegate* delegate) { delegate_ = delegate; }
    bool isClick() const { return isClick_; }

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    bool inStrip(const vb::ui::Event& event) const;

    QxFirewallBGViewDelegate* delegate_ = nullptr;
    bool isClick_ = false;
};
