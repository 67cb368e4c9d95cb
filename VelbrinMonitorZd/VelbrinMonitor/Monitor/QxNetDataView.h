#pragma once
// QxNetDataView: the network panel's one-minute graph of the download and
// upload speeds, one column per reading (60 at most; older ones scroll out to
// the left), the upload area in red under the download area in light blue.
//
//   auto* graph = new QxNetDataView({0, 0, 240, 80}, panel);
//   graph->addNetData({down, up});     // KB/s, one sample a reading
//   graph->setNeedsDisplay();
//
// A column's height grows by one tenth of the view's height per band of the
// speed table (250 B/s, 4 KB/s, 25 KB/s, 75 KB/s, 150 KB/s, 250 KB/s, 400 KB/s,
// 700 KB/s, 1 MB/s, 10 MB/s), within the band in proportion; 250 B/s or less
// draws nothing, and speeds above the last band draw as the last band's top
// (nine tenths of the height). The graph starts with one zero sample.

#include "platform/ui/view.h"

#include <QPainterPath>
#include <array>

struct QxNetSample {
    float downSpeedValue = 0;  // KB/s
    float upSpeedValue = 0;    // KB/s
};

class QxNetDataView : public vb::ui::View {
    Q_OBJECT
public:
    static constexpr int kSamples = 60;
    static constexpr std::array<double, 10> kBands{250,    4096,   25600,  76800,   153600,
                                                   256000, 409600, 716800, 1048576, 10485760};

    explicit QxNetDataView(const QRectF& frame = QRectF(0, 0, 240, 80), QWidget* parent = nullptr);

    void addNetData(QxNetSample sample);
    int netDataCount() const;
    qreal netDataBlockWidth() const { return frame().width() / kSamples; }
    // The column height of a sample's upload (up) or download speed.
    qreal getDrawRectHeight(QxNetSample sample, bool up) const;

    int startIndex() const { return startIndex_; }
    int currentIndex() const { return currentIndex_; }
    QxNetSample sampleAt(int slot) const { return netDataArray_[size_t(slot)]; }
    // The columns of the samples now, by ring slot (view coordinates, y up).
    QRectF columnRect(int slot, bool up) const;
    // The closed outline of the upload (up) or download area, view coordinates.
    QPainterPath areaPath(bool up) const;

    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

private:
    void layoutColumns() const;

    std::array<QxNetSample, kSamples> netDataArray_{};
    int startIndex_ = 0;
    int currentIndex_ = 0;
    mutable std::array<QRectF, kSamples> upDrawArray_{}, downDrawArray_{};
};
