#pragma once
// QxRingChartView: a ring 15 points thick made of slices that follow each
// other clockwise from the top, the count in its middle above a caption. The
// whole disc (the hole too) is clickable: the pointer turns into a hand and
// the texts take the highlight colour over it, and a click hands the view's
// identifier to its delegate. Each slice's label is its tool tip.
//
//   auto* ring = new QxRingChartView(QRectF(0, 0, 170, 170), page);   // square
//   ring->awakeFromNib();                           // the geometry, from the width
//   ring->setSlicesArray({std::make_shared<QxRingChartSlice>(0.25, "", green),
//                         std::make_shared<QxRingChartSlice>(0.75, "", grey)});
//   ring->setCount(10);
//   ring->setStrValue(QXLOCALESTRING("Software-1-4"));
//
// The view's coordinates run upwards (angles counter-clockwise from the
// positive x axis, 90 at the top). Main thread only.

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QString>
#include <memory>

#include "platform/ui/view.h"

class QxRingChartSlice {
public:
    // Share 0, label "Unknown", black, no end colour, gradient angle 0.
    QxRingChartSlice() = default;
    QxRingChartSlice(double percent, const QString& label, const QColor& color)
        : percent_(percent), label_(label), startColor_(color) {}

    double percent() const { return percent_; }
    void setPercent(double percent) { percent_ = percent; }
    QString label() const { return label_; }
    void setLabel(const QString& label) { label_ = label; }
    QColor startColor() const { return startColor_; }
    void setStartColor(const QColor& color) { startColor_ = color; }
    // Kept, not drawn.
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& color) { endColor_ = color; }
    double gradientAngle() const { return gradientAngle_; }
    void setGradientAngle(double angle) { gradientAngle_ = angle; }
    // The slice as last drawn (the view's coordinates).
    QPainterPath drawPath() const { return drawPath_; }
    void setDrawPath(const QPainterPath& path) { drawPath_ = path; }

private:
    double percent_ = 0;
    QString label_ = QStringLiteral("Unknown");
    QColor startColor_ = Qt::black;
    QColor endColor_;
    double gradientAngle_ = 0;
    QPainterPath drawPath_;
};

using QxRingChartSliceRef = std::shared_ptr<QxRingChartSlice>;

class QxRingChartViewDelegate {
public:
    virtual ~QxRingChartViewDelegate() = default;
    virtual void actionOfRingChartView(const QString& identifier) = 0;
};

class QxRingChartView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr double kRingWidth = 15;

    explicit QxRingChartView(const QRectF& frame = QRectF(0, 0, 170, 170), QWidget* parent = nullptr);

    // The geometry from the bounds now (the width only) and the disc.
    void awakeFromNib();

    double radius() const { return radius_; }
    QPointF center() const { return center_; }
    QPainterPath bezierPath() const { return bezierPath_; }
    bool isHighlight() const { return isHighlight_; }
    QString customIdentifier() const { return customIdentifier_; }
    void setCustomIdentifier(const QString& identifier) { customIdentifier_ = identifier; }
    QString strValue() const { return strValue_; }
    void setStrValue(const QString& text);
    qint32 count() const { return count_; }
    void setCount(qint32 count);
    QList<QxRingChartSliceRef> slicesArray() const { return slicesArray_; }
    void setSlicesArray(const QList<QxRingChartSliceRef>& slices);
    // Not owned.
    QxRingChartViewDelegate* delegate() const { return delegate_; }
    void setDelegate(QxRingChartViewDelegate* delegate) { delegate_ = delegate; }

    // Lays every slice out (its drawPath) without drawing.
    void drawRingChart(QPainter* painter = nullptr);
    // The ring's part from `startAngle` to `endAngle` (degrees).
    QPainterPath drawRingChartWith(double startAngle, double endAngle, const QColor& startColor, const QColor& endColor,
                                   int gradientAngle, QPainter* painter = nullptr);
    // The label of the first slice under `point` (the view's coordinates); null when none.
    QString toolTipAt(QPointF point) const;
    // The count and caption colour now.
    QColor textColor() const;
    Qt::CursorShape cursorShape() const { return cursor().shape(); }

    void updateTrackingAreas() override;
    void mouseMoved(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void mouseDown(vb::ui::Event& event) override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    bool event(QEvent* event) override;

private:
    bool inside(const vb::ui::Event& event) const;

    double radius_ = 0;
    QPointF center_;
    QPainterPath bezierPath_;
    bool isHighlight_ = false;
    QString customIdentifier_;
    QString strValue_;
    qint32 count_ = 0;
    QList<QxRingChartSliceRef> slicesArray_;
    QxRingChartViewDelegate* delegate_ = nullptr;
};
