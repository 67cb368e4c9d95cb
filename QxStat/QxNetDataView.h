#pragma once
// The network page's one-hour speed graph and its totals.
//
// QxNetDataView keeps a ring of 3600 one-second samples (download and upload,
// KB/s) and draws them as bars growing down (download) and up (upload) from
// its middle line, the newest at its right edge, with a time axis, a hover
// line with value boxes, and the shading around a selection. Dragging selects
// a stretch; on mouse-up the graph zooms so that the stretch fills the visible
// width (at most 60 times); a double click zooms back to 1. While a selection
// is shown the graph is frozen: new samples wait in a queue and are merged on
// the next click.
//
//   auto* graph = new QxNetDataView(QRectF(0, 0, 558, 150), window);  // window: the visible part
//   graph->setNetDateViewDelegate(page);     // told of zoom changes the graph makes
//   graph->addNetData({down, up});            // once a second
//   graph->refreshNetData();
//
// The graph's superview is the visible window onto it: when zoomed the graph
// is wider and its frame origin negative.
//
// QxNetDataContaintView draws, over its patterned background, the selection's
// duration and its upload and download totals (after each "NotifyUpdateData").
//
// The text functions (QxNetText) format times, sizes and speeds for both.
//
// Views in y-up coordinates. Main thread only.

#include "qxstat_export.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "platform/ui/view.h"

namespace vb {
class NotificationCenter;
namespace ui {
class ViewAnimation;
}
}  // namespace vb

// One second of the network: KB/s, as the monitor sends it (8 bytes).
struct QxNetSpeedSample {
    float downSpeedValue = 0;
    float upSpeedValue = 0;
    bool operator==(const QxNetSpeedSample&) const = default;
};

namespace QxNetText {
// Seconds as "mm:ss" below an hour, else "h:mm:ss".
QXSTAT_EXPORT QString stringWithTimer(quint64 seconds);
// Kilobytes as "1.0K", "1.0M", "1.0G".
QXSTAT_EXPORT QString getBytesSizeText(float kilobytes);
// KB/s as "512B", "50.0KB", "150KB", "2.0MB".
QXSTAT_EXPORT QString getSpeedText(float kilobytesPerSecond);
}  // namespace QxNetText

class QxNetDataViewDelegate {
public:
    virtual ~QxNetDataViewDelegate() = default;
    virtual void scaleValueChange(float scale) = 0;
};

class QXSTAT_EXPORT QxNetDataView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr int kRingSize = 3600;
    static constexpr float kMaxScale = 60;
    static constexpr const char* kNotifyUpdateData = "NotifyUpdateData";

    struct Range {
        quint32 location = 0;
        quint32 length = 0;
        bool operator==(const Range&) const = default;
    };

    // `center`: where "NotifyUpdateData" goes (the default centre unless given).
    explicit QxNetDataView(const QRectF& frame, QWidget* parent = nullptr, vb::NotificationCenter* center = nullptr);
    ~QxNetDataView() override;

    // A sample; speeds that are not finite numbers or below 0 count as 0.
    void addNetData(QxNetSpeedSample sample);
    void fillNetSpeedData(QxNetSpeedSample sample) { addNetData(sample); }
    // After a single sample: merges the queue and redraws, unless a
    // selection is shown.
    void refreshNetData();
    void addTempsDataToNetData();

    int netDataCount() const;
    float netDataBlockWidth() const;
    int startIndex() const { return startIndex_; }
    int currentIndex() const { return currentIndex_; }
    // The sample at display position `k` (0: the oldest shown).
    QxNetSpeedSample sampleAt(int k) const;
    // Samples waiting while a selection is shown (two entries each).
    const QList<float>& tempDataArray() const { return tempDataArray_; }

    // x snapped to the middle of the block under it (inside the data).
    QPointF getRectPoint(QPointF point) const;
    // Bar height of a sample's download or upload speed in points.
    float getDrawRectHeight(QxNetSpeedSample sample, bool upData) const;

    // Selection and zoom.
    Range selectedRange() const { return selectedRange_; }
    QRectF drawBackRect() const { return drawBackRect_; }
    bool drawTimeIndator() const { return drawTimeIndator_; }
    // The selected samples, oldest first (exactly its length); empty without one.
    QList<QxNetSpeedSample> selectedItems() const;
    float scaleSize() const { return scaleSize_; }
    // Zooms to `scale` × the visible width (animated); the newest sample stays
    // at the visible right edge, or a selection starts at its left edge.
    void setScaleSize(float scale);
    void updateSelectedRange();
    // After a live resize: a selection no longer wholly visible is dropped.
    void viewDidEndLiveResize();
    QxNetDataViewDelegate* netDateViewDelegate() const { return delegate_; }
    void setNetDateViewDelegate(QxNetDataViewDelegate* delegate) { delegate_ = delegate; }

    // The pointer, in the view's coordinates.
    void mouseDownAt(QPointF point, int clickCount);
    void mouseDraggedTo(QPointF point);
    void mouseUpAt();
    void mouseMovedTo(QPointF point);
    void mouseExitedView();
    QPointF mousePoint() const { return mousePoint_; }

    // What the last drawing pass found (view coordinates).
    struct Drawn {
        QRectF hoverDownRect, hoverUpRect;  // the hovered sample's bars
        std::optional<QxNetSpeedSample> hovered;
        QRectF timeBox;         // the hover time box
        QRectF downBox, upBox;  // the value boxes (empty when not drawn)
        QRectF selectionBand;
        QList<QPointF> upOutline, downOutline;  // the envelope paths' points
    };
    const Drawn& lastDrawn() const { return drawn_; }
    // The visible span: left edge in the view's coordinates and width.
    double visibleLeft() const { return -frame().x(); }
    double visibleWidth() const;

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;
    void mouseMoved(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    bool acceptsFirstResponder() const override { return true; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void updateTrackingAreas() override;

private:
    int slotOf(int k) const { return (startIndex_ + k) % kRingSize; }
    void drawTimerIndicator(QPainter& painter);
    // The envelope outline's points (view coordinates); answers the last bar.
    QRectF addLinesToContext(QList<QPointF>& points, bool isUp, const std::vector<int>& ringSlots);
    // A bar's height for a speed, with the view's height unit ((H - 10) / 20).
    static float barHeight(float kilobytesPerSecond, float unit);
    void drawDragRectBack(QPainter& painter, const QRectF& dirtyRect);
    void drawTimeLine(QPainter& painter);
    void drawNetDataInfo(QPainter& painter, QxNetSpeedSample sample, const QRectF& downRect, const QRectF& upRect);
    void drawBezierRect(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border);
    void animateFrameTo(const QRectF& frame, double duration);

    vb::NotificationCenter& center_;
    std::array<QxNetSpeedSample, kRingSize> netDataArray_{};
    std::array<QRectF, kRingSize> downDrawArray_{}, upDrawArray_{};
    int startIndex_ = 0, currentIndex_ = 0;
    QList<float> tempDataArray_;
    Range selectedRange_;
    QRectF drawBackRect_;
    float scaleSize_ = 1.0f;
    QPointF mousePoint_{-1, -1};
    QPointF lastPoint_;
    bool mousePress_ = false;
    bool drawTimeIndator_ = false;
    QImage lineImage_, downPointImage_, upPointImage_;
    QImage lineImageScaled_;  // lineImage_ at its drawn size in device pixels
    QxNetDataViewDelegate* delegate_ = nullptr;
    Drawn drawn_;
    std::shared_ptr<vb::ui::ViewAnimation> animation_;
};

class QXSTAT_EXPORT QxNetDataContaintView : public vb::ui::View {
    Q_OBJECT
public:
    // `center`: where "NotifyUpdateData" is observed (the default centre unless given).
    explicit QxNetDataContaintView(const QRectF& frame, QWidget* parent = nullptr,
                                   vb::NotificationCenter* center = nullptr);
    ~QxNetDataContaintView() override;

    void setNetDataView(QxNetDataView* view) { netDataView_ = view; }
    // "NotifyUpdateData": shows the selection's duration and totals.
    void updateDisplayData(bool show);
    bool needShowData() const { return needShowData_; }
    QString timeStr() const { return timeStr_; }
    QString totalUpStr() const { return totalUpStr_; }
    QString totalDownStr() const { return totalDownStr_; }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    vb::NotificationCenter& center_;
    QPointer<QxNetDataView> netDataView_;
    QImage backImage_;
    bool needShowData_ = false;
    QString timeStr_, totalUpStr_, totalDownStr_;
};
