// The navigation tree with its rows: building, state after reload, slides and
// their queues, selection by call, click, keys and the two-finger gesture, and
// the row's badge, button, running mark and texts.
#include "TrackOutlineView/QxTrackOutlineView.h"

#include "platform/dispatch/clock.h"
#include "platform/ui/look.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QFontMetricsF>
#include <map>

namespace {

using vb::ui::Event;
using vb::ui::View;

// An entry of the test sidebar.
struct Node {
    // The title doubles as the key into Sidebar::atEnd, so entries with equal titles would share
    // one answer there.
    QString title;
    std::vector<std::shared_ptr<Node>> children;
};
using NodePtr = std::shared_ptr<Node>;

// Each call makes a new shared object. The tests compare entries as pointers, so two nodes with
// the same title are still different entries.
NodePtr node(const QString& title, std::vector<NodePtr> children = {}) {
    return std::make_shared<Node>(Node{title, std::move(children)});
}

// With size 16 this gives the icon width behind the expected offsets, for example the sub-entry
// indent 16 + 3 = 19.
QImage icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    return image;
}

// Serves the Node tree to the view and logs what the view reports back. The tree is handed its
// address, so a test that installs a local Sidebar puts the fixture's one back before the local
// goes out of scope.
struct Sidebar : QxTrackOutlineViewDelegate {
    std::vector<NodePtr> top;
    bool icons = true;
    // Looked up by title with operator[], which adds a missing title as false. SetUp sets just
    // Cleaner to true.
    std::map<QString, bool> atEnd;
    // Two separate logs, so a test can tell a selection by call, click or key from one made by the
    // gesture.
    std::vector<QxTrackEntry> selected, selectedByTouch;

    // A null parent stands for the top level. Any other entry is cast to Node without a check, so
    // this delegate must be given entries that came from node().
    const std::vector<NodePtr>& childrenOf(const QxTrackEntry& parent) const {
        return parent ? static_cast<const Node*>(parent.get())->children : top;
    }
    qint64 numberOfTrackOutlineView(const QxTrackEntry& item) override { return qint64(childrenOf(item).size()); }
    QxTrackEntry trackOutlineViewData(qint64 index, const QxTrackEntry& parent) override {
        // The index is not checked and must lie in 0 to count - 1, as reported by
        // numberOfTrackOutlineView for the same parent. The returned entry shares ownership of the
        // node.
        return childrenOf(parent)[std::size_t(index)];
    }
    QImage trackOutlineViewImage(qint64, const QxTrackEntry&, bool) override { return icons ? icon(16) : QImage(); }
    QxTrackTitle trackOutlineViewDisplay(qint64 index, const QxTrackEntry& parent) override {
        return childrenOf(parent)[std::size_t(index)]->title;
    }
    bool trackItemRectAtEnd(qint64 index, const QxTrackEntry& parent) override {
        return atEnd[childrenOf(parent)[std::size_t(index)]->title];
    }
    void trackOutlineViewSelected(const QxTrackEntry& item) override { selected.push_back(item); }
    void trackOutlineViewSelectedByTouch(const QxTrackEntry& item) override { selectedByTouch.push_back(item); }
};

// The sidebar's host: flipped, as a scroll view's document area is.
class FlippedView : public View {
public:
    using View::View;
    // With y running down, the tree placed at y 0 sits at the host's top edge and grows downwards.
    bool isFlipped() const override { return true; }
};

// Builds a fresh window, host and tree for each test. Slides run on a manual clock, so their
// progress is set by advanceSeconds and not by real time. Tests change the tree through its calls
// or through events sent to a row, then check the frames, row states and the Sidebar's logs.
class TreeTest : public ::testing::Test {
protected:
    // Home
    // Cleaner ─ Junk, Duplicates
    // Security ─ Trojans ─ Quick scan, Full scan
    //          ─ Firewall ─ Rules, Logs
    void SetUp() override {
        // Comes first because Qt needs its application object before any widget is created.
        vb::test::ensureGuiApp();
        home = node("Home");
        cleaner = node("Cleaner", {node("Junk"), node("Duplicates")});
        trojans = node("Trojans", {node("Quick scan"), node("Full scan")});
        firewall = node("Firewall", {node("Rules"), node("Logs")});
        security = node("Security", {trojans, firewall});
        sidebar.top = {home, cleaner, security};
        sidebar.atEnd["Cleaner"] = true;

        window = new vb::ui::Window({100, 100, 200, 600}, vb::ui::BorderlessWindowMask);
        host = new FlippedView(QRectF(0, 0, 200, 600), window->contentView());
        tree = new QxTrackOutlineView(QRectF(0, 0, 200, 400), host);
        // The delegate has to be in place before reloadData, which asks it for the entries to
        // build rows from.
        tree->setTrackViewDelegate(&sidebar);
        tree->reloadData();
        // Qt reports a child as visible only while its window is shown, and a later test checks
        // isVisible on a row.
        window->show();
    }
    // The host and the tree hang below the window and go with it. This runs before the fixture's
    // members are destroyed, so the sidebar and the clock outlive the views that use them.
    void TearDown() override { delete window; }

    // Looks the row up afresh on each use, so tests need not hold a row pointer across reloadData.
    QxTrackItemView* row(const NodePtr& n) const { return tree->rowForItem(n); }
    // Height 0 means closed. An open container is 30 per direct sub-entry plus the heights of the
    // open containers nested in it. Use it for entries that have sub-entries.
    double containerHeight(const NodePtr& n) const { return row(n)->childView()->frame().height(); }
    // The row's top edge in the tree's (flipped) coordinates.
    int topInTree(const NodePtr& n) const { return row(n)->mapTo(tree, QPoint(0, 0)).y(); }
    // The point is given in the row's own coordinates. Converting it to a null view yields the
    // window position that the event carries.
    Event event(vb::ui::EventType type, QxTrackItemView* r, QPointF p) {
        return Event(type, window, r->convertPointToView(p, nullptr), 1);
    }
    // The default point is the middle of a 200 by 30 row, away from the triangle. Both events go
    // straight to the row, so no hit test takes part and the row need not be under a pointer.
    void click(QxTrackItemView* r, QPointF p = QPointF(100, 15)) {
        Event down = event(vb::ui::LeftMouseDown, r, p);
        r->mouseDown(down);
        Event up = event(vb::ui::LeftMouseUp, r, p);
        r->mouseUp(up);
    }

    // Must stay declared above useClock, which is initialised from it. Both exist before SetUp
    // creates the tree.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    Sidebar sidebar;
    NodePtr home, cleaner, security, trojans, firewall;
    vb::ui::Window* window = nullptr;
    View* host = nullptr;
    QxTrackOutlineView* tree = nullptr;
};

TEST_F(TreeTest, TopLevelRowsLieAtHalfACellThenOneCellApart) {
    Sidebar flat;
    flat.top = {node("A"), node("B"), node("C")};
    tree->setTrackViewDelegate(&flat);
    tree->reloadData();
    ASSERT_EQ(tree->rootItemView().size(), 3);
    // Half of the 24-point cell gives 12, and each row takes 24 + 6 = 30, so the rows start at 12,
    // 42 and 72.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tree->rootItemView()[i]->frame(), QRectF(0, 12 + 30 * i, 200, 30));
    EXPECT_EQ(tree->frame().height(), 102);
    // The flat sidebar dies at the end of this test, while the tree lives on until TearDown.
    tree->setTrackViewDelegate(&sidebar);
}

TEST_F(TreeTest, ContainersSitBelowTheirRowsWithTheFirstSubEntryOnTop) {
    // Home 12, Cleaner 42, its container 72..132, Security 132, container 162..222.
    EXPECT_EQ(row(cleaner)->childView()->frame(), QRectF(0, 72, 200, 60));
    EXPECT_EQ(row(security)->frame().y(), 132);
    EXPECT_EQ(topInTree(cleaner->children[0]), 72);
    EXPECT_EQ(topInTree(cleaner->children[1]), 102);
    // Two rows fill 60 points. With y running up, the first one starts at 60 - 30 = 30, although
    // it is at 72 from the top of the tree.
    EXPECT_EQ(row(cleaner->children[0])->frame(), QRectF(0, 30, 200, 30));  // container coordinates, y up
    // Sub-entries indent by the parent's icon + 3; the base of their own
    // children is 5 less.
    EXPECT_EQ(row(trojans)->xOffset(), 19);
    EXPECT_EQ(row(trojans->children[0])->xOffset(), 14);
    // Pre-order, and subviews: row, deeper containers, own container.
    QStringList order;
    for (QxTrackItemView* r : tree->allItemArray()) order << static_cast<const Node*>(r->obj().get())->title;
    EXPECT_EQ(order.join(","),
              "Home,Cleaner,Junk,Duplicates,Security,Trojans,Quick scan,Full scan,Firewall,Rules,Logs");
    const QList<View*> subs = tree->subviews();
    // Three top-level rows and four containers. Rows of sub-entries are children of their
    // containers and do not count here.
    ASSERT_EQ(subs.size(), 7);
    EXPECT_EQ(subs[4], row(trojans)->childView());
    EXPECT_EQ(subs[5], row(firewall)->childView());
    EXPECT_EQ(subs[6], row(security)->childView());
}

TEST_F(TreeTest, ReloadOpensTopLevelEntriesClosesDeeperOnesAndSelectsNothing) {
    // These four calls put selection, badge, closed and open state away from their defaults, so
    // the checks below show that reloadData resets them.
    tree->setSelectedRowByItem(cleaner->children[1]);
    tree->setItemBadgeCount(home, 3);
    tree->collapseItem(cleaner, false);
    tree->expandItem(trojans, false);
    tree->reloadData();

    EXPECT_EQ(tree->selectedItem(), nullptr);
    EXPECT_EQ(row(home)->badgeCount(), 0);
    EXPECT_EQ(containerHeight(cleaner), 60);
    EXPECT_EQ(containerHeight(security), 60);
    EXPECT_EQ(containerHeight(trojans), 0);
    EXPECT_EQ(containerHeight(firewall), 0);
    for (QxTrackItemView* r : tree->allItemArray()) {
        EXPECT_FALSE(r->isHighlighted());
        // The value is 0 on a fresh row, 1 once a request to open has taken effect and -1 once a
        // request to close has.
        EXPECT_EQ(r->lastItemStat(), 0);
    }
    // Only top-level rows with sub-entries get the button, showing "open".
    ASSERT_TRUE(row(cleaner)->button());
    EXPECT_EQ(row(cleaner)->button()->state(), 0);
    EXPECT_FALSE(row(home)->button());
    EXPECT_FALSE(row(trojans)->button());
    // 12 on top, three top-level rows of 30 and two open containers of 60: 12 + 90 + 120 = 222.
    EXPECT_EQ(tree->frame().height(), 222);
}

TEST_F(TreeTest, EmptyTreeIsZeroHighOrFillsItsHostWithTouches) {
    Sidebar empty;
    tree->setTrackViewDelegate(&empty);
    tree->reloadData();
    EXPECT_TRUE(tree->allItemArray().isEmpty());
    EXPECT_EQ(tree->frame().height(), 0);
    tree->setAcceptsTouchEvents(true);
    tree->reloadData();
    // With touches accepted, the empty tree takes the host's full 200 by 600 instead of height 0.
    EXPECT_EQ(tree->frame(), QRectF(0, 0, 200, 600));
    tree->setTrackViewDelegate(&sidebar);
}

TEST_F(TreeTest, OpeningAThirdLevelMakesRoomInsideItsParentsContainer) {
    // Passing false skips the slide, so the new frames can be checked without moving the clock.
    tree->expandItem(trojans, false);
    EXPECT_EQ(containerHeight(trojans), 60);
    // Two direct rows, 60, plus the 60 of the opened Trojans container. The same 60 moves Firewall
    // from 192 to 252 and the tree's height from 222 to 282.
    EXPECT_EQ(containerHeight(security), 120);
    // Trojans stays, its entries come right below it, Firewall goes below them.
    EXPECT_EQ(topInTree(trojans), 162);
    EXPECT_EQ(topInTree(trojans->children[0]), 192);
    EXPECT_EQ(topInTree(trojans->children[1]), 222);
    EXPECT_EQ(topInTree(firewall), 252);
    EXPECT_EQ(tree->frame().height(), 282);
    // The pointer reaches the rows of the lower container.
    QWidget* hit = tree->childAt(QPoint(100, 200));
    // Quick scan covers 192 to 222, so y 200 falls on it. childAt returns the deepest widget,
    // which may be a child of the row, hence the second condition.
    EXPECT_TRUE(hit == row(trojans->children[0]) || (hit && hit->parentWidget() == row(trojans->children[0])));

    tree->collapseItem(trojans, false);
    EXPECT_EQ(topInTree(firewall), 192);
    EXPECT_EQ(containerHeight(security), 60);
    EXPECT_EQ(row(trojans)->lastItemStat(), -1);
}

TEST_F(TreeTest, OpeningRemembersOpenDescendantsInStepsOfEqualTime) {
    tree->expandItem(trojans, false);
    tree->expandItem(firewall, false);
    tree->collapseItem(security, true);
    EXPECT_EQ(tree->steps().needCollapseItems()->size(), 3u);  // Firewall, Trojans, Security
    // Longer than the 0.2 seconds that all steps share, so the whole collapse is done.
    clock->advanceSeconds(0.25);
    ASSERT_EQ(containerHeight(security), 0);
    EXPECT_EQ(containerHeight(trojans), 0);
    EXPECT_EQ(row(trojans)->lastItemStat(), 1);  // closed by its ancestor only

    tree->expandItem(security, true);
    // This refers to the live queue, which is gone after the last step, as the final check shows.
    // Do not read it after the clock moves on.
    const auto& queue = *tree->steps().needExpandItems();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0], row(security));
    EXPECT_EQ(queue[1], row(trojans));
    EXPECT_EQ(queue[2], row(firewall));
    EXPECT_DOUBLE_EQ(tree->animationTime(), 0.2 / 3);
    EXPECT_NEAR(tree->theAnim()->duration(), 0.2 / 3, 1e-9);

    // A step lasts 0.2 / 3, about 0.067 seconds. Moving on by 0.07 finishes exactly one step each
    // time.
    clock->advanceSeconds(0.07);  // first step: the entry itself
    EXPECT_EQ(containerHeight(security), 60);
    EXPECT_EQ(containerHeight(trojans), 0);
    clock->advanceSeconds(0.07);
    EXPECT_EQ(containerHeight(trojans), 60);
    EXPECT_EQ(containerHeight(firewall), 0);
    clock->advanceSeconds(0.07);
    EXPECT_EQ(containerHeight(firewall), 60);
    EXPECT_EQ(containerHeight(security), 180);
    EXPECT_FALSE(tree->steps().needExpandItems());
}

TEST_F(TreeTest, EntryCollapsedByItsOwnRequestStaysClosedWhenItsAncestorReopens) {
    tree->expandItem(trojans, false);
    tree->expandItem(firewall, false);
    // Closing Firewall by its own request sets its state to -1, and that has to happen before
    // Security closes. Trojans keeps 1, so it alone reopens with Security.
    tree->collapseItem(firewall, false);
    tree->collapseItem(security, false);
    tree->expandItem(security, false);
    EXPECT_EQ(containerHeight(trojans), 60);
    EXPECT_EQ(containerHeight(firewall), 0);
    EXPECT_EQ(row(firewall)->lastItemStat(), -1);
}

TEST_F(TreeTest, SlideAskedForDuringAnotherWaitsThenChangesStateAndMoves) {
    tree->expandItem(trojans, true);
    clock->advanceSeconds(0.1);  // half way
    // Taken in the middle of the slide, to show that the two requests below do not move anything
    // when they are made.
    const double treeHeight = tree->frame().height();
    tree->collapseItem(cleaner, true);
    tree->expandItem(firewall, true);
    // Nothing of the waiting slides has happened yet.
    EXPECT_EQ(tree->steps().pendingCount(), 2u);
    EXPECT_EQ(row(cleaner)->button()->state(), 0);
    EXPECT_EQ(row(firewall)->lastItemStat(), 0);
    EXPECT_EQ(containerHeight(cleaner), 60);
    EXPECT_EQ(tree->frame().height(), treeHeight);

    // 0.1 + 0.11 passes the 0.2 seconds of the first slide. Button and row state of Cleaner change
    // when its own slide starts, not when it was asked for.
    clock->advanceSeconds(0.11);  // Trojans done; Cleaner's slide starts
    EXPECT_EQ(containerHeight(trojans), 60);
    EXPECT_EQ(row(cleaner)->button()->state(), 1);
    EXPECT_EQ(row(cleaner)->lastItemStat(), -1);
    EXPECT_EQ(row(firewall)->lastItemStat(), 0);
    clock->advanceSeconds(0.21);  // Cleaner done; Firewall's slide starts
    EXPECT_EQ(containerHeight(cleaner), 0);
    EXPECT_EQ(row(firewall)->lastItemStat(), 1);
    clock->advanceSeconds(0.21);
    EXPECT_EQ(containerHeight(firewall), 60);
    EXPECT_EQ(tree->steps().pendingCount(), 0u);
    // Everything in place: Security follows Home directly.
    EXPECT_EQ(row(security)->frame().y(), 72);
    // Security's row starts at 72 and takes 30. Five rows lie between it and Logs: Trojans, Quick
    // scan, Full scan, Firewall and Rules.
    EXPECT_EQ(topInTree(firewall->children[1]), 72 + 30 + 5 * 30);
    EXPECT_EQ(tree->frame().height(), 72 + 30 + 180);
}

TEST_F(TreeTest, SelectingTheSelectedEntryAgainDoesNothing) {
    tree->setSelectedRowByItem(home);
    tree->setSelectedRowByItem(home);
    // The second call does not reach the delegate, so code that reacts to the callback runs once
    // per change.
    EXPECT_EQ(sidebar.selected.size(), 1u);
    EXPECT_TRUE(row(home)->isHighlighted());
    EXPECT_EQ(tree->currentItem(), row(home));
}

TEST_F(TreeTest, SelectingAHiddenEntryOpensItsParent) {
    const NodePtr quick = trojans->children[0];
    // With true, a row in a closed container is neither highlighted nor revealed, yet the delegate
    // is told. The selection stays null afterwards.
    tree->setSelectedRowByItem(quick, true);  // as a click would: hidden rows are skipped
    EXPECT_FALSE(row(quick)->isHighlighted());
    EXPECT_EQ(containerHeight(trojans), 0);
    ASSERT_EQ(sidebar.selected.size(), 1u);
    EXPECT_EQ(sidebar.selected[0], quick);
    EXPECT_EQ(tree->selectedItem(), nullptr);

    // Without the flag the highlight is set at once, while the parent's container still has to
    // slide open.
    tree->setSelectedRowByItem(quick);
    EXPECT_TRUE(row(quick)->isHighlighted());
    EXPECT_EQ(tree->selectedItem(), quick);
    clock->advanceSeconds(0.21);
    EXPECT_EQ(containerHeight(trojans), 60);
    EXPECT_TRUE(row(quick)->isVisible());
    EXPECT_EQ(sidebar.selected.size(), 2u);
}

TEST_F(TreeTest, UnknownEntryClearsTheHighlightAndStillTellsTheDelegate) {
    tree->setSelectedRowByItem(home);
    const NodePtr stranger = node("Stranger");
    tree->setSelectedRowByItem(stranger);
    EXPECT_FALSE(row(home)->isHighlighted());
    EXPECT_EQ(sidebar.selected.back(), stranger);
    // Badge and running mark calls for an entry without a row have no effect, and the query
    // answers false.
    tree->setItemBadgeCount(stranger, 3);
    tree->setItemAnimation(stranger, true);
    EXPECT_FALSE(tree->itemAnimation(stranger));
    EXPECT_EQ(tree->parentForItem(stranger), nullptr);
    EXPECT_EQ(tree->parentForItem(trojans->children[0]), trojans);
    // A top-level entry is its own parent, while an unknown one gives null. Code that climbs the
    // tree has to stop when the parent equals the entry.
    EXPECT_EQ(tree->parentForItem(home), home);
    EXPECT_EQ(tree->rootForItem(trojans->children[0]), security);
}

TEST_F(TreeTest, ClickSelectsTheRowAndTheTriangleOpensIt) {
    // The rows are rebuilt without icons, the case in which a row with sub-entries leaves room for
    // its triangle beside the title.
    sidebar.icons = false;
    tree->reloadData();
    click(row(trojans));
    EXPECT_TRUE(row(trojans)->isHighlighted());
    EXPECT_EQ(sidebar.selected.back(), trojans);

    // For a title at 30 this gives 26, inside the closed triangle, which spans 21.2 to 28.
    const double x = row(trojans)->strXOffset() - 4;  // on the closed triangle
    click(row(trojans), QPointF(x, 15));
    clock->advanceSeconds(0.21);
    EXPECT_EQ(containerHeight(trojans), 60);
    EXPECT_EQ(sidebar.selected.size(), 1u);  // already selected
}

TEST_F(TreeTest, ClicksDoNotSelectWhileTwoFingersRest) {
    tree->setAcceptsTouchEvents(true);
    tree->setWantsRestingTouches(true);
    vb::ui::TouchPad pad(tree);
    // Both fingers stay down during the click, which is what blocks the selection. After cancelAll
    // the same click works.
    pad.begin({{0.3, 0.5}, {0.6, 0.5}}, true);
    click(row(home));
    EXPECT_FALSE(row(home)->isHighlighted());
    EXPECT_TRUE(sidebar.selected.empty());
    pad.cancelAll();
    click(row(home));
    EXPECT_TRUE(row(home)->isHighlighted());
}

TEST_F(TreeTest, ArrowKeysSkipHiddenRowsAndStopAtTheEnds) {
    tree->setSelectedRowByItem(trojans);
    tree->moveDown();  // Quick scan and Full scan are closed
    EXPECT_EQ(tree->selectedItem(), firewall);

    tree->setSelectedRowByItem(home);
    const std::size_t calls = sidebar.selected.size();
    // The keys stop at the first row, unlike the gesture, which wraps. The delegate gets no
    // further call, since the selection did not change.
    tree->moveUp();
    EXPECT_EQ(tree->selectedItem(), home);
    EXPECT_EQ(sidebar.selected.size(), calls);

    const NodePtr logs = firewall->children[1];
    tree->setSelectedRowByItem(logs);  // opens Firewall
    // Lets Firewall's slide finish, so that Logs and Rules are in an open container when the keys
    // look for visible rows.
    clock->advanceSeconds(0.21);
    tree->moveDown();
    EXPECT_EQ(tree->selectedItem(), logs);
    tree->moveUp();
    EXPECT_EQ(tree->selectedItem(), firewall->children[0]);
}

TEST_F(TreeTest, LeftAndRightCloseAndOpenTheSelectedRow) {
    tree->setSelectedRowByItem(trojans);
    tree->moveRight();
    // The key starts an animated slide, so the height is final only after its 0.2 seconds.
    clock->advanceSeconds(0.21);
    EXPECT_EQ(containerHeight(trojans), 60);
    tree->moveLeft();
    clock->advanceSeconds(0.21);
    EXPECT_EQ(containerHeight(trojans), 0);
}

TEST_F(TreeTest, GestureMovesBetweenVisibleRowsAndWraps) {
    tree->setAcceptsTouchEvents(true);
    tree->setWantsRestingTouches(true);
    vb::ui::TouchPad pad(tree);
    // Performs one complete gesture. The finger lifted first gives the direction, and the second
    // is lifted too, so that the next gesture starts with no touches left over.
    auto swipe = [&](bool next) {
        const auto ids = pad.begin({{0.3, 0.5}, {0.6, 0.5}});
        pad.end(next ? ids[1] : ids[0]);  // lift the right finger: next row
        pad.end(next ? ids[0] : ids[1]);
    };

    tree->setSelectedRowByItem(firewall);  // the last visible row
    const std::size_t calls = sidebar.selected.size();
    // Firewall is closed, so no visible row follows it and the selection wraps to Home.
    swipe(true);
    EXPECT_EQ(tree->selectedItem(), home);
    EXPECT_TRUE(row(home)->isHighlighted());
    EXPECT_FALSE(row(firewall)->isHighlighted());
    ASSERT_EQ(sidebar.selectedByTouch.size(), 1u);
    EXPECT_EQ(sidebar.selectedByTouch[0], home);
    // The gesture reports through trackOutlineViewSelectedByTouch alone, so the ordinary log must
    // not grow.
    EXPECT_EQ(sidebar.selected.size(), calls);

    swipe(false);  // before the first row: the last top-level row
    // Going back from Home lands on Security, not on Firewall, although Firewall is the last
    // visible row.
    EXPECT_EQ(tree->selectedItem(), security);
    swipe(false);
    EXPECT_EQ(tree->selectedItem(), cleaner->children[1]);
    swipe(true);
    EXPECT_EQ(tree->selectedItem(), security);
}

TEST_F(TreeTest, GestureEndingAwayFromTheTreeForgetsTheTouches) {
    tree->setAcceptsTouchEvents(true);
    tree->setWantsRestingTouches(true);
    tree->setSelectedRowByItem(home);
    vb::ui::TouchPad pad(tree);
    // Window y runs up from the bottom. The tree covers the upper 222 of 600 points, so y 5 is far
    // below it.
    pad.setPointerInWindow(QPointF(150, 5));  // below the tree
    const auto ids = pad.begin({{0.3, 0.5}, {0.6, 0.5}});
    EXPECT_EQ(tree->touchCount(), 2);
    pad.end(ids[1]);
    // Lifting one finger clears the record of both, though the other is still down, and the
    // selection stays as it was.
    EXPECT_TRUE(tree->touchArray().isEmpty());
    EXPECT_EQ(tree->selectedItem(), home);
}

// --- rows ---------------------------------------------------------------------------------

TEST_F(TreeTest, BadgeWidthAndNumberPlacement) {
    // Has to be the font the badge is drawn with, since the expected widths are computed from it.
    const QFontMetricsF fm(vb::ui::look::font(12));
    tree->setItemBadgeCount(home, 7);
    auto badge = row(home)->badgeLayout();
    // A digit of 8 points or more would fall under the text + 6 rule, and the fixed values 20 and
    // 6 below would not apply.
    ASSERT_LT(fm.horizontalAdvance("7"), 8);
    EXPECT_EQ(badge.rect.width(), 20);
    EXPECT_EQ(badge.numberOrigin.x() - badge.rect.x(), 6);
    EXPECT_EQ(badge.rect.right(), 195);  // 5 points from the row's end

    tree->setItemBadgeCount(home, 1234);
    badge = row(home)->badgeLayout();
    EXPECT_EQ(badge.rect.width(), std::trunc(fm.horizontalAdvance("1234") + 6));
    EXPECT_GT(badge.rect.width(), 20);
    EXPECT_EQ(badge.numberOrigin.x() - badge.rect.x(), 4);

    tree->setItemBadgeCount(home, 0);
    // A count of 0 means no badge, which shows as an empty rectangle.
    EXPECT_TRUE(row(home)->badgeLayout().rect.isEmpty());
}

TEST_F(TreeTest, ButtonShowsWhilePointerIsInsideAndMovesLeftForABadge) {
    QxTrackItemView* r = row(cleaner);
    QxTrackToggleButton* b = r->button();
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(b->title(), "Hide");           // our table's text for "Left-1-17"
    EXPECT_EQ(b->alternateTitle(), "Show");  // and for "Left-1-18"
    EXPECT_EQ(b->frame().size(), QSizeF(42, 10));

    r->mouseEntered(Event(vb::ui::MouseEntered, window, QPointF()));
    EXPECT_FALSE(b->isHidden());
    // The button ends at the row's right edge, 200 - 42 = 158, and is centred in height: (30 - 10)
    // / 2 = 10.
    EXPECT_EQ(b->frame().topLeft(), QPointF(200 - 42, 10));
    tree->setItemBadgeCount(cleaner, 5);
    // The pointer enters again before the new place is checked. The badge then moves the button 26
    // to the left, to 132.
    r->mouseEntered(Event(vb::ui::MouseEntered, window, QPointF()));
    EXPECT_EQ(b->frame().x(), 200 - 42 - 26);

    b->performClick();  // closes
    clock->advanceSeconds(0.21);
    EXPECT_EQ(containerHeight(cleaner), 0);
    EXPECT_EQ(b->state(), 1);
    r->mouseExited(Event(vb::ui::MouseExited, window, QPointF()));
    EXPECT_TRUE(b->isHidden());
}

TEST_F(TreeTest, RunningMarkSitsRightOfTheTitleOrLeftOfAnIndentedIcon) {
    QxTrackItemView* top = row(home);
    tree->setItemAnimation(home, true);
    // Switching the mark on twice must leave it spinning, just as one call does.
    tree->setItemAnimation(home, true);
    EXPECT_TRUE(tree->itemAnimation(home));
    ASSERT_TRUE(top->indicator()->isSpinning());
    EXPECT_FALSE(top->indicator()->isHidden());
    // Title at 0 + 3 + 16 + 5 = 24: no room on the left.
    EXPECT_EQ(top->indicator()->frame(), QRectF(24 + 16 + 40, 7, 16, 16));

    // The new indent is followed by a reload, and the sub-entry's row is fetched after that, so it
    // is the row built with the indent.
    tree->setSubXOffset(20);
    tree->reloadData();
    QxTrackItemView* sub = row(cleaner->children[0]);  // indent 20 + 19
    tree->setItemAnimation(cleaner->children[0], true);
    // The title is at 63. Taking off the gap of 20 and the mark's width of 16 gives 27, which is
    // still on the row, so the mark goes to the left.
    EXPECT_EQ(sub->indicator()->frame().x(), 39 + 3 + 16 + 5 - 20 - 16);

    tree->setItemAnimation(cleaner->children[0], false);
    EXPECT_FALSE(sub->indicator()->isSpinning());
    EXPECT_TRUE(sub->indicator()->isHidden());
    // Switching off a mark that was never on must be harmless and leave the row without one.
    tree->setItemAnimation(cleaner->children[1], false);  // never on
    EXPECT_FALSE(row(cleaner->children[1])->needAnimation());
}

}  // namespace
