// The one-hour network graph: the ring (growth, wrap, queue while frozen,
// merges larger than the ring), bar heights by band, the text functions, what
// a drawing pass finds (snapped hover, envelope outline, the boxes' limits),
// selection and zoom with the mouse, the totals view, and pictures
// (tests/references/stat/net).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "QxStat/QxNetDataView.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

constexpr int kRing = QxNetDataView::kRingSize;

// Keeps every scale reported, so the tests can check the last value and also that no extra report
// was made.
struct Listener : QxNetDataViewDelegate {
    QList<float> scales;
    void scaleValueChange(float scale) override { scales << scale; }
};

// Puts a graph into a window and joins it to a totals container, all under a clock that moves only
// when a test advances it. Mouse events are passed in as direct calls with points in the graph's
// own coordinates.
class StatNetGraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureGuiApp(); }
    void SetUp() override { vb::setClock(clock); }
    void TearDown() override {
        // The container refers to the graph, which belongs to the window, so it goes first. The
        // clock is put back only when both are gone.
        container.reset();
        window.reset();
        vb::setClock(nullptr);
    }
    // A graph of width `w` (one point per sample at 3600) in a window as wide.
    QxNetDataView* make(double w = kRing, double h = 110) {
        window = std::make_unique<vb::ui::View>(QRectF(0, 0, w, h), nullptr);
        // The window is the parent and owns the graph. The pointer returned to the test is valid
        // until the window is reset.
        auto* graph = new QxNetDataView(QRectF(0, 0, w, h), window.get(), &center);
        graph->setNetDateViewDelegate(&listener);
        container = std::make_unique<QxNetDataContaintView>(QRectF(0, 0, w, h), nullptr, &center);
        container->setNetDataView(graph);
        return graph;
    }
    void fill(QxNetDataView* graph, int count, float down = 10, float up = 5) {
        // The values rise by one with each sample, so a sample read back tells its position in the
        // sequence.
        for (int i = 0; i < count; ++i) graph->addNetData({down + float(i), up + float(i)});
    }
    // Discards the picture. A drawing pass is needed because lastDrawn() describes the latest one.
    void draw() { (void)vb::ui::renderWidget(window.get(), 1.0); }
    // Zooms and slides follow the clock, so the final frame can be checked only after time has
    // moved and the events have run.
    void settle() {
        clock->advanceSeconds(1);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::NotificationCenter center;
    Listener listener;
    std::unique_ptr<vb::ui::View> window;
    std::unique_ptr<QxNetDataContaintView> container;
};

TEST(StatNetTextTest, TimesSizesAndSpeeds) {
    const struct {
        quint64 seconds;
        const char* text;
    } times[] = {{59, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {0, "00:00"}};
    for (const auto& c : times) EXPECT_EQ(QxNetText::stringWithTimer(c.seconds), c.text);
    // The values are in KB. 1024 still prints as K and the next unit starts above it: 1025 / 1024
    // is 1.0M, and 2097152 / 1048576 is 2.0G.
    const struct {
        float value;
        const char* size;
    } sizes[] = {{1024, "1024.0K"}, {1025, "1.0M"}, {2097152, "2.0G"}};
    for (const auto& c : sizes) EXPECT_EQ(QxNetText::getBytesSizeText(c.value), c.size);
    // Below 1 KB the text is in bytes (0.5 * 1024 = 512). 50 keeps one decimal, 150 and 1000 have
    // none, and 2048 / 1024 gives 2.0MB.
    const struct {
        float value;
        const char* speed;
    } speeds[] = {{0.5f, "512B"}, {50, "50.0KB"}, {150, "150KB"}, {1000, "1000KB"}, {2048, "2.0MB"}};
    for (const auto& c : speeds) EXPECT_EQ(QxNetText::getSpeedText(c.value), c.speed);
}

TEST_F(StatNetGraphTest, TheRingGrowsToAnHourThenDropsTheOldest) {
    QxNetDataView* graph = make();
    EXPECT_EQ(graph->netDataCount(), 1) << "one zero sample";
    graph->addNetData({1, 2});
    EXPECT_EQ(graph->netDataCount(), 2);
    // Two samples are in already, so 3598 more fill the ring exactly and the zero sample is still
    // the oldest.
    fill(graph, kRing - 2);
    EXPECT_EQ(graph->netDataCount(), kRing);
    EXPECT_EQ(graph->sampleAt(0), (QxNetSpeedSample{0, 0}));
    graph->addNetData({7, 8});
    EXPECT_EQ(graph->netDataCount(), kRing);
    EXPECT_EQ(graph->sampleAt(0), (QxNetSpeedSample{1, 2})) << "the zero sample went";
    EXPECT_EQ(graph->sampleAt(kRing - 1), (QxNetSpeedSample{7, 8}));
    // Values that are not a number or are negative are stored as 0, so neither can reach the
    // height calculation or the sums.
    graph->addNetData({std::numeric_limits<float>::quiet_NaN(), -3});
    EXPECT_EQ(graph->sampleAt(kRing - 1), (QxNetSpeedSample{0, 0}));
}

TEST_F(StatNetGraphTest, WhileASelectionIsShownSamplesQueueAndAMergeLargerThanTheRingWraps) {
    QxNetDataView* graph = make();
    fill(graph, 100);
    graph->mouseDownAt({3650, 50}, 1);
    // Both points lie to the right of the 3600-point graph, and the drag must still give a
    // selection. There is no mouse-up, so it stays without a zoom.
    graph->mouseDraggedTo({3680, 50});
    ASSERT_FALSE(graph->drawBackRect().isNull());
    graph->addNetData({3, 4});
    graph->refreshNetData();
    // The queue is flat: download and upload of one sample stand next to each other, two floats
    // for each sample.
    EXPECT_EQ(graph->tempDataArray(), (QList<float>{3, 4}));
    EXPECT_EQ(graph->netDataCount(), 101) << "the bars stay";

    // With the sample above this makes 3650 queued samples, 50 more than the ring holds.
    for (int i = 0; i < kRing + 49; ++i) graph->addNetData({float(i), 1});
    const int start = graph->startIndex();
    graph->addTempsDataToNetData();
    EXPECT_EQ(graph->netDataCount(), kRing);
    // 101 stored and 3650 queued samples make 3751, which is 151 too many, so the oldest position
    // moves on by 151 within the ring.
    EXPECT_EQ(graph->startIndex(), (start + 101 + kRing + 50 - kRing) % kRing);
    EXPECT_EQ(graph->sampleAt(kRing - 1), (QxNetSpeedSample{float(kRing + 48), 1}));
    EXPECT_TRUE(graph->tempDataArray().isEmpty());
}

TEST_F(StatNetGraphTest, BarHeightsFollowTheBands) {
    QxNetDataView* graph = make(kRing, 210);  // one unit: (210 - 10) / 20 = 10 points
    const struct {
        double bytesPerSecond;
        // 500 bytes fill the first unit of 10 points. At 501 the next band begins with 10 * (1 +
        // 501 / 5120), about 10.98. From 10 MB/s (10485760) on the height stays at 90, so 20 MB/s
        // looks the same.
        float height;
    } cases[] = {{0, 0}, {500, 10}, {501, 10 * (1 + 501.0f / 5120)}, {10485760, 90}, {20 * 1048576, 90}};
    for (const auto& c : cases) {
        // Samples are in KB/s while the table is in bytes. The flag picks the field, and the other
        // one is 0, so reading the wrong field would give height 0.
        const float kb = float(c.bytesPerSecond / 1024);
        EXPECT_FLOAT_EQ(graph->getDrawRectHeight({kb, 0}, false), c.height) << c.bytesPerSecond;
        EXPECT_FLOAT_EQ(graph->getDrawRectHeight({0, kb}, true), c.height) << c.bytesPerSecond;
    }
}

TEST_F(StatNetGraphTest, HoverSnapsAndItsBoxesStayInsideTheirLimits) {
    QxNetDataView* graph = make(kRing, 110);
    // With the zero sample there are 21 blocks of one point each, covering x 3579 to 3600.
    fill(graph, 20, 100, 100);
    graph->mouseMovedTo({3590.3, 40});
    EXPECT_EQ(graph->mousePoint(), QPointF(3590.5, 40)) << "the middle of the block under the pointer";
    draw();
    const auto& d = graph->lastDrawn();
    ASSERT_TRUE(d.hovered.has_value());
    // The usual place is 5 points right of the block, as at 3500 below. Here that would end at
    // 3590 + 5 + 45 = 3640, beyond the edge, so the box ends 5 points to the left instead.
    EXPECT_EQ(d.timeBox, QRectF(3590 - 50, 5, 45, 15)) << "within 50 points of the right edge it flips";
    EXPECT_GE(d.downBox.y(), 23);
    EXPECT_LE(d.upBox.y(), 110 - 30);
    EXPECT_LE(d.upBox.right(), 3600 - 2 + 1e-9);

    graph->mouseMovedTo({3500, 40});
    draw();
    EXPECT_EQ(graph->lastDrawn().timeBox, QRectF(3505, 5, 45, 15));

    // The new sample moves the others one block left and takes x 3599 to 3600, which is where the
    // pointer goes next.
    graph->addNetData({0, 100});
    graph->mouseMovedTo({3599.5, 40});
    draw();
    EXPECT_TRUE(graph->lastDrawn().downBox.isNull()) << "no download: upload box only";
    EXPECT_FALSE(graph->lastDrawn().upBox.isNull());
}

TEST_F(StatNetGraphTest, TheOutlineFollowsTheEnvelopeWhereBarsShareAPoint) {
    // 360 points wide: ten samples per point.
    QxNetDataView* graph = make(360, 210);
    const float kb500 = 500.0f / 1024;  // exactly one unit (10 points)
    // The last value is the newest and lies at the right. With the zero sample in front, the first
    // bar starts at 359.3, the 500-byte bar at 359.4 and the tallest at 359.6.
    const float downs[] = {kb500, 0, 4 * kb500, 0, 0, kb500};
    for (float v : downs) graph->addNetData({v, 0});
    draw();
    const QList<QPointF>& p = graph->lastDrawn().downOutline;
    // Seven samples (the zero one first), each 0.1 wide but drawn 1.0 wide.
    const double mid = 105, x0 = 360 - 7 * 0.1;
    // A small tolerance is needed because steps of 0.1 have no exact binary value.
    auto near = [](QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-4 && std::abs(a.y() - b.y()) < 1e-4; };
    const QList<QPointF> expected = {
        {x0, mid},             // the middle line at the oldest bar
        {x0, mid},             // its end (height 0)
        {x0 + 0.1, mid},       // the next bar is taller: along c's height,
        {x0 + 0.1, mid - 10},  // up to it
        {x0 + 0.3, mid - 10},  // a taller one inside its point
        {x0 + 0.3, mid - 10 * (2 + (4 * 500.0 - 5120 * 0) / 5120)},
    };
    ASSERT_GE(p.size(), expected.size());
    for (qsizetype i = 0; i < 4; ++i) EXPECT_TRUE(near(p[i], expected[i])) << i << ": " << p[i].x() << "," << p[i].y();
    EXPECT_NEAR(p[4].x(), x0 + 0.3, 1e-4);
    // It ends at the middle line's right end.
    EXPECT_TRUE(near(p.last(), QPointF(360, mid)));
    for (const QPointF& point : p) EXPECT_LE(point.y(), mid + 1e-9) << "download lies below the middle";
}

TEST_F(StatNetGraphTest, ClicksDragsAndZoom) {
    QxNetDataView* graph = make();
    // 1001 samples with the zero one, so the data begins at x 2599 and everything left of that is
    // empty.
    fill(graph, 1000);
    // A click with an empty queue only clears.
    graph->mouseDownAt({3500, 50}, 1);
    graph->mouseUpAt();
    EXPECT_TRUE(graph->drawBackRect().isNull());
    EXPECT_EQ(graph->selectedRange().length, 0u);

    // A drag wholly left of the data clears at mouse-up.
    graph->mouseDownAt({100, 50}, 1);
    graph->mouseDraggedTo({200, 50});
    graph->mouseUpAt();
    EXPECT_TRUE(graph->drawBackRect().isNull());

    // One starting left of the data is cut to its edge (2599); it zooms.
    graph->mouseDownAt({2000, 50}, 1);
    graph->mouseDraggedTo({3200.2, 50});
    graph->mouseUpAt();
    EXPECT_DOUBLE_EQ(graph->drawBackRect().x(), 3600 - 1001);
    EXPECT_EQ(graph->selectedRange().location, 0u);
    ASSERT_EQ(listener.scales.size(), 1);
    // The end 3200.2 snaps to the block's middle, 3200.5. The selection is then 601.5 points wide
    // and the zoom is 3600 / 601.5, about 5.99.
    EXPECT_NEAR(listener.scales[0], 3600.0 / (3200.5 - 2599), 1e-3);
    settle();
    // The selection starts at the oldest sample, which lies 1001 sample widths from the graph's
    // right end. The frame must move left by all that comes before it.
    EXPECT_NEAR(graph->frame().x(), -(graph->frame().width() - 1001 * graph->frame().width() / kRing), 1e-6)
        << "the selection starts at the visible left edge";

    // A double click: 1.0 and the delegate told; the same scale again changes nothing.
    graph->mouseDownAt({3000, 50}, 2);
    // The delegate hears of the new scale at once, while the frame reaches its place only after
    // settle().
    EXPECT_EQ(listener.scales.last(), 1.0f);
    settle();
    EXPECT_EQ(graph->frame(), QRectF(0, 0, 3600, 110));
    graph->setScaleSize(1.0f);
    EXPECT_EQ(listener.scales.size(), 2);

    // A short selection asks for more than 60: exactly 60. At 60 a new one stays without zooming.
    graph->mouseDownAt({3590, 50}, 1);
    // About 3 of 3600 points would ask for a zoom near 1200, far above the limit.
    graph->mouseDraggedTo({3593, 50});
    graph->mouseUpAt();
    EXPECT_EQ(graph->scaleSize(), 60.0f);
    EXPECT_EQ(listener.scales.last(), 60.0f);
    settle();
    // After a zoom only a part of the graph is in view, so the points are counted from
    // visibleLeft().
    graph->mouseDownAt({graph->visibleLeft() + 10, 50}, 1);
    graph->mouseDraggedTo({graph->visibleLeft() + 200, 50});  // blocks are 60 wide now
    graph->mouseUpAt();
    EXPECT_EQ(graph->scaleSize(), 60.0f);
    EXPECT_FALSE(graph->drawBackRect().isNull());
    EXPECT_EQ(listener.scales.size(), 3);
}

TEST_F(StatNetGraphTest, WithoutASelectionTheNewestSampleStaysAtTheRightEdge) {
    QxNetDataView* graph = make(600);
    fill(graph, 50);
    graph->setScaleSize(10);
    settle();
    // At scale 10 the graph is 6000 points wide in a window of 600, so its origin must be 600 -
    // 6000 = -5400 to keep the right ends together.
    EXPECT_EQ(graph->frame(), QRectF(-5400, 0, 6000, 110));
    EXPECT_DOUBLE_EQ(graph->frame().right(), 600);
    // A live resize that hides part of a selection drops it.
    graph->mouseDownAt({5990, 50}, 1);
    graph->mouseDraggedTo({5995.5, 50});
    graph->mouseUpAt();
    ASSERT_NE(graph->selectedRange().length, 0u);
    settle();
    // The window now shows x 5000 to 5600, while the selection lies near the graph's right end,
    // out of view.
    graph->setFrameOrigin(QPointF(-5000, 0));
    graph->viewDidEndLiveResize();
    EXPECT_EQ(graph->selectedRange().length, 0u);
    EXPECT_TRUE(graph->drawBackRect().isNull());
}

TEST_F(StatNetGraphTest, AClickMergesTheQueueAndSlidesTheBarsIn) {
    QxNetDataView* graph = make(600);
    fill(graph, 50);
    graph->mouseDownAt({595, 50}, 1);
    graph->mouseDraggedTo({598, 50});
    graph->mouseUpAt();
    settle();
    const QRectF before = graph->frame();
    // The selection is still shown, so these samples wait in the queue and the bars do not move
    // yet.
    fill(graph, 36);
    graph->mouseDownAt({graph->visibleLeft() + 10, 50}, 1);
    EXPECT_EQ(graph->netDataCount(), 51 + 36);
    // The merge happens on mouse-down. At scale 60 the graph is 36000 points wide and a sample
    // takes 10, so 36 samples start it 360 points to the right. The slide then brings it back to
    // its old frame.
    EXPECT_DOUBLE_EQ(graph->frame().x(), before.x() + double(qint64(36 * before.width() / kRing)));
    settle();
    EXPECT_EQ(graph->frame(), before);
}

TEST_F(StatNetGraphTest, ASelectionOfThreeHoldsThreeSamplesAndTheContainerSumsThem) {
    QxNetDataView* graph = make();
    fill(graph, 10, 100, 1000);  // downs 100..109, ups 1000..1009 KB/s
    // Positions 7, 8, 9 of 11 (the zero sample first): samples 6, 7, 8.
    graph->mouseDownAt({3600 - 11 + 7.2, 50}, 1);
    graph->mouseDraggedTo({3600 - 11 + 10.2, 50});
    // The drag runs from block 7 to block 10 and the end block is not included, which leaves 7, 8
    // and 9.
    EXPECT_EQ(graph->selectedRange(), (QxNetDataView::Range{7, 3}));
    const QList<QxNetSpeedSample> items = graph->selectedItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.first(), (QxNetSpeedSample{106, 1006}));
    EXPECT_TRUE(container->needShowData());
    // One sample stands for one second, so three samples are 00:03 and the sum of their KB/s is
    // directly an amount in KB: 321 down and 3021 up.
    EXPECT_EQ(container->timeStr(), "00:03");
    EXPECT_EQ(container->totalDownStr(), QxNetText::getBytesSizeText(106 + 107 + 108));
    EXPECT_EQ(container->totalUpStr(), QxNetText::getBytesSizeText(1006 + 1007 + 1008));
    // Up to the newest sample: never past it.
    graph->mouseDraggedTo({3600, 50});
    // The end is cut at the 11 samples, so positions 7 to 10 remain.
    EXPECT_EQ(graph->selectedItems().size(), 4);
    EXPECT_EQ(graph->selectedItems().last(), (QxNetSpeedSample{109, 1009}));
}

TEST_F(StatNetGraphTest, PicturesOfTheGraphMatchTheirReferences) {
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // Settles before drawing, so no picture catches a zoom or slide half way.
    auto shoot = [&](QWidget* widget, const char* name) {
        settle();
        const QString file = dir + QStringLiteral("/net-graph-%1.png").arg(QString::fromLatin1(name));
        ASSERT_TRUE(vb::ui::renderWidget(widget, 1.0).save(file));
        files << file;
    };
    // The curve depends on the index alone, so each run draws the same picture. Every 97th sample
    // gets 900 KB/s more, which puts tall bars among low ones: sample 0 is 940 down and 14 up.
    auto wave = [](int i) {
        return QxNetSpeedSample{float(40 + 35 * std::sin(i / 40.0) + (i % 97 == 0 ? 900 : 0)),
                                float(8 + 6 * std::cos(i / 25.0))};
    };
    QxNetDataView* graph = make(600, 150);
    shoot(window.get(), "empty");
    // 900 samples at six to a point fill about 150 of the 600 points, at the right.
    for (int i = 0; i < 900; ++i) graph->addNetData(wave(i));
    shoot(window.get(), "partly-filled");
    for (int i = 900; i < kRing; ++i) graph->addNetData(wave(i));
    shoot(window.get(), "full");
    graph->mouseMovedTo({420, 60});
    shoot(window.get(), "hovered");
    // Ends the hover, so its boxes do not appear in the selection pictures.
    graph->mouseExitedView();
    graph->mouseDownAt({300, 60}, 1);
    // No mouse-up follows, because letting go would zoom in before the selection is drawn.
    graph->mouseDraggedTo({400, 60});
    shoot(window.get(), "selection");
    shoot(container.get(), "selection-totals");
    graph->mouseDownAt({300, 60}, 2);
    graph->setScaleSize(10);
    shoot(window.get(), "zoom-10");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("stat/net")));
}

}  // namespace
