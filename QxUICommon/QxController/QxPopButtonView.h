#pragma once
// QxPopButtonView: a column of image buttons at the view's right edge that pop
// up into place (0.5 s, disabled until they arrive) and brighten under the
// pointer (alpha 1.0 under it, 0.6 elsewhere).
//
//   auto* column = new QxPopButtonView({0, 0, 60, 120}, panel);
//   column->refreshWithItems({QxPopButtonItem::itemWithImage(cpu, panel, showCpu),
//                             QxPopButtonItem::itemWithImage(fan, panel, showFans)});
//
// The first item ends at the bottom (y 0), each next one 5 points above the
// one before; all are 5 points in from the right edge and start at y 5.
//
// The monitor program builds these classes from the same source.

#include "platform/ui/animation.h"
#include "platform/ui/cells.h"
#include "platform/ui/view.h"

#include <QList>
#include <QPointer>
#include <memory>

class QxPopButtonItem : public vb::cells::Button {
    Q_OBJECT
public:
    // initWithFrame: no border, toggle type, the image scaled proportionally up
    // or down, not dimmed while disabled.
    explicit QxPopButtonItem(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    // A button of the image's size at (0, 0) with that image, target and action.
    static QxPopButtonItem* itemWithImage(const QImage& image, QObject* target, vb::cells::Action action);
};

class QxPopButtonView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxPopButtonView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~QxPopButtonView() override;

    // Replaces the buttons (the view takes them; the old ones are deleted) and
    // pops the new ones into place.
    void refreshWithItems(const QList<QxPopButtonItem*>& items);
    QList<QxPopButtonItem*> items() const;
    std::shared_ptr<vb::ui::ViewAnimation> popAnimation() const { return animation_; }

    void updateTrackingAreas() override;
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void mouseMoved(const vb::ui::Event& event) override;
    // Sets each button's alpha from the pointer's place now.
    void mouseEvent();

private:
    void animationDidEnd();

    QList<QPointer<QxPopButtonItem>> items_;
    std::shared_ptr<vb::ui::ViewAnimation> animation_;
};
