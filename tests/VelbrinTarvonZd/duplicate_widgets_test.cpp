// The duplicate finder's widgets: the chosen-count pill, the folder drop zone
// (carousel, clicks, drops, swipes, badge, timings on a manual clock), the scan
// area around it, the folder shortcut picker, the lists' cursor rule, and
// their pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTreeView>

#include <cmath>

#include "QxCell/QxOutlineCursor.h"
#include "VelbrinTarvonZd/QxCleaner/Controller/QxDuplicateFileChoosedCell.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDragView.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxDuplicateView.h"
#include "VelbrinTarvonZd/QxCleaner/DuplicateView/QxSystemFilePathView.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/cells.h"
#include "platform/ui/event.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

using Piece = QxDuplicateFileChoosedCell::Piece;

// --- chosen-count cell ---------------------------------------------------------------------

TEST(DuplicateChoosedCell, PillFollowsTheCounts) {
    vb::test::ensureGuiApp();
    const QColor grey = QxDuplicateFileChoosedCell::bgColor(), red = QxDuplicateFileChoosedCell::choosedColor();
    // The pieces a row expects run from left to right. The grey piece shows the full number of
    // copies, not the rest: with 3 copies and 1 chosen it reads 3, not 2. It goes away once all
    // are chosen.
    struct Row {
        std::uint64_t all, chosen;
        QList<std::pair<QColor, QString>> pieces;
    };
    const std::vector<Row> rows = {
        {0, 0, {}},
        {3, 0, {{grey, "3"}}},
        {3, 1, {{red, "1"}, {grey, "3"}}},
        {3, 3, {{red, "3"}}},
    };
    // The frame starts away from the origin, so a cell that drew at (0, 0) and ignored its frame
    // would fail the pixel checks below.
    const QRectF frame(10, 4, 60, 20);
    for (const Row& row : rows) {
        QxDuplicateFileChoosedCell cell;
        cell.setAllCount(row.all);
        cell.setChoosedCount(row.chosen);
        const QList<Piece> pieces = cell.pieces(frame);
        // This has to stop the test, because the loop below indexes both lists with the same i.
        ASSERT_EQ(pieces.size(), row.pieces.size()) << row.all << "/" << row.chosen;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].color, row.pieces[i].first) << row.all << "/" << row.chosen;
            EXPECT_EQ(pieces[i].text, row.pieces[i].second);
        }
        // What is drawn: nothing at all without copies, the pill's colours otherwise.
        QImage image(100, 30, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. The alpha checks for the row without copies only
        // mean something on a cleared image.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before any pixel is read back.
            QPainter painter(&image);
            cell.drawWithFrame(painter, frame, nullptr);
        }
        // The pill is inset by 2 points on each side, so it runs from x 12 to 68 in this frame.
        // Both samples lie 4 points inside an end, clear of the rounded corners and of the text in
        // the middle.
        const QColor left = image.pixelColor(16, 8), right = image.pixelColor(64, 8);
        if (row.all == 0) {
            EXPECT_EQ(left.alpha(), 0);
            EXPECT_EQ(right.alpha(), 0);
        } else {
            // With two pieces the samples hit different colours, red at the left and grey at the
            // right. With one piece first and last are the same entry, so the colour must reach
            // both ends.
            EXPECT_EQ(left.rgb(), row.pieces.first().first.rgb());
            EXPECT_EQ(right.rgb(), row.pieces.last().first.rgb());
        }
    }
}

TEST(DuplicateChoosedCell, SixtyPointFrameSplitsIntoHalvesOfTwentyEight) {
    QxDuplicateFileChoosedCell cell;
    cell.setAllCount(3);
    cell.setChoosedCount(1);
    const QRectF frame(0, 0, 60, 20);
    // The pill loses 2 points at each side and 2 of its height: 60 - 4 = 56 and 20 - 2 = 18.
    EXPECT_EQ(QxDuplicateFileChoosedCell::drawBackgroundRect(frame), QRectF(2, 0, 56, 18));
    const QList<Piece> pieces = cell.pieces(frame);
    ASSERT_EQ(pieces.size(), 2);
    // Each piece takes half of the 56 points, so the second one starts at 2 + 28 = 30 and the
    // halves meet without a gap.
    EXPECT_EQ(pieces[0].rect, QRectF(2, 0, 28, 18));
    EXPECT_EQ(pieces[1].rect, QRectF(30, 0, 28, 18));
    // Only the outer corners are rounded. The edge where the halves meet stays square, or the
    // background would show through the seam.
    EXPECT_EQ(pieces[0].radii.topLeft, 5);
    EXPECT_EQ(pieces[0].radii.topRight, 0);
    EXPECT_EQ(pieces[1].radii.bottomRight, 5);
    // Every click is tracked, wherever it falls.
    const vb::ui::Event click(vb::ui::LeftMouseDown, nullptr, QPointF(500, 500), 1);
    EXPECT_EQ(cell.hitTestForEvent(click, frame, nullptr), 5u);
}

// --- cursor rule -------------------------------------------------------------------------------

TEST(DuplicateCursorRule, HandOverCheckBoxImageAndPillOnly) {
    vb::test::ensureGuiApp();
    // The identifier is set before the check box image is loaded, because imageNamed below looks
    // the picture up under it.
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    QStandardItemModel model(2, 3);
    for (int r = 0; r < 2; ++r) {
        model.setItem(r, 0, new QStandardItem());
        model.item(r, 0)->setCheckable(true);
        model.setItem(r, 1, new QStandardItem(QStringLiteral("/Users/tester/a long path to a file.jpg")));
        model.setItem(r, 2, new QStandardItem());
    }
    QTreeView list;
    list.setModel(&model);
    // Without the root decoration the first column has no indent, so the check box cell starts at
    // the left edge of its column.
    list.setRootIsDecorated(false);
    list.resize(500, 200);
    list.setColumnWidth(0, 40);
    list.setColumnWidth(1, 300);
    list.setColumnWidth(2, 60);
    auto box = std::make_unique<vb::cells::ButtonCell>();
    box->setButtonType(vb::cells::ButtonCell::Switch);
    box->setBordered(false);
    box->setImagePosition(vb::cells::ButtonCell::ImageOnly);
    box->setImage(vb::ui::imageNamed(vb::mainBundleIdentifier(), "dv_check_off", 2.0));
    // A view does not take ownership of a column delegate. The list is passed as the parent so
    // that the delegates are deleted along with it.
    list.setItemDelegateForColumn(0, new vb::cells::CellDelegate(std::move(box), &list));
    list.setItemDelegateForColumn(1, new vb::cells::CellDelegate(std::make_unique<vb::cells::TextFieldCell>(), &list));
    auto* pills = new vb::cells::CellDelegate(std::make_unique<QxDuplicateFileChoosedCell>(), &list);
    // The count is given to the cell while it is prepared for an index, so both rows show 3
    // copies. The cast holds because this delegate was built around a QxDuplicateFileChoosedCell.
    pills->setWillDisplayCell(
        [](vb::cells::Cell& c, const QModelIndex&) { static_cast<QxDuplicateFileChoosedCell&>(c).setAllCount(3); });
    list.setItemDelegateForColumn(2, pills);
    list.show();
    QxOutlineCursor::install(&list);

    const QRect boxRect = list.visualRect(model.index(0, 0));
    auto boxCells = static_cast<vb::cells::CellDelegate*>(list.itemDelegateForColumn(0));
    // The image's place is asked of the prepared cell instead of being written down as numbers, so
    // the test point follows the cell's own layout.
    const QRectF image =
        boxCells->preparedCell(model.index(0, 0))->imageRectForBounds(boxCells->cellFrame(model.index(0, 0)));
    // An empty rectangle, as a missing picture could give, would turn the centre used next into a
    // meaningless point.
    ASSERT_FALSE(image.isEmpty());
    EXPECT_TRUE(QxOutlineCursor::wantsHand(&list, image.center().toPoint()));
    EXPECT_FALSE(QxOutlineCursor::wantsHand(&list, QPoint(boxRect.right() - 1, boxRect.bottom() - 1)))
        << "the box's cell outside its image";
    EXPECT_FALSE(QxOutlineCursor::wantsHand(&list, list.visualRect(model.index(0, 1)).center()));
    const QRect pill = list.visualRect(model.index(1, 2));
    EXPECT_TRUE(QxOutlineCursor::wantsHand(&list, pill.center()));
    // The pill starts 2 points inside its cell, so the leftmost pixel of the column still belongs
    // to the cell but not to the pill.
    EXPECT_FALSE(QxOutlineCursor::wantsHand(&list, QPoint(pill.left(), pill.center().y())))
        << "the two points beside the pill";
    EXPECT_FALSE(QxOutlineCursor::wantsHand(&list, QPoint(450, 150))) << "below the rows";
}

// The lists drawn by the standard delegate (the junk list, the big and old
// files): the hand exactly where a click turns the item's own check box.
TEST(DuplicateCursorRule, HandOverTheListsOwnCheckBoxWhereAClickTurnsIt) {
    vb::test::ensureGuiApp();
    QStandardItemModel model(1, 2);
    model.setItem(0, 0, new QStandardItem());
    model.item(0, 0)->setCheckable(true);
    model.setItem(0, 1, new QStandardItem(QStringLiteral("a name")));
    QTreeView list;
    list.setModel(&model);
    list.setRootIsDecorated(false);
    list.resize(400, 200);
    list.setColumnWidth(0, 40);
    list.show();
    QxOutlineCursor::install(&list);
    // Press and release go straight to the viewport, so each click is handled in full before the
    // lambda returns. On release the held buttons are empty, because Qt leaves the button just let
    // go out of that set.
    const auto click = [&](QPoint at) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list.viewport(), &event);
        }
    };
    const QRect cell = list.visualRect(model.index(0, 0));
    int hands = 0;
    // The sweep walks the cell's middle line pixel by pixel and compares two independent answers:
    // what the cursor rule says and what a real click does.
    for (int x = cell.left(); x <= cell.right(); ++x) {
        const QPoint at(x, cell.center().y());
        const bool hand = QxOutlineCursor::wantsHand(&list, at);
        hands += hand;
        // The state is compared with the one just before the click, so it need not be reset. One
        // hit checks the box and the next unchecks it, and both count as a change.
        const Qt::CheckState before = model.item(0, 0)->checkState();
        click(at);
        EXPECT_EQ(model.item(0, 0)->checkState() != before, hand) << "x " << x;
        // A second click away from the box lets the next press count alone.
        click(list.visualRect(model.index(0, 1)).center());
    }
    // The sweep alone would also pass if the hand never showed and no click ever worked. These two
    // bounds rule that out, and the opposite case of a hand over the whole cell.
    EXPECT_GT(hands, 8) << "the box is under the hand";
    EXPECT_LT(hands, cell.width()) << "and only the box";
    EXPECT_FALSE(QxOutlineCursor::wantsHand(&list, list.visualRect(model.index(0, 1)).center()));
}

// --- the drop zone -------------------------------------------------------------------------------

struct ZoneListener : QxDragViewDelegate {
    int changes = 0;
    bool allow = true;
    QList<QStringList> asked;
    void dragViewFilesChanged(QxDragView*) override { ++changes; }
    bool performDragOperation(QxDragView*, const QStringList& paths) override {
        asked << paths;
        return allow;
    }
};

class DragViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
        zone = std::make_unique<QxDragView>(QRectF(0, 0, 560, 300));
        zone->setDelegate(&listener);
    }
    // Time moves in quarter seconds with the event loop run after each one, so work queued by one
    // stage can start the next stage at the right time. One big step would give the second half of
    // a two-stage animation no time of its own. settle(0.5) makes two steps, settle(1.0) four.
    void settle(double seconds = 1.0) {
        for (double t = 0; t < seconds; t += 0.25) {
            clock->advanceSeconds(0.25);
            QCoreApplication::processEvents();
        }
    }
    // Adds F0, F1 and so on in order, which leaves the last one as the current item. The zone
    // skips paths it already holds, so the names start afresh only in an emptied zone.
    void fill(int n) {
        for (int i = 0; i < n; ++i) zone->addFilePath(QStringLiteral("/Users/tester/F%1").arg(i));
    }
    // A click at a place of the zone (its own coordinates, y up).
    void click(QPointF point, int count = 1) {
        // Events carry window coordinates, so the zone's own point is converted first. The null
        // view stands for the window.
        vb::ui::Event e(vb::ui::LeftMouseDown, nullptr, zone->convertPointToView(point, nullptr), count);
        zone->mouseDown(e);
    }
    // The last path components in list order. The order is the state that swipes and clicks
    // change, and the last name is the current item.
    QStringList names() const {
        QStringList out;
        for (const QxDragItemPtr& item : zone->items()) out << item->path.section('/', -1);
        return out;
    }
    double xOf(int index) const { return zone->items()[index]->layer->position().x(); }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // zone goes while its delegate and the manual clock still exist.
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    ZoneListener listener;
    std::unique_ptr<QxDragView> zone;
};

TEST_F(DragViewTest, CarouselSlots) {
    // The middle of the zone, half of its 560 points.
    const double c = 280;
    struct Row {
        int n;
        std::vector<double> offsets;  // by index
    };
    // The last index sits in the middle, the low ones fill the right side and the later ones the
    // left. With five items index 0 is at 280 + 120 = 400 and index 2 at 280 - 240 = 40. With two,
    // index 0 stands to the right and the left stays empty.
    for (const Row& row : {Row{5, {120, 240, -240, -120, 0}}, Row{2, {120, 0}}, Row{1, {0}}}) {
        for (int i = 0; i < row.n; ++i)
            EXPECT_DOUBLE_EQ(zone->slotOf(i, row.n).x(), c + row.offsets[size_t(i)]) << row.n << " " << i;
    }
    fill(5);
    zone->setMinState(true);
    settle(1.0);
    EXPECT_FALSE(zone->animating());
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(xOf(i), zone->slotOf(i, 5).x()) << i;
    EXPECT_DOUBLE_EQ(zone->items()[0]->layer->value(vb::ui::Layer::kScale), 0.75);
    EXPECT_EQ(zone->closeLayer()->superlayer(), zone->items().last()->layer) << "close button on the current item";
}

// The change to the min state has two halves of half a second each: first the icons shrink to
// 0.75, then they move to their slots. Until both are over the zone drops clicks.
TEST_F(DragViewTest, MinStateTakesASecondAndInputWaits) {
    fill(3);
    zone->setMinState(true);
    settle(0.5);
    EXPECT_TRUE(zone->animating()) << "scaled, now moving";
    EXPECT_DOUBLE_EQ(zone->items()[0]->layer->value(vb::ui::Layer::kScale), 0.75);
    click(zone->centre(), 2);
    EXPECT_TRUE(zone->minState()) << "a double click while it moves is dropped";
    settle(0.5);
    EXPECT_FALSE(zone->animating());
    click(zone->centre(), 2);
    // No time passes between this click and the next check: drops are taken again as soon as the
    // state is back, not when the animation ends.
    EXPECT_FALSE(zone->minState()) << "a double click toggles back";
    EXPECT_TRUE(zone->acceptsFileDrops());
}

TEST_F(DragViewTest, SwipeRightStartsTheFarRightItemFromTheLeft) {
    fill(5);
    zone->setMinState(true);
    settle(1.0);
    vb::ui::TouchPad pad(zone.get());
    // Touch places are fractions of the pad. The returned ids tie the later moves and the end to
    // these two fingers.
    const QList<QVariant> ids = pad.begin({QPointF(0.3, 0.5), QPointF(0.4, 0.5)});
    // Both fingers travel 0.25 to the right, which is enough for one step. The last item then
    // moves to the front and the others go up by one index.
    pad.move({{ids[0], QPointF(0.55, 0.5)}, {ids[1], QPointF(0.65, 0.5)}});
    // Index 1 was at +240; after the step it is index 2 at -240, entering from -360.
    const vb::ui::BasicAnimation* move = zone->items()[2]->layer->animationForKey(QStringLiteral("position"));
    // The animation is dereferenced below, so a missing one has to end the test here.
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(names(), QStringList({"F4", "F0", "F1", "F2", "F3"}));
    ASSERT_TRUE(move->fromValue.has_value());
    // The animation moves the layer's origin, half of the 150-point icon left of its anchor. The
    // start value is therefore -155, and adding 75 gives -80, which is 280 - 360.
    EXPECT_DOUBLE_EQ(*move->fromValue + 150 * 0.5, 280 - 360.0) << "the anchor's place, not the origin";
    settle(1.0);
    // This item was at index 3, 120 points left of the middle. The step made it index 4, the last
    // and so the current one.
    EXPECT_DOUBLE_EQ(xOf(4), 280) << "the old left neighbour is the current item";
    pad.end({ids[0], ids[1]});

    // Left, and below the threshold; with fewer than three items nothing moves.
    const QList<QVariant> again = pad.begin({QPointF(0.6, 0.5), QPointF(0.7, 0.5)});
    pad.move({{again[0], QPointF(0.45, 0.5)}, {again[1], QPointF(0.55, 0.5)}});
    EXPECT_EQ(names(), QStringList({"F4", "F0", "F1", "F2", "F3"})) << "0.15 is not enough";
    // The distance counts from where the fingers came down. This move adds only 0.10 to the 0.15
    // that was too little, and the sum of 0.25 makes the step.
    pad.move({{again[0], QPointF(0.35, 0.5)}, {again[1], QPointF(0.45, 0.5)}});
    EXPECT_EQ(names(), QStringList({"F0", "F1", "F2", "F3", "F4"}));
    pad.end({again[0], again[1]});
    settle(1.0);
    // The zone is emptied first because fill would skip F0 and F1 as known paths and leave five
    // items.
    zone->removeAllClick();
    fill(2);
    zone->setMinState(true);
    settle(1.0);
    const QList<QVariant> two = pad.begin({QPointF(0.3, 0.5), QPointF(0.4, 0.5)});
    // The fingers travel 0.5, twice what turned the five items, so only the number of items can be
    // what stops the step.
    pad.move({{two[0], QPointF(0.8, 0.5)}, {two[1], QPointF(0.9, 0.5)}});
    EXPECT_EQ(names(), QStringList({"F0", "F1"}));
    EXPECT_FALSE(zone->animating());
}

TEST_F(DragViewTest, ClicksOnTheCarousel) {
    fill(5);
    click(zone->centre());
    EXPECT_EQ(names(), QStringList({"F0", "F1", "F2", "F3", "F4"})) << "a click on the stack does nothing";
    zone->setMinState(true);
    settle(1.0);
    // A right-side item (index 1 at +240) becomes current.
    click(zone->slotOf(1, 5));
    // F1 is taken out of the list and put at its end. The others keep their order and close up.
    EXPECT_EQ(names(), QStringList({"F0", "F2", "F3", "F4", "F1"}));
    settle(1.0);
    // A left-side item (index 2 at -240): the current item goes to index 0 first.
    click(zone->slotOf(2, 5));
    // The list was F0, F2, F3, F4, F1. The current F1 goes to the front, giving F1, F0, F2, F3,
    // F4, and then F3 moves to the end.
    EXPECT_EQ(names(), QStringList({"F1", "F0", "F2", "F4", "F3"}));
    settle(1.0);
    // The count is taken before the click on the middle, so the single change expected at the end
    // also shows that this click reported nothing.
    const int before = listener.changes;
    click(zone->centre());
    EXPECT_EQ(zone->items().size(), 5) << "the current item outside its close button";
    // The close button sits at (130, 130) of the 0.75-scaled icon.
    const QPointF close = zone->centre() + (QPointF(130, 130) - QPointF(75, 75)) * 0.75;
    click(close);
    // Closing removes the current item F3, and F4 before it becomes the last and thus the current
    // one.
    EXPECT_EQ(names(), QStringList({"F1", "F0", "F2", "F4"}));
    EXPECT_EQ(listener.changes, before + 1);
}

TEST_F(DragViewTest, CloseOnTheOnlyItemEmptiesAndReturnsToMax) {
    fill(1);
    zone->setMinState(true);
    settle(1.0);
    const int before = listener.changes;
    click(zone->centre() + (QPointF(130, 130) - QPointF(75, 75)) * 0.75);
    EXPECT_TRUE(zone->items().isEmpty());
    // An empty carousel would leave nothing to click and no way to drop a folder, so removing the
    // last item also leaves the min state.
    EXPECT_FALSE(zone->minState());
    EXPECT_EQ(listener.changes, before + 1);
    EXPECT_TRUE(zone->textLayer()->string().isEmpty());
    settle(1.0);
    EXPECT_TRUE(zone->acceptsFileDrops());
}

TEST_F(DragViewTest, DropsAddOnlyNewFoldersAndOnlyWhenRegistered) {
    zone->addFilePath("/Users/tester/A");
    const int before = listener.changes;
    // A drop that mixes a known and a new folder succeeds as a whole: A is skipped, B is added,
    // and the delegate gets one message.
    EXPECT_TRUE(zone->performDrop({"/Users/tester/A", "/Users/tester/B"}));
    EXPECT_EQ(zone->paths(), QStringList({"/Users/tester/A", "/Users/tester/B"}));
    EXPECT_EQ(listener.changes, before + 1);
    zone->addFilePath("/Users/tester/B");
    EXPECT_EQ(listener.changes, before + 1) << "a known path is skipped without a message";
    EXPECT_EQ(zone->textLayer()->string(), "2 folders");

    listener.allow = false;
    // The delegate is asked before anything is added, so a refusal leaves the list as it was.
    EXPECT_FALSE(zone->performDrop({"/Users/tester/C"}));
    EXPECT_EQ(zone->paths().size(), 2);
    listener.allow = true;

    zone->setCanDrag(false);
    EXPECT_FALSE(zone->acceptsFileDrops());
    EXPECT_FALSE(zone->performDrop({"/Users/tester/C"}));
    zone->setCanDrag(true);
    zone->setMinState(true);
    EXPECT_FALSE(zone->acceptsFileDrops()) << "no drops in the min state";
    settle(1.0);
    zone->setMinState(false);
    // The drop comes right after the state change with no time passed, so it does not wait for the
    // icons to move back.
    EXPECT_TRUE(zone->performDrop({"/Users/tester/C"}));
    EXPECT_EQ(zone->paths().size(), 3);
}

TEST_F(DragViewTest, BadgeDrawsThePercentFromDigitImages) {
    struct Row {
        double progress;
        QStringList glyphs;
    };
    // The percent is rounded, not cut: 45.6 becomes 46 and 99.6 becomes 100, which needs three
    // digit pictures. Zero still shows one digit.
    for (const Row& row : {Row{0.456, {"dv_number_4", "dv_number_6", "dv_number_%"}},
                           Row{0.996, {"dv_number_1", "dv_number_0", "dv_number_0", "dv_number_%"}},
                           Row{0, {"dv_number_0", "dv_number_%"}}})
        EXPECT_EQ(QxProgressLayer::glyphNames(QString::asprintf("%.0f%%", row.progress * 100)), row.glyphs)
            << row.progress;
    EXPECT_EQ(QxProgressLayer::glyphNames("4x6"), QStringList({"dv_number_4", "dv_number_6"}))
        << "characters without an image are left out";
    EXPECT_TRUE(QxProgressLayer::imageWithString("xyz").isNull());
    // The glyphs side by side: the width is the sum of theirs.
    const QImage three = QxProgressLayer::imageWithString("45%");
    const QImage one = QxProgressLayer::imageWithString("4");
    // This holds because the digit and percent pictures share one width, so three of them are
    // three times as wide as the 4 alone.
    EXPECT_DOUBLE_EQ(vb::ui::imagePointSize(three).width(), 3 * vb::ui::imagePointSize(one).width());

    QxProgressLayer* badge = zone->progressLayer();
    zone->setProgress(1);
    EXPECT_EQ(badge->value(vb::ui::Layer::kOpacity), 1);
    // At 1 the badge shows the success picture in place of digits. Only the sizes are compared.
    EXPECT_EQ(badge->showLayer()->contents().size(),
              vb::ui::imageNamed(vb::mainBundleIdentifier(), "dv_scan_success", 2.0).size());
    // Values below 0 or above 1 hide the badge. It is set to 0.5 first each time, so that every
    // case starts from a visible badge.
    for (float hidden : {-1.0f, 1.5f}) {
        zone->setProgress(0.5f);
        zone->setProgress(hidden);
        EXPECT_EQ(badge->value(vb::ui::Layer::kOpacity), 0) << hidden;
    }
    // The badge is drawn again only when the percent it shows changes.
    zone->setProgress(0.401f);
    // The cache key of a QImage changes when its pixels do or another image takes its place, so an
    // equal key means no new drawing. 0.401 and 0.404 both show 40 %, while 0.41 shows 41 %.
    const qint64 drawn = badge->showLayer()->contents().cacheKey();
    zone->setProgress(0.404f);
    EXPECT_EQ(badge->showLayer()->contents().cacheKey(), drawn);
    zone->setProgress(0.41f);
    EXPECT_NE(badge->showLayer()->contents().cacheKey(), drawn);
    EXPECT_EQ(badge->value(vb::ui::Layer::kOpacity), 1);
}

TEST_F(DragViewTest, MenuOnlyWithItemsInputAndMaxState) {
    int opened = 0;
    // The signal tells whether the menu was asked for, so the test need not look for a popup on
    // the screen.
    QObject::connect(zone.get(), &QxDragView::menuRequested, [&] { ++opened; });
    auto rightClick = [&] {
        vb::ui::Event e(vb::ui::RightMouseDown, nullptr, QPointF(100, 100), 1);
        zone->rightMouseDown(e);
        // The menu is closed at once, so an open popup cannot get in the way of the next try.
        zone->menu()->hide();
    };
    rightClick();
    EXPECT_EQ(opened, 0) << "empty";
    fill(2);
    zone->setCanDrag(false);
    rightClick();
    EXPECT_EQ(opened, 0) << "input off";
    zone->setCanDrag(true);
    zone->setMinState(true);
    rightClick();
    EXPECT_EQ(opened, 0) << "min state";
    // The zone ignores input while it animates, so each state change is given its full second
    // before the next step.
    settle(1.0);
    zone->setMinState(false);
    settle(1.0);
    rightClick();
    EXPECT_EQ(opened, 1);
    // Its one entry empties the list.
    const int before = listener.changes;
    // Triggering the action does what choosing the entry would, without a mouse on an open menu.
    zone->menu()->actions().first()->trigger();
    EXPECT_TRUE(zone->items().isEmpty());
    EXPECT_EQ(listener.changes, before + 1);
}

TEST_F(DragViewTest, ScrollIsSwallowedOnlyOverTheShownZoneInItsWindow) {
    vb::ui::Window window(QRectF(0, 0, 700, 400), vb::ui::TitledWindowMask);
    // The second window has the same size, so the same point is valid in both and only the window
    // itself can make the difference.
    vb::ui::Window other(QRectF(0, 0, 700, 400), vb::ui::TitledWindowMask);
    window.contentView()->addSubview(zone.get());
    // The zone now covers x 50 to 610 and y 50 to 350 of the window: (100, 100) is inside and (20,
    // 20) is not.
    zone->setFrameOrigin(QPointF(50, 50));
    window.orderFront();
    EXPECT_TRUE(zone->swallowsScroll(&window, QPointF(100, 100)));
    EXPECT_FALSE(zone->swallowsScroll(&window, QPointF(20, 20))) << "beside the zone";
    EXPECT_FALSE(zone->swallowsScroll(&other, QPointF(100, 100))) << "another window";
    zone->setHidden(true);
    EXPECT_FALSE(zone->swallowsScroll(&window, QPointF(100, 100))) << "the page was left";
    zone->setHidden(false);
    // The fixture owns the zone, but the window is a local that is destroyed first and would
    // delete its child widgets. Taking the zone out before that avoids a second delete.
    zone->removeFromSuperview();
    zone->setParent(nullptr);
}

// --- the scan area -----------------------------------------------------------------------------------

struct AreaListener : QxDuplicateViewDelegate {
    bool allow = true;
    int changes = 0;
    bool duplicateViewAllowFilePaths(QxDuplicateView*, const QStringList&) override { return allow; }
    bool duplicateViewChanged(QxDuplicateView*) override {
        ++changes;
        return true;
    }
};

class DuplicateViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
        // Root and user are set before the area is built. They make /Users/tester the home folder,
        // whoever runs the test.
        qputenv("VELBRIN_ROOT", root.root().toUtf8());
        qputenv("VELBRIN_USER", "tester");
        area = std::make_unique<QxDuplicateView>(QRectF(0, 0, 560, 300));
        area->setDelegate(&listener);
    }
    void TearDown() override {
        // The area goes first, while the variables it may read are still set. The environment
        // belongs to the whole process, so the variables are removed for the tests that follow.
        area.reset();
        qunsetenv("VELBRIN_ROOT");
        qunsetenv("VELBRIN_USER");
    }
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 0.25) {
            clock->advanceSeconds(0.25);
            QCoreApplication::processEvents();
        }
    }

    vb::test::FixtureRoot root;
    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock{clock};
    AreaListener listener;
    std::unique_ptr<QxDuplicateView> area;
};

TEST_F(DuplicateViewTest, ScanWithoutFoldersTakesHomeAndClosesInput) {
    // With an empty list the scan takes the home folder by itself, so there is something to scan.
    area->startScanAnimation();
    EXPECT_EQ(area->filePaths(), QStringList({"/Users/tester"}));
    EXPECT_FALSE(area->arrowInHierarchy());
    EXPECT_EQ(area->spinnerImageName(), "dv_rotate2");
    area->addFilePath("/Users/tester/Music");
    EXPECT_EQ(area->filePaths().size(), 1) << "no folder is taken during a scan";
    EXPECT_EQ(area->dragView()->progressLayer()->value(vb::ui::Layer::kOpacity), 1) << "0 % shows at once";

    area->setProgress(0.5);
    EXPECT_DOUBLE_EQ(area->dragView()->progressLayer()->progress(), 0.5);
    // A value above 1 is the signal that the scan is over: it stops the animation and hides the
    // badge.
    area->setProgress(1.2);
    EXPECT_FALSE(area->isScanAnimating());
    EXPECT_EQ(area->dragView()->progressLayer()->value(vb::ui::Layer::kOpacity), 0);

    // Both result states keep the input closed, so the list still holds just the home folder. They
    // differ in the picture, found for 1 and none for 2.
    for (int state : {1, 2}) {
        area->setState(state);
        area->addFilePath("/Users/tester/Music");
        EXPECT_EQ(area->filePaths().size(), 1) << state;
        EXPECT_EQ(area->spinnerImageName(), state == 1 ? "dv_scan_found" : "dv_scan_none");
    }
    const int before = listener.changes;
    // State 0 is the way back to the start: the list is emptied, the arrow returns, and the
    // delegate hears of it once.
    area->setState(0);
    EXPECT_TRUE(area->filePaths().isEmpty());
    EXPECT_TRUE(area->arrowInHierarchy());
    EXPECT_EQ(listener.changes, before + 1);
}

TEST_F(DuplicateViewTest, ProgressBeforeTheScanIsIgnored) {
    // Progress counts only between the start and the end of a scan, so a value that comes early
    // changes neither the number nor the badge.
    area->setProgress(0.5);
    EXPECT_DOUBLE_EQ(area->dragView()->progressLayer()->progress(), 0);
    EXPECT_EQ(area->dragView()->progressLayer()->value(vb::ui::Layer::kOpacity), 0);
}

TEST_F(DuplicateViewTest, DragHoverTurnsTheSpinnerAndTheArrowComesBackOnlyWhenEmpty) {
    // The drag calls are made directly, in the order a real drag would bring them, since the test
    // has no drag session.
    area->draggingEntered(area->dragView());
    EXPECT_FALSE(area->rotateView()->isHidden());
    EXPECT_EQ(area->spinnerImageName(), "dv_rotate1");
    area->draggingExited(area->dragView());
    EXPECT_TRUE(area->arrowInHierarchy());
    EXPECT_TRUE(area->rotateView()->isHidden());

    // With a folder in the zone the arrow stays away after the drag leaves, because it is only the
    // invitation of an empty zone.
    area->addFilePath("/Users/tester/Music");
    area->draggingEntered(area->dragView());
    area->draggingExited(area->dragView());
    EXPECT_FALSE(area->arrowInHierarchy());

    listener.allow = false;
    area->setState(0);
    area->draggingEntered(area->dragView());
    // A drop ends the drag without an exit call, so the refusal itself has to bring the arrow
    // back.
    EXPECT_FALSE(area->dragView()->performDrop({"/Users/tester/Movies"}));
    EXPECT_TRUE(area->arrowInHierarchy()) << "a refused drop on an empty zone";
}

TEST_F(DuplicateViewTest, SpinnerTurnsAboutItsCentreAndRestartsAfterAMove) {
    QCoreApplication::processEvents();  // the anchor is set from the main queue
    vb::ui::Layer* spin = area->spinner();
    EXPECT_EQ(spin->anchorPoint(), QPointF(0.5, 0.5));
    const QRectF frame = spin->frame();
    area->startScanAnimation();
    // One turn takes 3 seconds, so after 1.5 the angle is half of -2π.
    settle(1.5);
    EXPECT_NEAR(spin->presentationValue(vb::ui::Layer::kRotationZ), -M_PI, 1e-6);
    EXPECT_EQ(spin->frame(), frame) << "turns in place";
    settle(1.5);
    // The clock is now at 3.75 seconds, a quarter into the second turn. The wide tolerance leaves
    // room for a short delay when the turn starts over.
    settle(0.75);
    EXPECT_NEAR(spin->presentationValue(vb::ui::Layer::kRotationZ), -M_PI / 2, 0.2) << "a second turn";

    vb::ui::Window window(QRectF(0, 0, 700, 400), vb::ui::TitledWindowMask);
    // This stops the turning but not the scan. Moving into a window must start the spinner again
    // because the scan still runs.
    area->rotateAnimationStop();
    window.contentView()->addSubview(area.get());
    window.orderFront();
    QCoreApplication::processEvents();
    EXPECT_TRUE(spin->isAnimating(vb::ui::Layer::kRotationZ)) << "the scan's spinner restarts in the new window";
    // The fixture owns the area, so it leaves the window before the window is destroyed and could
    // delete it.
    area->removeFromSuperview();
    area->setParent(nullptr);
}

// --- the shortcut picker -----------------------------------------------------------------------------

struct PickerListener : QxSystemFilePathViewDelegate {
    QStringList paths;
    int adds = 0;
    void getDefaultFilePath(const QString& path) override { paths << path; }
    void addFolderAction() override { ++adds; }
};

TEST(DuplicatePicker, OneRowTwoRowsAndClicks) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    vb::test::FixtureRoot root;
    qputenv("VELBRIN_ROOT", root.root().toUtf8());
    qputenv("VELBRIN_USER", "tester");
    // The picker is built after the user is set, because its first entry carries the user's name.
    QxSystemFilePathView picker(QRectF(0, 0, 900, 60));
    PickerListener listener;
    picker.setDelegate(&listener);
    const qreal full = picker.fullLength();
    EXPECT_EQ(picker.entries().first().name, "tester");

    // One row needs more width than the entries' full length, so one extra point is the smallest
    // whole step that gives it.
    picker.setFrameSize(QSizeF(full + 1, 60));
    ASSERT_TRUE(picker.isOneRow());
    QList<QRectF> rects = picker.entryRects();
    for (int i = 1; i < 8; ++i) EXPECT_DOUBLE_EQ(rects[i].y(), rects[0].y());

    picker.setFrameSize(QSizeF(full, 60));
    EXPECT_FALSE(picker.isOneRow()) << "exactly the length needs two rows";
    // The rectangles are read again after the resize. The clicks below rely on this two-row
    // layout.
    rects = picker.entryRects();
    EXPECT_DOUBLE_EQ(rects[0].y(), 30);
    for (int i = 1; i < 4; ++i) EXPECT_DOUBLE_EQ(rects[i].y(), 30) << i;
    // Four entries go in each row. The y axis points up, so the second row lies 21 points lower,
    // at 9.
    for (int i = 4; i < 8; ++i) EXPECT_DOUBLE_EQ(rects[i].y(), 30 - 21) << i;
    // The left margin equals the right one. Each row is centred by its own width, so the two may
    // start at different places.
    EXPECT_NEAR(rects[0].x(), full - rects[3].right(), 1e-9) << "first row centred";
    EXPECT_NEAR(rects[4].x(), full - rects[7].right(), 1e-9) << "second row centred";

    auto clickAt = [&](QPointF point) {
        vb::ui::Event e(vb::ui::LeftMouseDown, nullptr, picker.convertPointToView(point, nullptr), 1);
        picker.mouseDown(e);
    };
    clickAt(rects[2].center());
    // Five points to the right of the first entry falls in the gap before the second one.
    clickAt(QPointF(rects[0].right() + 5, rects[0].center().y()));
    // The last entry stands for no folder: it asks the delegate to add one, so it raises adds and
    // leaves paths alone.
    clickAt(rects[7].center());
    EXPECT_EQ(listener.paths, QStringList({"/Users/tester/Movies"})) << "the gap does nothing";
    EXPECT_EQ(listener.adds, 1);
    qunsetenv("VELBRIN_ROOT");
    qunsetenv("VELBRIN_USER");
}

}  // namespace

namespace {

// --- pictures ----------------------------------------------------------------------------------------

TEST(DuplicateWidgetPictures, MatchTheReferences) {
    vb::test::ensureGuiApp();
    vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    vb::test::FixtureRoot root;
    // The folders are made in the fixture root, so the pictures do not depend on what the
    // machine's own home folder holds.
    for (const char* folder : {"Desktop", "Movies", "Music", "Pictures", "Documents", "Downloads"})
        root.folder(QStringLiteral("/Users/tester/") + QLatin1String(folder));
    qputenv("VELBRIN_ROOT", root.root().toUtf8());
    qputenv("VELBRIN_USER", "tester");
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock(clock);
    auto settle = [&](double seconds) {
        for (double t = 0; t < seconds; t += 0.25) {
            clock->advanceSeconds(0.25);
            QCoreApplication::processEvents();
        }
    };

    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // A failed ASSERT inside a lambda only leaves the lambda: the test is marked as failed but
    // goes on to the next picture. A file joins the list only after it was saved.
    auto shoot = [&](QWidget* widget, const QString& name) {
        const QString file = dir + "/duplicate-" + name + ".png";
        ASSERT_TRUE(vb::ui::renderWidget(widget, 1.0).save(file)) << file.toStdString();
        files << file;
    };

    {
        QxDragView zone(QRectF(0, 0, 560, 300));
        ZoneListener listener;
        zone.setDelegate(&listener);
        shoot(&zone, "zone-empty");
        // The pictures build on each other. The same zone goes from empty to one, three and then
        // five folders, so changing the order changes what they show.
        zone.addFilePath("/Users/tester/Music");
        shoot(&zone, "zone-one");
        zone.addFilePath("/Users/tester/Movies");
        zone.addFilePath("/Users/tester/Pictures");
        shoot(&zone, "zone-three");
        zone.setProgress(0.45f);
        shoot(&zone, "zone-badge");
        // The badge is hidden again so that it does not appear in the carousel picture.
        zone.setProgress(-1);
        zone.addFilePath("/Users/tester/Documents");
        zone.addFilePath("/Users/tester/Downloads");
        zone.setMinState(true);
        // The change takes one second. The extra quarter makes sure the icons stand still when the
        // picture is taken.
        settle(1.25);
        shoot(&zone, "zone-carousel");
    }
    {
        QxDuplicateView area(QRectF(0, 0, 560, 300));
        AreaListener listener;
        area.setDelegate(&listener);
        // The spinner's anchor is set from the main queue, so the queue is run before the first
        // picture.
        QCoreApplication::processEvents();
        shoot(&area, "scan-idle");
        // A folder is added before the scan starts. Otherwise the scan would take the home folder
        // and the picture would show that.
        area.addFilePath("/Users/tester/Music");
        area.startScanAnimation();
        area.setProgress(0.45);
        // At 0.75 seconds the spinner has made a quarter of its 3-second turn. The manual clock
        // puts it at the same angle in each run.
        settle(0.75);
        shoot(&area, "scan-scanning");
        area.stopScanAnimation();
        area.setState(1);
        shoot(&area, "scan-found");
        area.setState(2);
        shoot(&area, "scan-none");
    }
    {
        QxSystemFilePathView picker(QRectF(0, 0, 760, 60));
        shoot(&picker, "picker-one-row");
        // A width of exactly the full length is already too narrow for one row, so this gives the
        // two-row layout.
        picker.setFrameSize(QSizeF(picker.fullLength(), 60));
        shoot(&picker, "picker-two-rows");
    }
    {
        // Each of the four cells gets 70 points: 60 for its frame and 5 on each side. The height
        // of 24 leaves 2 points above and below the 20-point frame.
        QImage pills(4 * 70, 24, QImage::Format_ARGB32_Premultiplied);
        pills.fill(Qt::white);
        QPainter painter(&pills);
        const std::pair<int, int> counts[] = {{0, 0}, {3, 0}, {3, 1}, {3, 3}};
        for (int i = 0; i < 4; ++i) {
            QxDuplicateFileChoosedCell cell;
            cell.setAllCount(std::uint64_t(counts[i].first));
            cell.setChoosedCount(std::uint64_t(counts[i].second));
            cell.drawWithFrame(painter, QRectF(i * 70 + 5, 2, 60, 20), nullptr);
        }
        // The painter is ended before the image is saved, since it would otherwise still be active
        // on it.
        painter.end();
        const QString file = dir + "/duplicate-pills.png";
        ASSERT_TRUE(pills.save(file));
        files << file;
    }
    qunsetenv("VELBRIN_ROOT");
    qunsetenv("VELBRIN_USER");
    // The comparison comes last and takes all files together, so one picture that differs does not
    // keep the others from being made.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("cleaner/duplicate")));
}

}  // namespace
