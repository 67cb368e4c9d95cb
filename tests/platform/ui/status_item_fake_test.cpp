// The tray item against the fake tray: what is sent, and what the host's
// clicks and wheel steps become for the item's view.
#include "platform/dispatch/dispatch.h"
#include "platform/ui/geometry.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_item.h"
#include "platform/ui/view.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <QPointer>
#include <memory>

namespace {

using namespace vb::ui;

// A view that records what reaches it and paints one colour.
class RecordingView : public View {
public:
    explicit RecordingView(QRectF frame) : View(frame, nullptr) {}
    QStringList calls;
    // Setting this tells nobody. The item finds out when it next draws the view, on refresh() or
    // on a timed look.
    QColor colour = Qt::red;
    void mouseDown(Event& e) override { calls << QStringLiteral("down %1").arg(e.clickCount()); }
    void mouseUp(Event&) override { calls << QStringLiteral("up"); }
    void rightMouseDown(Event&) override { calls << QStringLiteral("rdown"); }
    void rightMouseUp(Event&) override { calls << QStringLiteral("rup"); }
    void scrollWheel(Event& e) override {
        calls << QStringLiteral("wheel %1 %2").arg(e.scrollingDeltaX()).arg(e.scrollingDeltaY());
    }
    // Filling the whole bounds lets a single pixel of the sent picture stand for all of it.
    void drawRect(QPainter& p, const QRectF&) override { p.fillRect(qtRect(bounds()), colour); }
};

class StatusItemFakeTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
    // Built with the fixture, so the fake is in place before a test body makes its items and is
    // still there when they go.
    FakeStatusTray tray;
};

TEST_F(StatusItemFakeTest, SendsThePictureAtTheTraysHeightOnlyWhenItsPixelsChange) {
    auto item = std::make_unique<StatusItem>(29);
    item->setToolTip(QStringLiteral("CPU 12%"));
    ASSERT_EQ(tray.items().size(), 1);
    FakeStatusTray::Item* host = tray.items().first();
    EXPECT_EQ(host->toolTip, QStringLiteral("CPU 12%"));
    EXPECT_EQ(host->pictureSends, 0);  // nothing to show yet

    // A view of 11 points high is drawn at the tray's 22.
    auto* view = new RecordingView(QRectF(0, 0, 15, 11));
    item->setView(view);
    EXPECT_EQ(host->pictureSends, 1);
    // The scale is 22 / 11 = 2, so the 15-point width becomes 30 and the double-density picture is
    // 60 x 44. The picture's width follows the view, not the item's length of 29.
    EXPECT_EQ(host->picture1x.size(), QSize(30, 22));
    EXPECT_EQ(host->picture2x.size(), QSize(60, 44));
    EXPECT_EQ(host->picture1x.pixelColor(5, 5), QColor(Qt::red));

    // A refresh draws the view again but sends nothing while the pixels equal those sent last, so
    // the count stays at 1.
    item->refresh();
    item->refresh();
    EXPECT_EQ(host->pictureSends, 1);
    view->colour = Qt::blue;
    item->refresh();
    EXPECT_EQ(host->pictureSends, 2);
    EXPECT_EQ(host->picture1x.pixelColor(5, 5), QColor(Qt::blue));

    // Removing the item gives the view back.
    QPointer<RecordingView> kept = view;
    // The QPointer turns null if the view is deleted along with the item. A live view without a
    // parent belongs to the test again, which therefore deletes it.
    item.reset();
    EXPECT_TRUE(tray.items().isEmpty());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parent(), nullptr);
    delete view;
}

TEST_F(StatusItemFakeTest, LooksAtItsViewTwiceASecondUnlessItsPictureIsFixed) {
    // The views are declared before the items, so they outlive them even if an ASSERT ends the
    // test early.
    RecordingView watchedView(QRectF(0, 0, 15, 11)), fixedView(QRectF(0, 0, 15, 11));
    auto watched = std::make_unique<StatusItem>(29);
    auto fixed = std::make_unique<StatusItem>(29);
    FakeStatusTray::Item* watchedHost = tray.items().value(0);
    FakeStatusTray::Item* fixedHost = tray.items().value(1);
    ASSERT_TRUE(watchedHost && fixedHost);
    // Turned off before the view is given, so that the drawing done by setView is the only one
    // until refresh() is called.
    fixed->setWatchesView(false);
    watched->setView(&watchedView);
    fixed->setView(&fixedView);
    EXPECT_EQ(fixedHost->pictureSends, 1);  // drawn once when given

    watchedView.colour = fixedView.colour = Qt::green;
    // The first send came from setView. Nothing calls refresh() on this item, so the second can
    // only come from its own timed look.
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return watchedHost->pictureSends == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(watchedHost->picture1x.pixelColor(5, 5), QColor(Qt::green));
    // The predicate is never true, so this runs the event loop for the full 700 ms. With looks
    // half a second apart, one would have fallen inside that time.
    vb::dispatch::waitUntil([] { return false; }, std::chrono::milliseconds(700));  // longer than a look
    EXPECT_EQ(fixedHost->pictureSends, 1);
    fixed->refresh();
    EXPECT_EQ(fixedHost->pictureSends, 2);
    EXPECT_EQ(fixedHost->picture1x.pixelColor(5, 5), QColor(Qt::green));

    // Looking again once asked to.
    fixedView.colour = Qt::blue;
    fixed->setWatchesView(true);
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return fixedHost->pictureSends == 3; }, std::chrono::seconds(5)));
    watched->setView(nullptr);
    fixed->setView(nullptr);
}

TEST_F(StatusItemFakeTest, ClicksReachTheViewAtTheirPointAndPlaceTheItem) {
    StatusItem item(29);
    RecordingView view(QRectF(0, 0, 29, 22));
    item.setView(&view);
    FakeStatusTray::Item* host = tray.items().first();
    QList<QPointF> activated, context;
    QObject::connect(&item, &StatusItem::activated, [&](QPointF p) { activated << p; });
    QObject::connect(&item, &StatusItem::contextMenuRequested, [&](QPointF p) { context << p; });

    // The host counts y downwards from the top of the screen and the item reports it upwards from
    // the bottom, so a host y of 11 becomes h - 11.
    const qreal h = primaryScreenHeight();
    host->activate(QPoint(300, 11));
    EXPECT_EQ(view.calls, (QStringList{"down 1", "up"}));
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0], QPointF(300, h - 11));
    // No geometry from the host: the item's length and thickness centred on the click.
    EXPECT_EQ(item.frame(), QRectF(300 - 14.5, h - 11 - 11, 29, 22));

    view.calls.clear();
    host->contextMenu(QPoint(310, 5));
    EXPECT_EQ(view.calls, (QStringList{"rdown", "rup"}));
    ASSERT_EQ(context.size(), 1);

    // A point off every screen lands on the primary screen.
    activated.clear();
    host->activate(QPoint(-500, 100000));
    ASSERT_EQ(activated.size(), 1);
    // x is held to 0 and y to the last pixel row, h - 1. Flipped, that row is h - (h - 1) = 1,
    // which is why y is not 0.
    EXPECT_EQ(activated[0], QPointF(0, 1));

    // The host's geometry wins once told.
    host->tellGeometry(QRect(700, 0, 29, 22));
    EXPECT_EQ(item.frame(), QRectF(700, h - 22, 29, 22));
    // The view is declared after the item and is destroyed first, so it has to be taken out while
    // both still exist.
    item.setView(nullptr);
}

TEST_F(StatusItemFakeTest, WheelUnitsBecomeSingleSteps) {
    struct Case {
        QList<int> deltas;
        Qt::Orientation orientation;
        QStringList wheels;
    };
    // One step is 120 units. Parts add up across events: 60 + 59 = 119 gives nothing, 60 + 60
    // gives one step, and -240 gives two separate steps of -1.
    const QList<Case> cases{
        {{120}, Qt::Vertical, {"wheel 0 1"}},   {{-240}, Qt::Vertical, {"wheel 0 -1", "wheel 0 -1"}},
        {{60, 59}, Qt::Vertical, {}},           {{60, 60}, Qt::Vertical, {"wheel 0 1"}},
        {{120}, Qt::Horizontal, {"wheel 1 0"}}, {{-120}, Qt::Horizontal, {"wheel -1 0"}},
    };
    for (const Case& c : cases) {
        // A fresh item for each case keeps a remainder such as the 119 units from leaking into the
        // next one.
        StatusItem item(29);
        RecordingView view(QRectF(0, 0, 29, 22));
        item.setView(&view);
        int steps = 0;
        QObject::connect(&item, &StatusItem::scrolled, [&](int s, Qt::Orientation) { steps += s; });
        for (int d : c.deltas) tray.items().last()->scroll(d, c.orientation);
        EXPECT_EQ(view.calls, c.wheels) << c.deltas.size();
        // The signal's steps are summed with their sign, and the direction is already checked by
        // the recorded strings, so only the amount is compared here.
        EXPECT_EQ(std::abs(steps), c.wheels.size());
        item.setView(nullptr);
    }
}

TEST_F(StatusItemFakeTest, AvailabilityIsTheTraysAndTheItemStartsAtTheStripsRightEnd) {
    EXPECT_TRUE(StatusItem::isAvailable());
    {
        // A tray made later answers in place of the fixture's for as long as it lives. When the
        // block ends, the fixture's tray answers again.
        FakeStatusTray none(false);
        EXPECT_FALSE(StatusItem::isAvailable());
    }
    EXPECT_TRUE(StatusItem::isAvailable());
    screen::ScopedFacts facts({{0, 0, 1440, 878}, 22});
    StatusItem item(29);
    // x is 1440 - 29 = 1411, flush with the right edge, and y is 878, the top of the given area,
    // where the 22-point strip begins.
    EXPECT_EQ(item.frame(), QRectF(1411, 878, 29, 22));
}

}  // namespace
