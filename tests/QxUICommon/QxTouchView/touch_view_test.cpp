// The page swipe view under synthetic two-finger touches and the manual clock:
// travel thresholds, the direction lock, the move-step limit, scroll gating,
// lifts with no travel, the version gate, the history of the stack view, and a
// picture of a swipe in progress.
#include "QxTouchView/QxStackTouchView.h"
#include "QxTouchView/QxTouchView.h"

#include "platform/dispatch/clock.h"
#include "platform/system/version.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QWheelEvent>
#include <cmath>

namespace {

using vb::ui::TouchPad;

constexpr double kW = 200, kH = 100;
const QColor kCurrent(200, 40, 40), kPrevious(40, 40, 200), kNext(40, 160, 40);

QImage solid(const QColor& color) {
    QImage image(int(kW), int(kH), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

struct Source : QxTouchViewDataSource {
    QxSnapshotPtr pre = QxSnapshot::snapshot(solid(kPrevious), QStringLiteral("previous"));
    QxSnapshotPtr next = QxSnapshot::snapshot(solid(kNext), QStringLiteral("next"));
    int preAsked = 0, nextAsked = 0;
    QxSnapshotPtr preItem(QxTouchView*) override { return ++preAsked, pre; }
    QxSnapshotPtr nextItem(QxTouchView*) override { return ++nextAsked, next; }
};

struct Recorder : QxTouchViewDelegate {
    QStringList pages;  // "back:<info>" / "forward:<info>"
    int layerOn = 0, layerOff = 0;
    void goBack(QxTouchView*, const QVariant& info) override { pages << "back:" + info.toString(); }
    void goForward(QxTouchView*, const QVariant& info) override { pages << "forward:" + info.toString(); }
    void wantsLayer(QxTouchView*, bool flag) override { ++(flag ? layerOn : layerOff); }
};

// A view inside the page that scrolls: it takes the scroll events itself.
struct Scroller : vb::ui::View {
    using View::View;
    void scrollWheel(vb::ui::Event& event) override { event.accept(); }
};

// A window holding a touch view of kW x kH with a page (a red view) inside.
template <class TouchViewT>
class SwipeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = new vb::ui::Window({100, 100, kW, kH}, vb::ui::BorderlessWindowMask);
        view = new TouchViewT({0, 0, kW, kH}, window->contentView());
        page = new vb::ui::View({0, 0, kW, kH}, view);
        page->setBackgroundColor(kCurrent);
        view->setDelegate(&delegate);
        view->setDataSource(&source);
        window->show();
        pad = std::make_unique<TouchPad>(view);
    }
    void TearDown() override {
        pad.reset();
        delete window;
    }

    // A scroll event as the window system delivers it: to the widget under the
    // pointer, then to its parents while none takes it (Qt passes only its
    // own spontaneous wheel events up, so the walk is done here).
    void scroll(QWidget* at = nullptr) {
        for (QWidget* w = at ? at : page; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(-4, 0), QPoint(-120, 0),
                              Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(w, &wheel);
            if (wheel.isAccepted()) break;
        }
    }
    // Two fingers down, one above the other, and the scroll events a swipe
    // brings. They start at x 0.25, from where a travel of 0.2 either way
    // lands exactly on the threshold in doubles.
    static constexpr double kStartX = 0.25;
    void begin() {
        fingers = pad->begin({{kStartX, 0.35}, {kStartX, 0.65}});
        scroll();
    }
    // Both fingers at `travel` from their start, after `wait` seconds.
    void moveTo(double travel, double wait = 0.05) {
        clock->advanceSeconds(wait);
        pad->move({{fingers[0], {kStartX + travel, 0.35}}, {fingers[1], {kStartX + travel, 0.65}}});
    }
    void lift() { pad->end({fingers[0], fingers[1]}); }
    void swipe(double travel) {
        begin();
        moveTo(travel / 2);
        moveTo(travel);
        lift();
        clock->advanceSeconds(1);
    }

    bool picturesShown() const {
        return view->moveDisplayView() && view->moveDisplayView()->superview() == view &&
               view->moveDisplayView()->isVisibleTo(view) && view->imgView1() && view->imgView1()->isVisibleTo(view);
    }
    bool picturesGone() const {
        return !view->imgView1() && !view->imgView2() && view->moveDisplayView() &&
               view->moveDisplayView()->superview() == nullptr;
    }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    vb::ui::Window* window = nullptr;
    TouchViewT* view = nullptr;
    vb::ui::View* page = nullptr;
    std::unique_ptr<TouchPad> pad;
    QList<QVariant> fingers;
    Source source;
    Recorder delegate;
};

using TouchViewTest = SwipeFixture<QxTouchView>;
using StackTouchViewTest = SwipeFixture<QxStackTouchView>;

// --- thresholds -------------------------------------------------------------------

struct LiftCase {
    double travel;
    QString page;    // delegate call after the slide, "" for none
    double targetX;  // where the moving picture ends
};

void PrintTo(const LiftCase& c, std::ostream* os) { *os << "travel " << c.travel; }

class ThresholdTest : public TouchViewTest, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(ThresholdTest, LiftDecidesBySignedTravelBeyondPointTwo) {
    const LiftCase c = GetParam();
    begin();
    moveTo(c.travel);
    ASSERT_TRUE(picturesShown());
    const QRectF moving = view->moveDisplayView()->frame();
    EXPECT_NEAR(moving.x(), c.travel * kW - 16, 1e-9);
    EXPECT_EQ(moving.width(), kW + 32);
    EXPECT_FALSE(page->isVisibleTo(view));

    lift();
    EXPECT_TRUE(view->isAnimation());
    EXPECT_FALSE(view->isTracking());
    EXPECT_EQ(view->moveDistance(), 0);
    EXPECT_EQ(view->touchType(), 0);
    // The slide lasts 0.2 s over the moving view's whole width.
    const double mw = kW + 32, x = moving.x();
    const double duration = c.targetX > 0     ? 0.2 * (mw - x) / mw
                            : c.targetX < -16 ? 0.2 * (mw + x) / mw
                                              : 0.2 * (mw - std::abs(x)) / mw;
    clock->advanceSeconds(duration - 0.006);
    EXPECT_TRUE(delegate.pages.isEmpty());
    EXPECT_TRUE(view->isAnimation());
    clock->advanceSeconds(0.012);
    EXPECT_FALSE(view->isAnimation());
    EXPECT_EQ(delegate.pages, c.page.isEmpty() ? QStringList() : QStringList{c.page});
    EXPECT_NEAR(view->moveDisplayView()->frame().x(), c.targetX, 1e-6);
    EXPECT_TRUE(picturesGone());
    EXPECT_TRUE(page->isVisibleTo(view));
    EXPECT_EQ(delegate.layerOff, 1);
}

INSTANTIATE_TEST_SUITE_P(Travel, ThresholdTest,
                         // 0.2 itself is no page change: the travel must go beyond it.
                         ::testing::Values(LiftCase{0.25, "back:previous", kW + 16},
                                           LiftCase{0.21, "back:previous", kW + 16}, LiftCase{0.20, "", -16},
                                           LiftCase{0.10, "", -16}, LiftCase{-0.25, "forward:next", -(kW + 48)},
                                           LiftCase{-0.21, "forward:next", -(kW + 48)}, LiftCase{-0.20, "", -16},
                                           LiftCase{-0.10, "", -16}));

// --- direction ----------------------------------------------------------------------

TEST_F(TouchViewTest, FirstStepFixesTheDirectionAndCrossingBackOnlyCancels) {
    begin();
    moveTo(-0.1);
    EXPECT_EQ(view->touchType(), QxTouchView::TouchTypeForward);
    EXPECT_EQ(source.nextAsked, 1);
    EXPECT_EQ(source.preAsked, 0);
    EXPECT_EQ(view->imgView1()->image(), source.next->snapshotImage());
    ASSERT_TRUE(picturesShown());

    // Across the start: the page shows again, the direction stays forward.
    moveTo(0.3);
    EXPECT_EQ(view->touchType(), QxTouchView::TouchTypeForward);
    EXPECT_FALSE(view->moveDisplayView()->isVisibleTo(view));
    EXPECT_FALSE(view->imgView1()->isVisibleTo(view));
    EXPECT_TRUE(page->isVisibleTo(view));
    EXPECT_EQ(view->moveDisplayView()->frame().x(), -16);
    EXPECT_EQ(source.preAsked, 0);

    // Back on the forward side the pictures return.
    moveTo(-0.15);
    EXPECT_TRUE(picturesShown());
    EXPECT_NEAR(view->moveDisplayView()->frame().x(), -0.15 * kW - 16, 1e-9);

    // Lifting on the wrong side is no swipe back: it slides back to rest.
    moveTo(0.3);
    lift();
    clock->advanceSeconds(1);
    EXPECT_TRUE(delegate.pages.isEmpty());
    EXPECT_TRUE(picturesGone());
    EXPECT_EQ(source.preAsked, 0);
}

TEST_F(TouchViewTest, NoPageThatWayShowsNoPicturesAndLiftEndsAtOnce) {
    source.pre = nullptr;
    begin();
    moveTo(0.3);
    EXPECT_EQ(source.preAsked, 1);
    EXPECT_FALSE(picturesShown());
    EXPECT_TRUE(page->isVisibleTo(view));
    lift();
    EXPECT_FALSE(view->isAnimation());
    EXPECT_TRUE(picturesGone());
    EXPECT_EQ(delegate.layerOff, 1);
    clock->advanceSeconds(1);
    EXPECT_TRUE(delegate.pages.isEmpty());
}

// --- move steps -----------------------------------------------------------------------

TEST_F(TouchViewTest, MoveStepsCloserThanFourHundredthsAreSkipped) {
    begin();
    moveTo(-0.05, 0);
    EXPECT_EQ(delegate.layerOn, 1);
    const double first = view->moveDisplayView()->frame().x();

    moveTo(-0.10, 0.039);  // too soon: the distance is noted, the picture stays
    EXPECT_DOUBLE_EQ(view->moveDistance(), -0.10);
    EXPECT_EQ(view->moveDisplayView()->frame().x(), first);
    EXPECT_EQ(delegate.layerOn, 1);

    moveTo(-0.12, 0.001);  // 0.04 s after the last step
    EXPECT_NEAR(view->moveDisplayView()->frame().x(), -0.12 * kW - 16, 1e-9);
    EXPECT_EQ(delegate.layerOn, 2);

    // A step that was too soon is not the one the lift goes by: 0.3 decides.
    moveTo(-0.30, 0.01);
    EXPECT_EQ(delegate.layerOn, 2);
    lift();
    clock->advanceSeconds(1);
    EXPECT_EQ(delegate.pages, QStringList{"forward:next"});
}

TEST_F(TouchViewTest, MovesAreFollowedOnlyWhileScrollEventsReachTheView) {
    fingers = pad->begin({{kStartX, 0.35}, {kStartX, 0.65}});
    moveTo(0.3);
    EXPECT_EQ(view->moveDistance(), 0);
    EXPECT_EQ(source.preAsked, 0);
    lift();

    // A scrolling view inside the page takes the scroll events itself.
    auto* scroller = new Scroller({0, 0, kW, kH / 2}, page);
    scroller->show();
    fingers = pad->begin({{kStartX, 0.35}, {kStartX, 0.65}});
    scroll(scroller);
    EXPECT_FALSE(view->isScrollWheel());
    moveTo(0.3);
    EXPECT_EQ(source.preAsked, 0);
    lift();

    // Over the plain page the scroll events pass up to the touch view.
    begin();
    EXPECT_TRUE(view->isScrollWheel());
    moveTo(0.3);
    EXPECT_TRUE(picturesShown());
}

TEST_F(TouchViewTest, OnlyTwoFingersStartASwipe) {
    pad->begin({{0.3, 0.5}, {0.5, 0.5}, {0.7, 0.5}});
    EXPECT_FALSE(view->isTracking());
    pad->cancelAll();

    const QVariant one = pad->begin(QPointF(0.4, 0.5));
    EXPECT_FALSE(view->isTracking());
    // A resting finger counts: with it the second finger makes two.
    const QVariant resting = pad->begin(QPointF(0.6, 0.5), true);
    EXPECT_TRUE(view->isTracking());
    pad->end({one, resting});
    EXPECT_FALSE(view->isTracking());
}

// --- lifts without travel -----------------------------------------------------------------

TEST_F(TouchViewTest, LiftWithZeroTravelRemovesShownPicturesWithoutASlide) {
    begin();
    moveTo(-0.1);
    ASSERT_TRUE(picturesShown());
    moveTo(0.0);  // the fingers are back at their start: no step runs
    EXPECT_EQ(view->moveDistance(), 0);
    EXPECT_TRUE(picturesShown());

    lift();
    EXPECT_FALSE(view->isAnimation());
    EXPECT_TRUE(picturesGone());
    EXPECT_TRUE(page->isVisibleTo(view));
    EXPECT_EQ(delegate.layerOff, 1);
    EXPECT_TRUE(delegate.pages.isEmpty());

    // The next swipe makes new pictures and changes the page.
    swipe(0.3);
    EXPECT_EQ(delegate.pages, QStringList{"back:previous"});
    EXPECT_TRUE(picturesGone());
}

TEST_F(TouchViewTest, TapChangesNothingAndTheNextSwipeWorks) {
    auto* hiddenByPage = new vb::ui::View({10, 10, 20, 20}, view);
    hiddenByPage->hide();
    begin();
    lift();
    EXPECT_EQ(delegate.layerOn + delegate.layerOff, 0);
    EXPECT_EQ(source.preAsked + source.nextAsked, 0);
    EXPECT_FALSE(view->imgView1());
    EXPECT_FALSE(view->isAnimation());

    swipe(-0.3);
    EXPECT_EQ(delegate.pages, QStringList{"forward:next"});
    // Pictures hide the page's views only while they show.
    EXPECT_TRUE(page->isVisibleTo(view));
    EXPECT_TRUE(hiddenByPage->isHidden());
}

TEST_F(TouchViewTest, NoSwipeBeginsWhileTheClosingSlideRuns) {
    begin();
    moveTo(0.3);
    lift();
    ASSERT_TRUE(view->isAnimation());
    fingers = pad->begin({{kStartX, 0.35}, {kStartX, 0.65}});
    EXPECT_FALSE(view->isTracking());
    lift();
    EXPECT_TRUE(view->isAnimation());  // the second lift leaves the slide alone
    clock->advanceSeconds(1);
    EXPECT_EQ(delegate.pages, QStringList{"back:previous"});
    EXPECT_EQ(delegate.layerOff, 1);
}

TEST_F(TouchViewTest, CurrentPictureIsTakenAtEachSwipeStart) {
    begin();
    moveTo(0.1);
    EXPECT_EQ(view->currentItem()->snapshotImage().pixelColor(100, 50), kCurrent);
    EXPECT_EQ(view->imgView2()->image().pixelColor(100, 50), kCurrent);
    lift();
    clock->advanceSeconds(1);
    page->setBackgroundColor(kNext);
    begin();
    moveTo(0.1);
    EXPECT_EQ(view->currentItem()->snapshotImage().pixelColor(100, 50), kNext);
}

// --- version gate ----------------------------------------------------------------------------

struct VersionCase {
    const char* configured;
    bool canTouch;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << "version \"" << c.configured << '"'; }

class VersionGateTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionGateTest, SwipingNeedsTenSevenOrLater) {
    vb::test::ensureGuiApp();
    const QByteArray saved = qgetenv(vb::kSystemVersionVariable);
    qputenv(vb::kSystemVersionVariable, GetParam().configured);
    QxTouchView view({0, 0, kW, kH});
    if (saved.isNull())
        qunsetenv(vb::kSystemVersionVariable);
    else
        qputenv(vb::kSystemVersionVariable, saved);
    EXPECT_EQ(view.canTouch(), GetParam().canTouch);
    EXPECT_EQ(view.acceptsTouchEvents(), GetParam().canTouch);
    EXPECT_EQ(bool(view.currentItem()), GetParam().canTouch);
    EXPECT_EQ(bool(view.moveDisplayView()), GetParam().canTouch);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionGateTest,
                         ::testing::Values(VersionCase{"10.6", false}, VersionCase{"10.6.8", false},
                                           VersionCase{"10.5", false}, VersionCase{"10.7", true},
                                           VersionCase{"10.10", true}, VersionCase{"11.0", true}, VersionCase{"", true},
                                           VersionCase{"ten", true}));

TEST(SystemVersionTest, ParsesConfiguredTexts) {
    vb::SystemVersion v;
    ASSERT_TRUE(vb::parseSystemVersion("10.7.4", &v));
    EXPECT_EQ(v, (vb::SystemVersion{10, 7, 4}));
    ASSERT_TRUE(vb::parseSystemVersion(" 10.10 ", &v));
    EXPECT_EQ(v, (vb::SystemVersion{10, 10, 0}));
    EXPECT_GT(v, (vb::SystemVersion{10, 7, 4}));
    for (const char* bad : {"", "10", "10.", "10.7.4.1", "a.b", "10.-1", "10.+7"})
        EXPECT_FALSE(vb::parseSystemVersion(QString::fromLatin1(bad), &v)) << bad;
}

// --- history ------------------------------------------------------------------------------------

QVariantList infos(const QxStackTouchView& view) {
    QVariantList out;
    for (const QxSnapshotPtr& item : view.snapshotItems()) out << item->info();
    return out;
}

TEST_F(StackTouchViewTest, HistoryKeepsTheLastTenAndAddingAfterGoingBackDropsWhatWasAhead) {
    for (int i = 1; i <= 11; ++i) view->addSnapshotWithInfo(i);
    QVariantList expected;
    for (int i = 2; i <= 11; ++i) expected << i;
    EXPECT_EQ(infos(*view), expected);
    EXPECT_EQ(view->currentItem(), view->snapshotItems().last());

    swipe(0.3);
    swipe(0.3);
    EXPECT_EQ(delegate.pages, (QStringList{"back:10", "back:9"}));
    EXPECT_EQ(view->currentItem()->info(), 9);
    EXPECT_EQ(source.preAsked + source.nextAsked, 0);  // the history answers, never the data source

    view->addSnapshotWithInfo(12);
    expected = {2, 3, 4, 5, 6, 7, 8, 9, 12};
    EXPECT_EQ(infos(*view), expected);
    EXPECT_EQ(view->currentItem()->info(), 12);

    // At the newest page there is nothing ahead: a forward swipe changes nothing.
    swipe(-0.3);
    EXPECT_EQ(delegate.pages.size(), 2);
    EXPECT_TRUE(picturesGone());
}

TEST_F(StackTouchViewTest, ForwardReturnsToThePageLeftAndShowsItAsItLastLooked) {
    view->addSnapshotWithInfo(QStringLiteral("list"));
    page->setBackgroundColor(kNext);
    view->addSnapshotWithInfo(QStringLiteral("detail"));
    page->setBackgroundColor(kPrevious);  // the detail page changed after it was recorded

    begin();
    moveTo(0.3);
    EXPECT_EQ(view->imgView1()->image().pixelColor(100, 50), kCurrent);  // the list below
    lift();
    clock->advanceSeconds(1);
    EXPECT_EQ(delegate.pages, QStringList{"back:list"});
    EXPECT_EQ(view->snapshotItems().last()->snapshotImage().pixelColor(100, 50), kPrevious);

    swipe(-0.3);
    EXPECT_EQ(delegate.pages, (QStringList{"back:list", "forward:detail"}));
    EXPECT_EQ(view->currentItem(), view->snapshotItems().last());
    EXPECT_EQ(view->snapshotItems().size(), 2);
}

// --- picture -------------------------------------------------------------------------------------

TEST_F(TouchViewTest, PictureOfASwipeInProgress) {
    begin();
    moveTo(0.3);
    const QImage shot = vb::ui::renderWidget(window);
    const QString file = QDir::current().filePath(QStringLiteral("swipe-in-progress.png"));
    EXPECT_TRUE(shot.save(file)) << file.toStdString();

    // Left of the moving picture the previous page shows; the current page has
    // moved right by 0.3 of the width, with its shadow just left of it.
    const int edge = int(0.3 * kW);
    EXPECT_EQ(shot.pixelColor(edge - 30, 50), kPrevious);
    EXPECT_EQ(shot.pixelColor(edge + 20, 50), kCurrent);
    EXPECT_EQ(shot.pixelColor(int(kW) - 1, 50), kCurrent);
    const QColor shadow = shot.pixelColor(edge - 2, 50);
    EXPECT_LT(shadow.blue(), kPrevious.blue() - 20) << "no shadow at the moving picture's edge";
    EXPECT_EQ(shadow.red(), shadow.green());

    EXPECT_TRUE(vb::test::matchReferences({file}, QStringLiteral("swipe")));
}

}  // namespace
