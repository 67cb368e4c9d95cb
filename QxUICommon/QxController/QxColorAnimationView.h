#pragma once
// QxColorAnimationView: a ring that fills clockwise from 12 o'clock with the
// progress (0 to 1), its colour turning from green through yellow (0.9) to red
// (1.0). The colours are the program's images "color_green", "color_yellow"
// and "color_red", blended over what lies under the ring (source-atop).
//
//   auto* ring = new QxColorAnimationView({10, 10, 40, 40}, panel);
//   ring->setProgress(0.45);
//   ring->animateProgress(0.8);     // through the animator, 0.25 s
//
// The monitor program builds this class from the same source.

#include "platform/ui/animation.h"
#include "platform/ui/view.h"

#include <QImage>
#include <memory>

class QxColorAnimationView : public vb::ui::View {
    Q_OBJECT
public:
    explicit QxColorAnimationView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~QxColorAnimationView() override;

    double progress() const { return progress_; }
    // Stores and redraws only when the value differs.
    void setProgress(double progress);
    // The animator's route: a plain animation of "progress" to `progress`.
    std::shared_ptr<vb::ui::ValueAnimation> animateProgress(double progress, double duration = 0.25);

    // The images drawn and their opacities at a progress, in drawing order.
    struct Blend {
        QString image;
        double opacity;
    };
    static QList<Blend> blendsForProgress(double progress);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    QImage colorImage(const QString& name, qreal scale);

    double progress_ = 0;
    std::shared_ptr<vb::ui::ValueAnimation> animation_;
    QHash<QString, QImage> images_;
    qreal imageScale_ = 0;
};
