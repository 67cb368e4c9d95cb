// The software centre's summary page and its ring charts over scripted
// counts: rings, totals and tiles, the clicks that switch the main window and
// post the target pages' notifications, the pointer over a ring, and the
// redraw on the counts' change notice.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

#include "QxSoftware/QxSoftCenter/Model/QxAnalysisManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxSoft.h"
#include "VelbrinTarvonZd/QxPage/QxPageHost.h"
#include "VelbrinTarvonZd/QxSoftware/Home/QxRingChartView.h"
#include "VelbrinTarvonZd/QxSoftware/Home/QxSoftwareHomeViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "platform/bundles/resources.h"
#include "platform/notifications/notification_center.h"
#include "tests/VelbrinTarvonZd/software_home_fixture.h"
#include "tests/support/qt_app.h"

namespace {

using Home = QxSoftwareHomeViewController;

// Gives a point in the middle of the ring's band, half a ring width inside the outer radius.
// Angles run counter-clockwise from the right with y pointing up, so 0 is the right edge and 90
// the top.
QPointF onRing(const QxRingChartView& ring, double degrees) {
    const double a = degrees * std::numbers::pi / 180, r = ring.radius() - QxRingChartView::kRingWidth / 2;
    return ring.center() + QPointF(r * std::cos(a), r * std::sin(a));
}

// Each test gets fresh counts with the fixture's defaults. The main bundle identifier is
// process-wide state, so TearDown resets it to keep it from leaking into other tests; the
// localized titles are compared with strings of that same bundle.
class SoftwareHomePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureGuiApp(); }
    void SetUp() override { vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon")); }
    void TearDown() override { vb::setMainBundleIdentifier({}); }
    ScriptedCounts counts;
};

TEST_F(SoftwareHomePageTest, RingsTotalsAndTilesFollowTheCounts) {
    struct Case {
        std::uint64_t total, updates, sleepy;
        double updateShare, sleepyShare;
    };
    // Shares are fractions of the total: 10 / 40 = 0.25 and 4 / 40 = 0.1. The first case pins a
    // total of 0 to a share of 0 instead of a division by zero, the last a share of 1 that leaves
    // nothing for the grey slice.
    const Case cases[] = {{0, 0, 0, 0, 0}, {40, 10, 4, 0.25, 0.1}, {3, 3, 0, 1, 0}};
    for (const Case& c : cases) {
        counts.total = c.total;
        counts.updates = c.updates;
        counts.sleepy = c.sleepy;
        Home home(&counts);
        home.view();
        // Both rings obey one layout: slice 0 is the coloured share, slice 1 the grey remainder,
        // together 1. The identifier is what actionOfRingChartView later uses to tell the rings
        // apart.
        for (auto [ring, share, count, color, identifier] :
             {std::tuple(home.upgradesView(), c.updateShare, c.updates, QColor(140, 215, 125), "UpdatesIdentifier"),
              std::tuple(home.usedView(), c.sleepyShare, c.sleepy, QColor(235, 115, 45), "RarelyUsedIdentifier")}) {
            const auto slices = ring->slicesArray();
            ASSERT_EQ(slices.size(), 2);
            EXPECT_DOUBLE_EQ(slices[0]->percent(), share) << c.total;
            EXPECT_EQ(slices[0]->startColor(), color);
            EXPECT_DOUBLE_EQ(slices[1]->percent(), 1 - share);
            EXPECT_EQ(slices[1]->startColor(), QColor(215, 215, 215));
            EXPECT_EQ(ring->count(), qint32(count));
            EXPECT_EQ(ring->customIdentifier(), identifier);
            EXPECT_EQ(ring->delegate(), &home);
        }
        EXPECT_EQ(home.totalSoftware()->stringValue(), QString::number(c.total));
    }
    // 40 applications, 10 with updates: the green quarter runs clockwise from the top.
    Home home(&counts);
    // The page was constructed while counts still held the loop's last case (3, 3, 0). A quarter
    // ring below therefore needs the counts to be read no earlier than view().
    counts.total = 40;
    counts.updates = 10;
    home.view();
    const QxRingChartView& ring = *home.upgradesView();
    const QPainterPath green = ring.slicesArray()[0]->drawPath(), grey = ring.slicesArray()[1]->drawPath();
    // A share of 0.25 spans 90 degrees, from 90 at the top down to 0 at the right. The probes stay
    // 5 degrees off both edges, so rounding at a slice border cannot decide the result.
    for (double degrees : {85.0, 45.0, 5.0}) {
        EXPECT_TRUE(green.contains(onRing(ring, degrees))) << degrees;
        EXPECT_FALSE(grey.contains(onRing(ring, degrees))) << degrees;
    }
    for (double degrees : {95.0, 180.0, 270.0, 355.0}) {
        EXPECT_FALSE(green.contains(onRing(ring, degrees))) << degrees;
        EXPECT_TRUE(grey.contains(onRing(ring, degrees))) << degrees;
    }
    EXPECT_FALSE(green.contains(ring.center())) << "the hole belongs to no slice";

    // Offers: "%3ld" in all, each tile its category's.
    EXPECT_EQ(home.scalableSoftware()->stringValue(), "  7");
    // The expected numbers come from the scripted maps themselves, so changing the defaults needs
    // no edit here, only in the padded total of 7 above.
    for (const auto& [flag, offers] : counts.offers) {
        ASSERT_NE(home.tile(int(flag)), nullptr) << flag;
        EXPECT_EQ(home.tile(int(flag))->discountCount(), int(offers)) << flag;
        EXPECT_EQ(home.tile(int(flag))->freeCount(), int(counts.free.at(flag))) << flag;
    }
    // 1 is not among the offer flags, and an unknown flag yields null rather than some default
    // tile.
    EXPECT_EQ(home.tile(1), nullptr);
    EXPECT_EQ(home.upgradesView()->strValue(), vb::localString("Software-1-4", "com.velbrin.tarvon"));
    EXPECT_EQ(home.totalTitleField()->stringValue(), vb::localString("Software-1-3", "com.velbrin.tarvon"));

    // The counts' change notice redraws everything.
    counts.total = 12;
    // 6 of 12 gives the 0.5 expected below, and raising one offer from 3 to 120 lifts the sum from
    // 7 to 124, which fills the three-character field without padding.
    counts.sleepy = 6;
    counts.offers[32] = 120;
    // Changing the fields alone reaches nobody; the post triggers the redraw. The checks follow
    // without running an event loop, so the redraw has to finish inside this call.
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(QxAnalysisManagerChangedNotification), &counts);
    EXPECT_EQ(home.totalSoftware()->stringValue(), "12");
    EXPECT_DOUBLE_EQ(home.usedView()->slicesArray()[0]->percent(), 0.5);
    EXPECT_EQ(home.scalableSoftware()->stringValue(), "124");
    EXPECT_EQ(home.tile(QxDiscountGame)->discountCount(), 120);
}

TEST_F(SoftwareHomePageTest, ClicksSwitchTheMainWindowAndTellTheTargetPage) {
    RecordingHost host;
    Home home(&counts);
    home.view();
    home.setHost(&host);
    auto& center = vb::NotificationCenter::defaultCenter();
    // The observers write into the same log as the page switches, which makes the order of notice
    // and switch visible as one list. The lambda copies name, since the loop variable changes, but
    // refers to host, which must outlive the registration.
    for (const char* name :
         {kHomeClickDiscountNotification, kHomeClickUpdateNotification, kHomeClickSleepyNotification})
        center.addObserver(&host, QString::fromLatin1(name), nullptr, [&host, name](const vb::Notification& n) {
            host.log << QString::fromLatin1(name);
            // Only notices add to objects and infos, so index 0 there is the first notice even
            // where the log starts with a switch.
            host.objects << n.object;
            host.infos << n.userInfo;
        });

    // Tiles: the notice first, then the discount page.
    struct TileClick {
        int flag;
        qint64 type;
        bool free;
    };
    // The click type selects the list to open: 1 arrives in the notice as free, 0 as not free.
    for (const TileClick& click : {TileClick{QxDiscountNews, 1, true}, TileClick{QxDiscountScience, 0, false},
                                   TileClick{QxDiscountUtilities, 0, false}}) {
        host.clear();
        home.clicked(home.tile(click.flag), click.type);
        EXPECT_EQ(host.log, QStringList({"kHomeClickDiscountNotification", "changeToSoftwareDiscount"}));
        // value(0) returns a default on an empty list, so a lost notice fails the expectation
        // instead of aborting the run.
        EXPECT_EQ(host.objects.value(0), &home);
        EXPECT_EQ(host.infos.value(0).value(kHomeClickDiscountFlag).toInt(), click.flag);
        EXPECT_EQ(host.infos.value(0).value(kHomeClickIsFree).toBool(), click.free);
    }
    host.clear();
    // A container view that is not one of the page's tiles has no flag to send, so neither a
    // notice nor a switch may follow.
    QxContainerView stranger;
    home.clicked(&stranger, 1);
    EXPECT_TRUE(host.log.isEmpty());

    // Rings: the switch first, then the notice; a click in the hole counts.
    QxRingChartView* used = home.usedView();
    host.clear();
    // Mouse events carry window coordinates, hence the conversion from the ring's own system with
    // a null target view.
    vb::ui::Event inHole(vb::ui::LeftMouseDown, nullptr, used->convertPointToView(used->center(), nullptr));
    used->mouseDown(inHole);
    EXPECT_EQ(host.log, QStringList({"changeToSoftwareUninstall", "kHomeClickSleepyNotification"}));
    // Unlike the tiles' notice, which names the page as its sender, the ring's notice carries no
    // object.
    EXPECT_EQ(host.objects.value(0), nullptr);
    host.clear();
    home.actionOfRingChartView("UpdatesIdentifier");
    EXPECT_EQ(host.log, QStringList({"changeToSoftwareUpdate", "kHomeClickUpdateNotification"}));
    host.clear();
    // An unknown identifier and a click in the corner of the bounds, beyond the circle, must both
    // leave the log empty; one check covers the two.
    home.actionOfRingChartView("Other");
    vb::ui::Event outside(vb::ui::LeftMouseDown, nullptr,
                          used->convertPointToView(QPointF(1, used->bounds().height() - 1), nullptr));
    used->mouseDown(outside);
    EXPECT_TRUE(host.log.isEmpty());
    // Without a main window nothing switches and nothing is told.
    home.setHost(nullptr);
    // The observers still write to host, so a notice sent without its switch would show up in the
    // log.
    home.actionOfRingChartView("UpdatesIdentifier");
    EXPECT_TRUE(host.log.isEmpty());
    // The default center outlives this test while the handlers refer to the local host, so they
    // have to go before it does.
    center.removeObserver(&host);
}

TEST_F(SoftwareHomePageTest, PointerOverTheRingAndItsToolTips) {
    QxRingChartView ring(QRectF(0, 0, 170, 170));
    // The ring is created in code rather than loaded from a nib, so the wake-up call is made by
    // hand before anything is measured.
    ring.awakeFromNib();
    // Half of 170 is 85, and the radius stays 4 short of that, leaving a margin inside the bounds.
    EXPECT_DOUBLE_EQ(ring.radius(), 81);
    EXPECT_EQ(ring.center(), QPointF(85, 85));
    ring.setSlicesArray({std::make_shared<QxRingChartSlice>(0.25, "ten updates", Qt::green),
                         std::make_shared<QxRingChartSlice>(0.75, "the rest", Qt::gray)});
    // The ring is the window here: its points are the window's.
    ring.mouseMoved(vb::ui::Event(vb::ui::MouseMoved, nullptr, ring.center()));
    EXPECT_TRUE(ring.isHighlight());
    EXPECT_EQ(ring.cursorShape(), Qt::PointingHandCursor);
    EXPECT_EQ(ring.textColor(), QColor(72, 172, 255));
    // (2, 2) lies within the bounds but about 117 from the center, well past the radius of 81, so
    // the hit area is the disc and not the rectangle.
    ring.mouseMoved(vb::ui::Event(vb::ui::MouseMoved, nullptr, QPointF(2, 2)));
    EXPECT_FALSE(ring.isHighlight());
    EXPECT_EQ(ring.cursorShape(), Qt::ArrowCursor);
    // Highlights the ring again first, so that the exit has something to clear.
    ring.mouseMoved(vb::ui::Event(vb::ui::MouseMoved, nullptr, onRing(ring, 45)));
    ring.mouseExited(vb::ui::Event(vb::ui::MouseExited, nullptr, QPointF(200, 200)));
    EXPECT_FALSE(ring.isHighlight());
    EXPECT_EQ(ring.textColor(), QColor(Qt::black));

    // 45 degrees falls in the first quarter, between 90 and 0, and 200 in the remaining three.
    // Tool tips go by slice, so the hole has none although it highlights and takes clicks.
    EXPECT_EQ(ring.toolTipAt(onRing(ring, 45)), "ten updates");
    EXPECT_EQ(ring.toolTipAt(onRing(ring, 200)), "the rest");
    EXPECT_TRUE(ring.toolTipAt(ring.center()).isNull());

    // A ring without a delegate takes clicks without effect; the slice defaults.
    vb::ui::Event down(vb::ui::LeftMouseDown, nullptr, ring.center());
    ring.mouseDown(down);
    const QxRingChartSlice plain;
    EXPECT_EQ(plain.label(), "Unknown");
    EXPECT_EQ(plain.startColor(), QColor(Qt::black));
    EXPECT_FALSE(plain.endColor().isValid());
    EXPECT_EQ(plain.percent(), 0);
    // The tracking area covers the bounds, always active.
    ring.updateTrackingAreas();
    ASSERT_EQ(ring.trackingAreas().size(), 1);
}

}  // namespace
