// Mac frames against flipped and unflipped parents, autoresizing, hit testing
// and conversions between views.
#include "platform/ui/geometry.h"
#include "platform/ui/view.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using vb::ui::View;

// The counterpart to a plain View: its y runs down from the top edge instead of up from the
// bottom, so the same frame can be tried under both kinds of parent.
class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// The returned pointer owns the parent. Tests pass parent.get() to children made with plain new
// and do not delete them, so the parent has to stay in scope while its children are used.
std::unique_ptr<View> makeParent(bool flipped, QSizeF size) {
    std::unique_ptr<View> parent(flipped ? new FlippedView : new View);
    parent->setFrame(QRectF(QPointF(0, 0), size));
    return parent;
}

// One frame inside a 200x100 parent and the Qt geometry it has to give. An unflipped parent turns
// y into 100 - y - height, a flipped one leaves it: {10, 30, 40, 25} lands at 100 - 30 - 25 = 45
// or at 30.
struct FrameCase {
    const char* name;
    bool parentFlipped;
    QRectF macFrame;
    QRect expectedQt;
};

class FrameTable : public ::testing::TestWithParam<FrameCase> {
protected:
    // Views cannot be created before Qt's application object exists, so this comes first in each
    // case, also when a single case is run alone.
    void SetUp() override { vb::test::ensureGuiApp(); }
};

TEST_P(FrameTable, ChildLandsWhereTheParentsCoordinatesPutIt) {
    const FrameCase& c = GetParam();
    auto parent = makeParent(c.parentFlipped, {200, 100});
    auto* child = new View(c.macFrame, parent.get());
    EXPECT_EQ(child->geometry(), c.expectedQt);
    EXPECT_EQ(child->frame(), c.macFrame);  // kept exactly as given
    // The free functions take the parent's height as a number, so the 100 here has to match the
    // size given to makeParent above. They must agree with what the view does by itself.
    EXPECT_EQ(vb::ui::qtRectFromMac(c.macFrame, 100, c.parentFlipped).toRect(), c.expectedQt);
    // The way back: for offset_unflipped, Qt's y 45 gives 100 - 45 - 25 = 30 again. The table uses
    // whole numbers, so toRect loses nothing and the round trip can be compared exactly.
    EXPECT_EQ(vb::ui::macRectFromQt(QRectF(c.expectedQt), 100, c.parentFlipped), c.macFrame);
}

// Frames outside the parent are not clamped: above_top_unflipped gives 100 - 120 - 10 = -30. A
// height of zero still keeps its place, 100 - 40 - 0 = 60. The names become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameTable,
    ::testing::Values(FrameCase{"bottom_left_unflipped", false, {0, 0, 50, 20}, QRect(0, 80, 50, 20)},
                      FrameCase{"bottom_left_flipped", true, {0, 0, 50, 20}, QRect(0, 0, 50, 20)},
                      FrameCase{"offset_unflipped", false, {10, 30, 40, 25}, QRect(10, 45, 40, 25)},
                      FrameCase{"offset_flipped", true, {10, 30, 40, 25}, QRect(10, 30, 40, 25)},
                      FrameCase{"full_height_unflipped", false, {0, 0, 200, 100}, QRect(0, 0, 200, 100)},
                      FrameCase{"above_top_unflipped", false, {5, 120, 10, 10}, QRect(5, -30, 10, 10)},
                      FrameCase{"below_bottom_flipped", true, {5, 120, 10, 10}, QRect(5, 120, 10, 10)},
                      FrameCase{"tree_row_flipped", true, {0, 12, 200, 30}, QRect(0, 12, 200, 30)},
                      FrameCase{"zero_height_container", false, {0, 40, 200, 0}, QRect(0, 60, 200, 0)}),
    [](const auto& test) { return std::string(test.param.name); });

// The edges are rounded, not origin and size apart. The first view spans 0.4 to 10.6, so its edges
// go to 0 and 11, and the second starts at 10.6, also 11. Rounding the height 10.2 by itself would
// give 10 and leave a gap of one pixel.
TEST(ViewGeometry, FractionalFramesRoundEdgesAndKeepNeighboursTouching) {
    vb::test::ensureGuiApp();
    auto parent = makeParent(true, {100, 100});
    auto* a = new View(QRectF(0, 0.4, 10, 10.2), parent.get());
    auto* b = new View(QRectF(0, 10.6, 10, 10), parent.get());
    EXPECT_EQ(a->frame(), QRectF(0, 0.4, 10, 10.2));
    // QRect::bottom() is the last row inside the rectangle, so the edge shared with the next view
    // is one further down.
    EXPECT_EQ(a->geometry().bottom() + 1, b->geometry().top());
}

TEST(ViewGeometry, UnflippedParentKeepsChildrenAtTheirDistanceFromTheBottom) {
    vb::test::ensureGuiApp();
    for (bool flipped : {false, true}) {
        auto parent = makeParent(flipped, {200, 100});
        auto* child = new View(QRectF(10, 10, 20, 20), parent.get());
        // Only the parent's height changes. The frame must stay as it was, while under the
        // unflipped parent the Qt top moves from 100 - 10 - 20 = 70 to 150 - 10 - 20 = 120.
        parent->setFrameSize({200, 150});
        EXPECT_EQ(child->frame(), QRectF(10, 10, 20, 20)) << flipped;
        EXPECT_EQ(child->geometry().top(), flipped ? 10 : 120) << flipped;
    }
}

struct ResizeCase {
    const char* name;
    unsigned mask;
    QRectF before;
    QRectF after;  // parent grows from 200x100 to 300x160
};

// Needs no GUI application, since autoresizedFrame works on plain rectangles and sizes without any
// view.
class AutoresizeTable : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(AutoresizeTable, FlexiblePartsShareTheChange) {
    const ResizeCase& c = GetParam();
    EXPECT_EQ(vb::ui::autoresizedFrame(c.before, c.mask, {200, 100}, {300, 160}), c.after);
}

// The parent gains 100 in width and 60 in height. One flexible part takes all of the change along
// its axis, as in x 170 + 100 = 270. With two flexible margins each takes a share by its length:
// the left is 30 and the right 200 - 30 - 100 = 70, so the left gains 100 * 30 / 100 = 30 and x
// becomes 60.
INSTANTIATE_TEST_SUITE_P(
    Masks, AutoresizeTable,
    ::testing::Values(ResizeCase{"none", vb::ui::ViewNotSizable, {10, 10, 20, 20}, {10, 10, 20, 20}},
                      ResizeCase{"width", vb::ui::ViewWidthSizable, {0, 0, 200, 20}, {0, 0, 300, 20}},
                      ResizeCase{"flexible_left", vb::ui::ViewMinXMargin, {170, 0, 20, 20}, {270, 0, 20, 20}},
                      ResizeCase{"flexible_left_and_top",
                                 vb::ui::ViewMinXMargin | vb::ui::ViewMaxYMargin,
                                 {170, 5, 20, 20},
                                 {270, 5, 20, 20}},
                      ResizeCase{"flexible_bottom", vb::ui::ViewMinYMargin, {0, 40, 20, 20}, {0, 100, 20, 20}},
                      ResizeCase{"both_sizes",
                                 vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable,
                                 {0, 0, 200, 100},
                                 {0, 0, 300, 160}},
                      ResizeCase{"margins_share_by_length",
                                 vb::ui::ViewMinXMargin | vb::ui::ViewMaxXMargin,
                                 {30, 0, 100, 10},
                                 {30 + 100 * 30.0 / 100, 0, 100, 10}}),
    [](const auto& test) { return std::string(test.param.name); });

// The same rule through real views: the mask has to be set before the parent is resized, and the
// 60 the parent gains goes into the width alone.
TEST(ViewGeometry, WidthSizableChildFollowsItsParent) {
    vb::test::ensureGuiApp();
    auto parent = makeParent(true, {200, 100});
    auto* container = new View(QRectF(0, 30, 200, 40), parent.get());
    container->setAutoresizingMask(vb::ui::ViewWidthSizable);
    parent->setFrameSize({260, 100});
    EXPECT_EQ(container->frame(), QRectF(0, 30, 260, 40));
}

struct HitCase {
    const char* name;
    QPointF point;       // in the root's (unflipped) coordinates
    const char* expect;  // objectName of the view hit, "" for none
};

class HitTable : public ::testing::TestWithParam<HitCase> {};

// root (unflipped, 200x100) holds `list` (flipped, frame 0,0,100,100), which
// holds `row` (unflipped, frame 0,10,100,20 in the list's flipped
// coordinates), which holds `badge` (frame 80,0,20,20).
TEST_P(HitTable, DeepestVisibleViewUnderThePoint) {
    vb::test::ensureGuiApp();
    const HitCase& c = GetParam();
    View root(QRectF(0, 0, 200, 100), nullptr);
    root.setObjectName("root");
    auto* list = new FlippedView(QRectF(0, 0, 100, 100), &root);
    list->setObjectName("list");
    auto* row = new View(QRectF(0, 10, 100, 20), list);
    row->setObjectName("row");
    // The row's bottom is list y 30, which is root y 70, so the badge covers x 80 to 100 and y 70
    // to 90 in the root.
    auto* badge = new View(QRectF(80, 0, 20, 20), row);
    badge->setObjectName("badge");
    auto* hidden = new View(QRectF(150, 0, 50, 100), &root);
    hidden->setObjectName("hidden");
    hidden->hide();
    // The root's frame origin is 0, so its superview coordinates are its own.
    View* hit = root.hitTest(c.point);
    // A miss is a null pointer, turned into a default string so that hits and misses go through
    // the same comparison.
    EXPECT_EQ(hit ? hit->objectName().toStdString() : std::string(), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Points, HitTable,
                         ::testing::Values(
                             // The row covers list y 10..30 (flipped) = root y 70..90.
                             HitCase{"row_middle", {50, 80}, "row"}, HitCase{"badge", {90, 80}, "badge"},
                             HitCase{"list_below_row", {50, 50}, "list"}, HitCase{"root_right", {120, 50}, "root"},
                             HitCase{"hidden_view_skipped", {170, 50}, "root"}, HitCase{"outside", {250, 50}, ""},
                             // Edges: the visual top edge belongs to a view, the bottom edge does not.
                             HitCase{"row_top_edge", {50, 90}, "row"}, HitCase{"row_bottom_edge", {50, 70}, "list"},
                             HitCase{"root_bottom_edge", {50, 0}, ""}, HitCase{"root_top_edge", {150, 100}, "root"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ViewGeometry, ConvertsPointsBetweenFlippedAndUnflippedViews) {
    vb::test::ensureGuiApp();
    View root(QRectF(0, 0, 200, 100), nullptr);
    auto* list = new FlippedView(QRectF(20, 0, 100, 100), &root);
    auto* row = new View(QRectF(0, 10, 100, 20), list);
    // Row's own (5, 5) is 5 up from its bottom; its bottom is list y 30 = root y 70.
    EXPECT_EQ(root.convertPoint({5, 5}, row), QPointF(25, 75));
    // The way back from the line above. It has to undo both the list's x offset of 20 and the
    // change of y direction.
    EXPECT_EQ(row->convertPoint({25, 75}, &root), QPointF(5, 5));
    // One step only, from the unflipped row to its flipped parent: 5 up from the row's bottom at
    // list y 30 is 25.
    EXPECT_EQ(list->convertPoint({5, 5}, row), QPointF(5, 25));
    EXPECT_EQ(row->convertPointToView({5, 5}, nullptr), QPointF(25, 75));  // window coordinates
    // Row and root both have y running up, so the size and the meaning of the corner stay. The
    // row's origin is (20, 70) in the root, which gives 20 - 20 = 0 and 20 - 70 = -50.
    EXPECT_EQ(row->convertRect(QRectF(20, 20, 40, 40), &root), QRectF(0, -50, 40, 40));
    // Painting coordinates of a view's own rectangle.
    EXPECT_EQ(row->qtRect(QRectF(0, 0, 10, 5)), QRectF(0, 15, 10, 5));
    // A flipped view already counts from its top as Qt does, so nothing changes here, while the
    // row, 20 high, turned y 0 into 20 - 0 - 5 = 15.
    EXPECT_EQ(list->qtRect(QRectF(0, 0, 10, 5)), QRectF(0, 0, 10, 5));
}

TEST(ViewGeometry, ScreenFramesCountFromThePrimaryScreensBottom) {
    vb::test::ensureGuiApp();
    // Read at run time because the height depends on the screen the tests run on; the expectations
    // below are written relative to it.
    const qreal h = vb::ui::primaryScreenHeight();
    ASSERT_GT(h, 0);
    EXPECT_EQ(vb::ui::qtScreenRectFromMac({100, 0, 50, 40}), QRectF(100, h - 40, 50, 40));
    EXPECT_EQ(vb::ui::macScreenPointFromQt({10, h - 10}), QPointF(10, 10));
}

}  // namespace
