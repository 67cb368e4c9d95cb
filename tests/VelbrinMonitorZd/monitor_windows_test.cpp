// The monitor's window classes, cells and drag sources: dragging under the
// menu-bar strip, the window notifications, the kill button, the usage bar,
// the pop-up animation, the drops into and out of the strip and the swipe.
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxBaseWindow.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxCustomWindow.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxMinDisplayView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonCustomWindow.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonImageCell.h"
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxTarvonMinOutlineView.h"
#include "VelbrinMonitorZd/VelbrinMonitor/MouseDragged/QxMinContentWnd.h"
#include "VelbrinMonitorZd/VelbrinMonitor/MouseDragged/QxStatusItemView.h"

#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/layer.h"
#include "platform/ui/look.h"
#include "platform/ui/screen.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/status_item.h"
#include "platform/ui/touch.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QStandardItemModel>
#include <memory>
#include <vector>

namespace {

using vb::ui::Event;

// The screen these tests place windows on: 800 x 600 with the strip at the top.
const vb::ui::screen::Facts kFacts{{0, 0, 800, 578}, 22};
// One point larger than the bar at both edges: the visible frame ends at 578 and the bar is 22
// high, so the strip runs from 577 to 601.
const QRectF kStrip(0, 577, 800, 24);

// Every notification of the default centre, by name, with its object and point.
struct Posts {
    // The object is kept as a plain address for comparison and is not followed. The point is an
    // invalid QVariant when the notice carries no "object" entry.
    struct Post {
        QString name;
        const void* object;
        QVariant point;
    };
    std::vector<Post> seen;
    // The observer holds this object's address, so a Posts must stay where it was made. seen is
    // declared first and is therefore ready before a notice can arrive.
    vb::ObserverToken token =
        vb::NotificationCenter::defaultCenter().observe(QString(), nullptr, [this](const vb::Notification& n) {
            // The observer hears every name; other notices, such as those about changed defaults,
            // would upset the exact lists that the tests compare.
            if (n.name.startsWith(u'k') || n.name == u"RefreshNotification")
                seen.push_back({n.name, n.object, n.userInfo.value("object")});
        });
    std::vector<QString> names() const {
        std::vector<QString> out;
        for (const auto& p : seen) out.push_back(p.name);
        return out;
    }
};

class MonitorWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // Chooses the domain in which the tests then read and write the DisplayWndFlag setting.
        vb::UserDefaults::setStandardDomain("com.velbrin.tarvon.monitor");
    }
    vb::test::FixtureRoot root;
    // Fixes the screen size, so that the coordinates in the tests do not depend on the machine's
    // real display.
    vb::ui::screen::ScopedFacts facts{kFacts};
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // Must stay below clock, which it is built from. Members are destroyed in reverse order, so
    // the manual clock is taken out of use before the fixture lets go of it.
    vb::ScopedClock use{clock};
};

Event at(vb::ui::EventType type, QWidget* window, QPointF p, int clicks = 1) { return Event(type, window, p, clicks); }

// A press at `down` and one drag step to `to`, both in the window's coordinates.
void pressAndDrag(QxBaseWindow& window, QPointF down, QPointF to) {
    // The press has to come first: it sets the point from which the drag step is measured.
    auto press = at(vb::ui::LeftMouseDown, &window, down);
    window.mouseDown(press);
    auto drag = at(vb::ui::LeftMouseDragged, &window, to);
    window.mouseDragged(drag);
}

TEST_F(MonitorWindowsTest, DraggingUpStopsUnderTheStripAndStillMovesSideways) {
    QxBaseWindow window({300, 400, 120, 40});
    window.setCanDrag(true);
    // The drags below are measured from this point in the window's own coordinates. As the window
    // moves along, each event's offset from (10, 10) is added to where the window is at that
    // moment.
    auto down = at(vb::ui::LeftMouseDown, &window, {10, 10});
    window.mouseDown(down);
    // Checked after the press, and before the first drag step needs the strip to stop the window.
    EXPECT_EQ(window.statusBarRect(), kStrip);

    // 400 + 180 puts the bottom at 580 and the top at 620. The top may not pass 578, so the window
    // stops at y = 578 - 40 = 538.
    auto drag = at(vb::ui::LeftMouseDragged, &window, {10, 190});  // 180 up: would reach 580..620
    window.mouseDragged(drag);
    EXPECT_EQ(window.frame(), QRectF(300, 538, 120, 40)) << "top edge at the visible frame's top";
    // Offset (50, 20): x goes from 300 to 350, while y would become 558 and is held at 538. The
    // limit on y must not swallow the sideways part.
    auto sideways = at(vb::ui::LeftMouseDragged, &window, {60, 30});
    window.mouseDragged(sideways);
    EXPECT_EQ(window.frame(), QRectF(350, 538, 120, 40));
    // Offset (50, -50) from (350, 538) gives (400, 488). Moving away from the strip is free at
    // once, without first making up for the height that was cut off.
    auto downAgain = at(vb::ui::LeftMouseDragged, &window, {60, -40});
    window.mouseDragged(downAgain);
    EXPECT_EQ(window.frame(), QRectF(400, 488, 120, 40));

    window.setCanDrag(false);
    // The press from above still stands, so canDrag alone is what holds the window.
    window.mouseDragged(drag);
    EXPECT_EQ(window.frame(), QRectF(400, 488, 120, 40)) << "no drag without canDrag";
}

TEST_F(MonitorWindowsTest, PointerAndClicksPostTheWindowNotifications) {
    QxCustomWindow window({100, 100, 120, 40});
    window.awakeFromNib();
    window.setCanDrag(true);
    QWidget button;
    window.setChangeDisplayButton(&button);

    // posted is the full list in order; a missing, extra or swapped notice fails the case.
    struct Case {
        const char* name;
        bool responds;
        int clicks;
        bool drag;
        std::vector<QString> posted;
    };
    // Exactly two clicks give the double-click notice; three count as a plain click. A responding
    // window posts one disappear notice for each drag step and a delayed appear on release. One
    // that does not respond posts a single appear on release, whatever came before.
    const std::vector<Case> cases = {
        {"click", true, 1, false, {"kWindowAppearNotification"}},
        {"double click", true, 2, false, {"kWindowDoubleClickNotification", "kWindowAppearNotification"}},
        {"triple click", true, 3, false, {"kWindowAppearNotification"}},
        {"drag",
         true,
         1,
         true,
         {"kWindowDisAppearNotification", "kWindowDisAppearNotification", "kWindowDelayAppearNotification"}},
        {"click, not responding", false, 2, false, {"kWindowAppearNotification"}},
        {"drag, not responding", false, 1, true, {"kWindowAppearNotification"}},
    };
    for (const auto& c : cases) {
        window.setIsResponeDown(c.responds);
        // A drag in the case before has moved the window. It is put back before the recorder
        // starts, so that the reset cannot show up in the list.
        window.setFrameOrigin({100, 100});
        Posts posts;
        auto down = at(vb::ui::LeftMouseDown, &window, {20, 20}, c.clicks);
        window.mouseDown(down);
        if (c.drag) {
            // Two steps, which is why the responding case lists the disappear notice twice.
            for (QPointF p : {QPointF(30, 20), QPointF(40, 25)}) {
                auto e = at(vb::ui::LeftMouseDragged, &window, p);
                window.mouseDragged(e);
            }
            // Holds for the case that does not respond too: that setting changes the notices, not
            // the movement.
            EXPECT_NE(window.frame().topLeft(), QPointF(100, 100)) << c.name << ": the window moves";
        }
        auto up = at(vb::ui::LeftMouseUp, &window, {20, 20}, c.clicks);
        window.mouseUp(up);
        EXPECT_EQ(posts.names(), c.posted) << c.name;
        for (const auto& p : posts.seen) EXPECT_EQ(p.object, &window) << c.name;
    }

    Posts posts;
    // Starts hidden, so that the check after the pointer enters shows a real change.
    button.hide();
    window.mouseEntered(at(vb::ui::MouseEntered, &window, {5, 5}));
    EXPECT_FALSE(button.isHidden());
    window.mouseExited(at(vb::ui::MouseExited, &window, {-5, 5}));
    EXPECT_TRUE(button.isHidden());
    EXPECT_EQ(posts.names(),
              (std::vector<QString>{"kWindowDelayAppearNotification", "kWindowDelayDisAppearNotification"}));
    // The window is 120 by 40: (119, 39) is just inside the corner, and (121, 10) is just past the
    // right edge. This path updates the button without an enter or exit event.
    window.checkMousePosAt({119, 39});
    EXPECT_FALSE(button.isHidden());
    window.checkMousePosAt({121, 10});
    EXPECT_TRUE(button.isHidden());
}

struct PidModel {
    QStandardItemModel model;
    // Builds one row for each process id, in the given order, so a row's index is also its place
    // in the list passed in. The model owns the items.
    explicit PidModel(const std::vector<qint64>& pids) {
        for (qint64 pid : pids) {
            auto* item = new QStandardItem(QStringLiteral("process %1").arg(pid));
            item->setData(pid, QxTarvonMinOutlineView::PidRole);
            // The fixed height of 24 lets a test reach a row by its y: row 0 covers 0 to 23, row 1
            // starts at 24 and row 2 at 48.
            item->setSizeHint(QSize(200, 24));
            model.appendRow(item);
        }
    }
};

// Rows: a child of this process, this process, and the machine's first
// process (another user's, or for a monitor run as root with no user to
// serve, one it did not start), whose button is off and says why.
TEST_F(MonitorWindowsTest, KillButtonFollowsTheRowUnderThePointerAndIsOffOnItselfAndOtherUsers) {
    // A real child process, so that one row belongs to this user without being the test itself.
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    // The process id is valid only once the child runs, so the rows are built after this.
    ASSERT_TRUE(child.waitForStarted());
    PidModel rows({child.processId(), qint64(::getpid()), 1});
    QxTarvonMinOutlineView list;
    list.setHeaderHidden(true);
    list.setModel(&rows.model);
    list.resize(240, 200);
    auto* kill = new vb::cells::Button(QRectF(0, 0, 16, 16), nullptr);
    list.setKillButton(kill);
    list.show();

    // tag is the expected row, or -1 where there is no row under the pointer. otherUser says
    // whether a tool tip is expected.
    struct Case {
        int y;
        qint64 tag;
        bool enabled;
        bool otherUser;
    };
    for (const Case c :
         {Case{30, 1, false, false}, Case{5, 0, true, false}, Case{60, 2, false, true}, Case{150, -1, true, false}}) {
        // The button is one shared widget that moves: y 30 is row 1, 5 is row 0, 60 is row 2, and
        // 150 lies below the last row. Going through them out of order shows that no state carries
        // over from the row before.
        list.mouseMovedTo(QPoint(100, c.y));
        EXPECT_EQ(kill->tag(), c.tag) << c.y;
        // With no row there is nothing to end, so the button is hidden and its other state does
        // not matter.
        if (c.tag < 0) {
            EXPECT_TRUE(kill->isHidden());
            continue;
        }
        EXPECT_FALSE(kill->isHidden());
        EXPECT_EQ(kill->isEnabled(), c.enabled) << c.y;
        // The button is off on this process's own row as well, but without a tool tip; the text
        // appears just where another user is the reason.
        EXPECT_EQ(!kill->toolTip().isEmpty(), c.otherUser) << c.y;
        const QRect row = list.visualRect(rows.model.index(int(c.tag), 0));
        // Centred in the row's height: (24 - 16) / 2 = 4 below the row's top, and 3 from the left
        // edge.
        EXPECT_EQ(kill->geometry(), QRect(3, row.y() + 4, 16, 16)) << c.y;
    }
    // Ends the child and waits for it, so that it does not outlive the test for the rest of its 60
    // seconds.
    child.kill();
    child.waitForFinished();
}

TEST_F(MonitorWindowsTest, UsageBarSpansTheUsedShareOfTheRowAndNothingAtZero) {
    QxTarvonImageCell cell;
    cell.awakeFromNib();
    // The value that awakeFromNib leaves before a row has set its own.
    EXPECT_FLOAT_EQ(cell.currentUsage(), 0.5f);
    const QRectF frame(0, 40, 200, 20);
    struct Case {
        float usage;
        QRectF bar;
    };
    for (const Case c : {Case{0.5f, {0, 39, 100, 22}}, Case{1.0f, {0, 39, 200, 22}}, Case{0.0f, {}}}) {
        // The bar is usage times the row's width, and one point higher than the row at top and
        // bottom: for 0.5, 200 * 0.5 = 100 wide, y = 40 - 1 = 39 and height 20 + 2 = 22. At zero
        // the result is an empty rectangle, not a bar of no width.
        cell.setCurrentUsage(c.usage);
        EXPECT_EQ(cell.usageBarRect(frame), c.bar) << c.usage;
    }
    // Drawn: no pixel of the bar at usage 0.
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&image);
        // Without text, a pixel that is not white can come from the bar alone. The usage is still
        // the 0 of the loop's last round.
        cell.setStringValue(QString());
        cell.drawWithFrame(p, QRectF(0, 0, 200, 20), nullptr);
    }
    // A bar starts at the left, so even a narrow one would colour x = 2; x = 190 would catch a
    // nearly full one.
    EXPECT_EQ(image.pixelColor(2, 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(190, 10), QColor(Qt::white));
    // The title is at most 140 wide; the detail starts where it ends.
    cell.setStringValue(QString(60, u'W'));
    // Sixty wide letters need far more than 140, so the limit is what decides the width here.
    const QRectF title = cell.titleRectForBounds(QRectF(0, 0, 400, 20));
    EXPECT_LE(title.width(), 140);
    // The detail's start is taken from the title's actual end, so the two texts cannot overlap.
    EXPECT_EQ(cell.getDetailTitleRect(QRectF(0, 0, 400, 20)).x(), title.right());
}

TEST_F(MonitorWindowsTest, ScaleTransformKeepsTheTopEdge) {
    const qreal h = 40;
    for (qreal s : {0.01, 1.25, 0.8, 1.0}) {
        // Plain scaling about the centre would pull the top edge away from h / 2, so the transform
        // also shifts y by (1 - s) * h / 2. For s = 0.8 and h = 40 the top goes to 20 * 0.8 + 4 =
        // 20 again. x has no shift: 10 becomes 8.
        const QTransform t = QxBaseWindow::transformForScale(s, h);
        // Layer coordinates about the centre, y up: the top edge is at h / 2.
        EXPECT_NEAR(t.map(QPointF(0, h / 2)).y(), h / 2, 1e-9) << s;
        EXPECT_NEAR(t.map(QPointF(10, 0)).x(), 10 * s, 1e-9) << s;
        EXPECT_NEAR(t.m22(), s, 1e-12) << s;
    }
    // At scale 1 the shift must vanish as well, so the settled picture lies exactly where the
    // window was.
    EXPECT_TRUE(QxBaseWindow::transformForScale(1.0, h).isIdentity());
}

// Counts the calls, so that a test can tell no stop, one stop and a repeated stop apart.
struct StopRecorder : QxBaseWindowDelegate {
    int stops = 0;
    void animationStop() override { ++stops; }
};

TEST_F(MonitorWindowsTest, PopUpGrowsShrinksSettlesAndRestoresTheWindow) {
    QxBaseWindow window({200, 200, 120, 80});
    StopRecorder delegate;
    window.setBaseWindowDelegate(&delegate);
    // Kept to show later that the very same view comes back, not a copy.
    vb::ui::View* content = window.contentView();
    window.popup();
    ASSERT_TRUE(window.isAnimatingPopup());
    // The window needs room for a scale above 1. It grows from 120 by 80 to 240 by 160, and its
    // origin moves by half of the gain: 200 - 60 = 140 and 200 - 40 = 160.
    EXPECT_EQ(window.frame(), QRectF(140, 160, 240, 160)) << "twice the size about the same centre";
    EXPECT_NE(window.contentView(), content);
    vb::ui::Layer* layer = window.animationLayer();
    // The layer sits at (60, 40) in the enlarged window, which is (140 + 60, 160 + 40) = (200,
    // 200) on the screen: the picture covers the window's old place.
    EXPECT_EQ(layer->frame(), QRectF(60, 40, 120, 80));
    EXPECT_NEAR(layer->value(vb::ui::Layer::kScale), 0.01, 1e-9);

    // The steps take 0.2 seconds up to 1.25, 0.1 down to 0.8 and 0.1 back to 1.0. At exactly 0.2
    // the next step has already begun, so isShrinking() is true while the scale is still at its
    // peak.
    clock->advanceSeconds(0.2);
    EXPECT_NEAR(layer->value(vb::ui::Layer::kScale), 1.25, 1e-9);
    EXPECT_TRUE(window.isShrinking());
    clock->advanceSeconds(0.1);
    EXPECT_NEAR(layer->value(vb::ui::Layer::kScale), 0.8, 1e-9);
    // The delegate hears nothing when a step ends; the single call comes after the last one.
    EXPECT_EQ(delegate.stops, 0);
    clock->advanceSeconds(0.1);
    EXPECT_FALSE(window.isAnimatingPopup());
    EXPECT_EQ(delegate.stops, 1);
    // The view and the frame that popup() replaced are both back once the animation is over.
    EXPECT_EQ(window.contentView(), content);
    EXPECT_EQ(window.frame(), QRectF(200, 200, 120, 80));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MonitorWindowsTest, InterruptedPopUpLeavesFrameAndContentAsBefore) {
    QxBaseWindow window({200, 200, 120, 80});
    StopRecorder delegate;
    window.setBaseWindowDelegate(&delegate);
    vb::ui::View* content = window.contentView();
    for (bool restart : {false, true}) {
        window.popup();
        // Halfway through the shrinking step, while the window is enlarged and its content
        // replaced.
        clock->advanceSeconds(0.25);
        if (restart) {
            window.popup();  // a second pop-up restores first, then starts again
            // Had the second pop-up started from the enlarged frame, the layer would be at (120,
            // 80) with a size of 240 by 160.
            EXPECT_EQ(window.animationLayer()->frame(), QRectF(60, 40, 120, 80));
        }
        window.interruptPopup();
        EXPECT_FALSE(window.isAnimatingPopup());
        EXPECT_FALSE(window.isGrowing() || window.isShrinking());
        EXPECT_EQ(window.contentView(), content);
        EXPECT_EQ(window.frame(), QRectF(200, 200, 120, 80));
    }
    // Longer than the whole animation, so a step left over from either round would have run by
    // now. An interrupted pop-up does not report a stop.
    clock->advanceSeconds(1);
    EXPECT_EQ(delegate.stops, 0);
}

struct DisplayRecorder : QxMinDisplayViewDelegate {
    // 'e' for entered and 'x' for left, in the order of the calls.
    std::vector<char> calls;
    void minDisplayViewEntered() override { calls.push_back('e'); }
    void minDisplayViewExist() override { calls.push_back('x'); }
};

TEST_F(MonitorWindowsTest, RamBarTellsItsDelegateAboutThePointerAndTrackingAccessoryPlacement) {
    QxMinDisplayView bar({0, 0, 60, 8});
    bar.awakeFromNib();
    // awakeFromNib sets up the tracking, so this has to be in place before the size changes below.
    ASSERT_EQ(bar.trackingAreas().size(), 1);
    bar.mouseEntered(Event());  // without a delegate: nothing
    DisplayRecorder delegate;
    bar.setMinDisplayViewDelegate(&delegate);
    bar.mouseEntered(Event());
    bar.mouseExited(Event());
    EXPECT_EQ(delegate.calls, (std::vector<char>{'e', 'x'}));
    // The tracking area has a fixed rectangle, so after a change of size it has to be replaced to
    // cover the new width of 80.
    bar.setFrameSize({80, 8});
    bar.updateTrackingAreas();
    ASSERT_EQ(bar.trackingAreas().size(), 1) << "renewed, not added";
    EXPECT_EQ(bar.trackingAreas().first()->rect(), QRectF(0, 0, 80, 8));

    QxTarvonCustomWindow window({0, 0, 300, 200});
    auto* accessory = new vb::ui::View(QRectF(0, 0, 40, 20), nullptr);
    window.setAccessoryView(accessory);
    window.awakeFromNib();
    // In the right-hand corner: 300 - 40 = 260. The y of 0 is the top, because geometry() counts
    // downwards.
    EXPECT_EQ(accessory->geometry(), QRect(260, 0, 40, 20));
    // Qt draws the children in list order, so the first one lies beneath its siblings.
    EXPECT_EQ(window.children().indexOf(accessory), 0) << "below the window's other views";
}

// --- drops --------------------------------------------------------------------------------

TEST_F(MonitorWindowsTest, MiniWindowDropsInsideAndOutsideTheStrip) {
    // An invalid flag means that the setting must not have been written, and a null reset means
    // that no position is expected.
    struct Case {
        const char* name;
        QPointF drop;
        std::vector<QString> posted;
        QVariant flag;
        QPointF reset;
    };
    // A drop counts as inside from y 577 on. Below that, the reset point is the drop itself unless
    // the window's top would pass 578: centred on 570 it would reach 590, so the centre moves to
    // 578 - 40 / 2 = 558.
    const std::vector<Case> cases = {
        {"inside", {400, 585}, {"RefreshNotification"}, 1, {}},
        {"outside", {300, 300}, {"kResetMinWndPos", "RefreshNotification"}, {}, {300, 300}},
        // Centred on the drop the window would reach into the strip: its top
        // goes to the visible frame's top.
        {"just under", {300, 570}, {"kResetMinWndPos", "RefreshNotification"}, {}, {300, 558}},
    };
    for (const auto& c : cases) {
        // A fresh root for each case: the flag that "inside" stores must not be found by the cases
        // that expect none.
        vb::test::FixtureRoot caseRoot;
        QxMinContentWnd window({300, 500, 120, 40});
        window.awakeFromNib();
        window.setCanDrag(true);
        vb::ui::View status(QRectF(0, 0, 29, 22), nullptr);
        window.setStatusView(&status);
        window.show();
        Posts posts;
        // Dragged up: the window stops under the strip, the pointer reaches it.
        pressAndDrag(window, {60, 30}, {60, 65});
        auto* session = vb::ui::DragSession::current();
        // The drag session begins by itself once the pointer reaches the strip; without it there
        // is nothing to move or release below.
        ASSERT_NE(session, nullptr) << c.name;
        EXPECT_FALSE(window.isVisible()) << c.name << ": the window goes during the drag";
        EXPECT_FALSE(window.insideImage().isNull());
        EXPECT_TRUE(vb::ui::DragImageEffect::shared().isShown());
        // A mini window dropped away from the strip lands there, so its picture must not glide
        // back; for the status item it does.
        EXPECT_FALSE(vb::ui::DragImageEffect::shared().slideBack());
        // The drag so far has posted its own notices, and the lists in the cases cover the drop
        // alone.
        posts.seen.clear();
        session->moveTo(c.drop);
        session->release(c.drop);
        EXPECT_EQ(posts.names(), c.posted) << c.name;
        EXPECT_EQ(vb::UserDefaults::standard().objectForKey(QxKey::DisplayWndFlag), c.flag) << c.name;
        if (!c.reset.isNull()) {
            // The point comes with kResetMinWndPos, which is posted ahead of the refresh.
            EXPECT_EQ(posts.seen.front().point.toPointF(), c.reset) << c.name;
        }
        // Gives the drag picture time to go, so that the next case does not start with the shared
        // effect still showing.
        clock->advanceSeconds(1);
        EXPECT_FALSE(vb::ui::DragImageEffect::shared().isShown());
    }
}

TEST_F(MonitorWindowsTest, MiniWindowDragThatNeverReachesTheStripOnlyMovesTheWindow) {
    QxMinContentWnd window({300, 100, 120, 40});
    window.awakeFromNib();
    window.setCanDrag(true);
    window.show();
    Posts posts;
    // The offset (100, 200) takes the window from (300, 100) to (400, 300). Its top is then at
    // 340, far below the strip.
    pressAndDrag(window, {60, 20}, {160, 220});
    EXPECT_EQ(vb::ui::DragSession::current(), nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.frame(), QRectF(400, 300, 120, 40));
    auto up = at(vb::ui::LeftMouseUp, &window, {60, 20});
    window.mouseUp(up);
    EXPECT_EQ(posts.names(), (std::vector<QString>{"kWindowDisAppearNotification", "kWindowDelayAppearNotification"}));
    // The setting belongs to a drop; moving the window about must leave it unset.
    EXPECT_FALSE(vb::UserDefaults::standard().objectForKey(QxKey::DisplayWndFlag).isValid());
}

TEST_F(MonitorWindowsTest, StatusItemDropsInsideAndOutsideTheStrip) {
    vb::UserDefaults::standard().setObject(1, QxKey::DisplayWndFlag);
    // The size matters: it gives the picture shown outside the strip, and half its height keeps
    // the dropped window under the bar.
    vb::ui::View mini(QRectF(0, 0, 120, 40), nullptr);
    QxStatusItemView item({0, 0, 29, 22});
    item.setMiniWndView(&mini);
    struct Case {
        const char* name;
        QPointF drop;
        std::vector<QString> posted;
        int flag;
        bool slides;
        QPointF reset;
    };
    // Inside the strip nothing changes: no notice, the flag stays 1 and the picture slides back.
    // Outside, the flag becomes 0. The drop at 575 is just below the strip's edge at 577, and its
    // centre is lowered to 558 for the 40-high window.
    const std::vector<Case> cases = {
        {"inside", {700, 585}, {}, 1, true, {}},
        {"outside", {400, 300}, {"kResetMinWndPos", "RefreshNotification"}, 0, false, {400, 300}},
        {"just under", {400, 575}, {"kResetMinWndPos", "RefreshNotification"}, 0, false, {400, 558}},
    };
    for (const auto& c : cases) {
        // Set again for each case, because a drop outside changes it to 0.
        vb::UserDefaults::standard().setObject(1, QxKey::DisplayWndFlag);
        Posts posts;
        item.startDragAt({700, 588});
        auto& effect = vb::ui::DragImageEffect::shared();
        // True at the start of the drag. Whether the picture does slide back is settled by the
        // drop and checked further down.
        EXPECT_TRUE(effect.slideBack()) << c.name;
        EXPECT_EQ(item.statusBarRect(), kStrip);
        // The image has two pixels to the point, so the 120 by 40 view gives 240 by 80.
        EXPECT_EQ(QSizeF(item.outsideImage().size()) / 2, QSizeF(120, 40));
        auto* session = vb::ui::DragSession::current();
        ASSERT_NE(session, nullptr);
        // The pointer leaves the strip first, so the "inside" case is a real return and not a drag
        // that never went out.
        session->moveTo({600, 400});
        session->release(c.drop);
        EXPECT_EQ(posts.names(), c.posted) << c.name;
        EXPECT_EQ(vb::UserDefaults::standard().objectForKey(QxKey::DisplayWndFlag).toInt(), c.flag) << c.name;
        EXPECT_EQ(effect.isSlidingBack(), c.slides) << c.name;
        if (!c.reset.isNull()) {
            EXPECT_EQ(posts.seen.front().point.toPointF(), c.reset) << c.name;
        }
        // A slide back has to finish before the next case starts the same shared effect again.
        clock->advanceSeconds(1);
    }
}

// --- swipes -------------------------------------------------------------------------------

struct SwipeRecorder : QxTouchSliderViewDelegate {
    std::vector<QString> calls;
    // The flag is true for a swipe to the left; in the call below it is true for one upwards.
    void crossSlider(bool left) override { calls.push_back(left ? "cross YES" : "cross NO"); }
    void longitudinalSlider(bool up) override { calls.push_back(up ? "long YES" : "long NO"); }
};

TEST_F(MonitorWindowsTest, SwipesThroughTheTouchPad) {
    // The kit's pad is 100 x 70 mm: a point of travel is this much of it.
    const qreal px = 25.4 / 72 / 100, py = 25.4 / 72 / 70;
    struct Case {
        const char* name;
        int fingers;
        QPointF travel;  // points, y up
        std::vector<QString> calls;
    };
    // The travel has to exceed 20 points: 20 gives nothing and 21 gives a call. Each axis is
    // judged by itself, so a diagonal swipe makes two calls, the sideways one first. One or three
    // fingers make none, however far they go.
    const std::vector<Case> cases = {
        {"20 points", 2, {-20, 0}, {}},         {"left 21", 2, {-21, 0}, {"cross YES"}},
        {"right 30", 2, {30, 0}, {"cross NO"}}, {"down 25", 2, {0, -25}, {"long NO"}},
        {"up 25", 2, {0, 25}, {"long YES"}},    {"diagonal", 2, {-30, 30}, {"cross YES", "long YES"}},
        {"one finger", 1, {-40, 0}, {}},        {"three fingers", 3, {-40, 0}, {}},
    };
    for (const auto& c : cases) {
        // A new window, view and pad for each case, so that touches from one cannot count in the
        // next. The content view is the view's Qt parent and deletes it.
        auto window = std::make_unique<vb::ui::Window>(QRectF(0, 0, 200, 100));
        auto* view = new QxStatusItemView(QRectF(0, 0, 29, 22), window->contentView());
        SwipeRecorder delegate;
        view->setSliderDelegate(&delegate);
        vb::ui::TouchPad pad(view);
        QList<QVariant> ids;
        // A case uses as many of these as it has fingers. They are far enough from the edges for
        // the longest travel.
        const std::vector<QPointF> start = {{0.3, 0.5}, {0.5, 0.5}, {0.7, 0.5}};
        for (int i = 0; i < c.fingers; ++i) ids.append(pad.begin(start[size_t(i)]));
        pad.beginGesture();
        const QPointF d(c.travel.x() * px, c.travel.y() * py);
        // All fingers move by the same amount, as in a swipe.
        for (int i = 0; i < c.fingers; ++i) pad.move(ids[i], start[size_t(i)] + d);
        pad.endGesture();
        // The swipe has been reported when the gesture ended; lifting the fingers afterwards must
        // not report it again.
        for (const QVariant& id : ids) pad.end(id);  // a second end in the same gesture
        EXPECT_EQ(delegate.calls, c.calls) << c.name;
    }
}

TEST_F(MonitorWindowsTest, TheTraysClicksAndWheelStepsReachTheStatusItemView) {
    struct ClickRecorder : QxStatusItemDelegate {
        int ups = 0;
        void mouseUp(QxStatusItemView*) override { ++ups; }
    };
    // Made before the status item, so that the item appears in this tray and not in the desktop's.
    vb::ui::FakeStatusTray tray;
    vb::ui::StatusItem item(29);
    QxStatusItemView view({0, 0, 29, 22});
    ClickRecorder clicks;
    SwipeRecorder swipes;
    view.setStatusItemDelegate(&clicks);
    view.setSliderDelegate(&swipes);
    item.setView(&view);
    auto* host = tray.items().first();
    // An activation from the tray arrives at the delegate as a mouse-up.
    host->activate({700, 10});
    EXPECT_EQ(clicks.ups, 1);
    // Down or left: YES; up or right: NO; one call a step.
    host->scroll(-120, Qt::Vertical);
    host->scroll(120, Qt::Horizontal);
    host->scroll(240, Qt::Vertical);
    host->scroll(-120, Qt::Horizontal);
    // A step is 120, so the 240 counts twice and four scrolls make five calls. Vertical steps
    // arrive as sideways swipes too; no "long" call is expected.
    EXPECT_EQ(swipes.calls, (std::vector<QString>{"cross YES", "cross YES", "cross NO", "cross NO", "cross NO"}));
    // The view is declared after the item and so destroyed before it. Taking it out first leaves
    // the item no pointer to a view that is gone.
    item.setView(nullptr);
}

// --- pictures ----------------------------------------------------------------------------

// The kill button's picture: a red disc with a white cross.
QImage killImage() {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that the drawing below is in 16 by 16 points on 32 by 32
    // pixels.
    image.setDevicePixelRatio(2);
    // A new QImage has undefined contents; without this the corners around the disc would show
    // them.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(214, 64, 52));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    return image;
}

// A stand-in for a window's content: a panel with a title bar and two bars.
class PanelView : public vb::ui::View {
public:
    PanelView(QRectF frame, QColor tint) : vb::ui::View(frame, nullptr), tint_(tint) {}
    // Draws the whole panel whichever part is asked for. The sizes follow from the bounds, so the
    // same class serves both the 120 by 40 and the 120 by 80 picture.
    void drawRect(QPainter& p, const QRectF&) override {
        const QRectF r = qtRect(bounds());
        p.fillRect(r, QColor(246, 246, 246));
        p.fillRect(QRectF(r.x(), r.y(), r.width(), 8), tint_);
        p.fillRect(QRectF(r.x() + 8, r.y() + 16, r.width() * 0.6, 6), tint_.lighter(140));
        p.fillRect(QRectF(r.x() + 8, r.y() + 28, r.width() * 0.3, 6), tint_.lighter(120));
        p.setPen(tint_.darker(150));
        // One less on the right and at the bottom, as the outline would otherwise fall outside the
        // view there and be cut off.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }

private:
    QColor tint_;
};

TEST_F(MonitorWindowsTest, PicturesOfTheProcessCellTheDragImageAndThePopUp) {
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder(QStringLiteral("monitor"));
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    auto save = [&](const QImage& image, const QString& name) {
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        // Leaves the lambda but not the test: a picture that fails here is missing from the files
        // compared at the end.
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        ASSERT_TRUE(image.save(file)) << file.toStdString();
        files << file;
    };

    // The process row at three usages, with and without the kill button. The
    // row is a child of this test's: the button is dimmed on this process's
    // own row and on another user's process, which any other pid may be.
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    // The text is the part of the file name that tells the three usages apart.
    const std::pair<float, const char*> usages[] = {{0.0f, "0"}, {0.5f, "half"}, {1.0f, "full"}};
    for (const auto& [usage, label] : usages) {
        for (bool withKill : {false, true}) {
            PidModel rows({child.processId()});
            // The default title contains the process id, which differs from run to run and would
            // change the picture.
            rows.model.item(0)->setText(QStringLiteral("Notes Pad"));
            QxTarvonMinOutlineView list;
            list.setHeaderHidden(true);
            list.setModel(&rows.model);
            // Exactly as high as the one row, so the picture shows nothing besides it.
            list.resize(240, 24);
            auto prototype = std::make_unique<QxTarvonImageCell>();
            prototype->awakeFromNib();
            // The delegate takes over the prototype cell and has the list as its Qt parent. It is
            // made anew for each picture, because the callback below holds that picture's usage.
            auto* cells = new vb::cells::CellDelegate(std::move(prototype), &list);
            // The value is copied under its own name, since a structured binding cannot be
            // captured directly before C++20.
            cells->setWillDisplayCell([usage = usage](vb::cells::Cell& c, const QModelIndex& index) {
                // The cast holds because the prototype handed to the delegate is a
                // QxTarvonImageCell.
                auto& cell = static_cast<QxTarvonImageCell&>(c);
                cell.setCurrentUsage(usage);
                cell.setStringValue(index.data().toString());
                cell.setTitleDetail(QString::asprintf("%.1f %%", double(usage) * 100));
            });
            list.setItemDelegateForColumn(0, cells);
            auto* kill = new vb::cells::Button(QRectF(0, 0, 16, 16), nullptr);
            kill->setBordered(false);
            kill->setImage(killImage());
            list.setKillButton(kill);
            list.show();
            // y = 8 lies in the single row, so the button moves there and shows.
            if (withKill) list.mouseMovedTo(QPoint(100, 8));
            save(vb::ui::renderWidget(&list, 2.0),
                 QStringLiteral("monitor-processcell-%1%2").arg(label, withKill ? "-kill" : ""));
        }
    }

    // The drag image inside and outside the strip.
    {
        vb::ui::View statusView(QRectF(0, 0, 29, 22), nullptr);
        PanelView mini(QRectF(0, 0, 120, 40), QColor(70, 130, 200));
        // Twice the 29 by 22 of a status item, to match pictures taken at a scale of 2.
        QImage inside(58, 44, QImage::Format_ARGB32_Premultiplied);
        inside.fill(QColor(60, 60, 60));
        auto& effect = vb::ui::DragImageEffect::shared();
        effect.start(kStrip, {400, 588}, {0, 0}, inside, QxStatusItemView::imageWithView(&mini), true);
        // The effect changes over time. After a second it has come to rest, so the picture does
        // not catch it between two states.
        clock->advanceSeconds(1);
        save(effect.picture(2.0), QStringLiteral("monitor-dragimage-inside"));
        // Far below the strip, so that the effect changes to its other image.
        effect.moveTo({400, 300});
        clock->advanceSeconds(1);
        save(effect.picture(2.0), QStringLiteral("monitor-dragimage-outside"));
        effect.end(1);
        // Lets the shared effect finish before anything else uses it.
        clock->advanceSeconds(1);
    }

    // The pop-up at its three scales: grown to 1.25, shrunk to 0.8, settled at 1.0.
    {
        QxBaseWindow window({200, 200, 120, 80});
        window.setContentView(new PanelView(QRectF(0, 0, 120, 80), QColor(90, 160, 90)));
        window.popup();
        // The clock stops exactly at the end of each step, at 0.2, 0.3 and 0.4 seconds, where the
        // scale has its turning points and the picture repeats exactly.
        clock->advanceSeconds(0.2);
        save(window.picture(2.0), QStringLiteral("monitor-popup-grown"));
        clock->advanceSeconds(0.1);
        save(window.picture(2.0), QStringLiteral("monitor-popup-shrunk"));
        clock->advanceSeconds(0.1);
        // The last picture must show the window with its own content back, not the final frame of
        // the animation.
        ASSERT_FALSE(window.isAnimatingPopup());
        save(window.picture(2.0), QStringLiteral("monitor-popup-settled"));
    }

    // The child serves all six row pictures, so it is ended after the last of them.
    child.kill();
    child.waitForFinished();
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("monitor/windows")));
}

}  // namespace
