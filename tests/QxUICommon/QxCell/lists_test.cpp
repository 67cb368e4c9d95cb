// Cells in lists (CellDelegate) and the firewall list with its information
// button and header cells.
#include <gtest/gtest.h>

#include "QxCell/QxImageTextCell.h"
#include "QxCell/QxSwitchButtonCell.h"
#include "QxController/QxFirewall/QxFWOutlineView.h"
#include "QxController/QxFirewall/QxFWTableHeaderCell.h"
#include "cell_test_support.h"
#include "tests/support/qt_app.h"

#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

using namespace vb::cells;
using cells_test::solid;

namespace {

// The caller gets an unparented item and must hand it to the model, which then owns it. The red 16
// by 16 icon is what the image size check reads back; rows that need only text pass false.
QStandardItem* row(const QString& title, bool withIcon = true) {
    auto* item = new QStandardItem(title);
    if (withIcon) item->setData(solid(QSize(16, 16), Qt::red), Qt::DecorationRole);
    return item;
}

// A list of cells in a window of its own.
class ListFixture : public ::testing::Test {
protected:
    // The application object has to exist before the first widget. The model is a child of the
    // window, so it goes when the window does.
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = std::make_unique<QWidget>();
        window->resize(320, 200);
        model = new QStandardItemModel(window.get());
    }
    // Reparenting gives the window ownership of the view. Rows are appended before this call, so
    // the view meets a filled model. A failed ASSERT here returns from this helper only; the
    // calling test runs on.
    void show(QAbstractItemView* view) {
        view->setParent(window.get());
        view->setGeometry(0, 0, 320, 200);
        view->setModel(model);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Null until the window has been created natively, so call it after show(). Events sent to
    // this handle are routed by Qt to the widget under the point, as real ones are.
    QWindow* handle() { return window->windowHandle(); }
    QPoint inWindow(QAbstractItemView* view, QPointF viewportPoint) {
        return view->viewport()->mapTo(window.get(), viewportPoint.toPoint());
    }

    std::unique_ptr<QWidget> window;
    QStandardItemModel* model = nullptr;
};

class CellListTest : public ListFixture {
protected:
    void makeList() {
        tree = new QTreeView;
        tree->setRootIsDecorated(false);
        tree->setHeaderHidden(true);
        auto prototype = std::make_unique<QxImageTextCell>();
        prototype->awakeFromNib();
        prototype->setHasEjectBtn(true);
        prototype->setEjectAction([this](QObject* sender) { ejectedFrom.push_back(sender); });
        cells = new CellDelegate(std::move(prototype), tree);
        tree->setItemDelegateForColumn(0, cells);
        model->appendRow(row(QStringLiteral("Backup Disk")));
        model->appendRow(row(QStringLiteral("notes.txt")));
        show(tree);
    }
    // Gives the button's rectangle in viewport coordinates. The prepared cell is a temporary, held
    // in a local so that it outlives the call on it; the cast relies on makeList() having
    // installed a QxImageTextCell prototype.
    QRectF ejectOf(int r) {
        const QModelIndex index = model->index(r, 0);
        auto cell = cells->preparedCell(index);
        return static_cast<QxImageTextCell*>(cell.get())->ejectButtonBound(cells->cellFrame(index));
    }

    QTreeView* tree = nullptr;
    CellDelegate* cells = nullptr;
    std::vector<QObject*> ejectedFrom;
};

TEST_F(CellListTest, EjectReleasedOutsideSendsNothingAndInsideSendsFromTheList) {
    makeList();
    const QRectF eject = ejectOf(0);
    // If the button lay outside the viewport, the presses would miss it and the "nothing sent"
    // check below would pass without testing anything.
    ASSERT_TRUE(tree->viewport()->rect().contains(eject.center().toPoint()));
    const QPoint in = inWindow(tree, eject.center());
    // Same height as the button but 40 pixels past its right edge, so only the horizontal move
    // takes the release off it.
    const QPoint out = inWindow(tree, QPointF(eject.right() + 40, eject.center().y()));

    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, in);
    QTest::mouseMove(handle(), out);
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, out);
    EXPECT_TRUE(ejectedFrom.empty());

    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, in);
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, in);
    // Exactly one entry also shows that the abandoned press before it left nothing behind to fire
    // late.
    ASSERT_EQ(ejectedFrom.size(), 1u);
    EXPECT_EQ(ejectedFrom[0], tree->viewport());
    // The press on the button is the cell's: the row was not selected by it.
    EXPECT_FALSE(tree->selectionModel()->isSelected(model->index(0, 0)));
}

TEST_F(CellListTest, RenamingInTheListSelectsTheNameWithoutItsExtension) {
    makeList();
    model->item(1)->setEditable(true);
    // A direct call to edit() does not depend on the view's edit triggers, but it still needs the
    // item to be editable.
    tree->edit(model->index(1, 0));
    auto* editor = tree->viewport()->findChild<FieldEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->string(), QStringLiteral("notes.txt"));
    // "notes" takes up characters 0 to 4, so the pair (0, 5) covers it and leaves ".txt"
    // unselected.
    EXPECT_EQ(editor->selectedRange(), qMakePair(0, 5));
    EXPECT_TRUE(editor->isWrapping());
    QTest::keyClicks(editor, QStringLiteral("todo"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(model->item(1)->text(), QStringLiteral("todo.txt"));
}

TEST_F(CellListTest, EachRowIsACopyDressedByTheDisplayHookThenHighlighted) {
    makeList();
    // The hook gives both rows colour 1 and offsets row 1 alone, so a difference in offset comes
    // from the index and a difference in colour must come from the selection.
    cells->setWillDisplayCell([](Cell& cell, const QModelIndex& index) {
        auto& c = static_cast<QxImageTextCell&>(cell);
        c.setTextColorEnum(1);
        c.setIsOffsetX(index.row() == 1);
    });
    tree->selectionModel()->select(model->index(1, 0), QItemSelectionModel::Select);
    // Both cells are held at once before any check. Were they one shared object, the first would
    // show the second row's text and offset.
    auto first = cells->preparedCell(model->index(0, 0));
    auto second = cells->preparedCell(model->index(1, 0));
    auto* a = static_cast<QxImageTextCell*>(first.get());
    auto* b = static_cast<QxImageTextCell*>(second.get());
    EXPECT_EQ(a->stringValue(), QStringLiteral("Backup Disk"));
    EXPECT_EQ(a->image().size(), QSize(16, 16));
    EXPECT_FALSE(a->isOffsetX());
    EXPECT_TRUE(b->isOffsetX());
    EXPECT_EQ(a->textColor(), QColor(101, 101, 101));
    EXPECT_EQ(b->textColor(), QColor(51, 51, 51));
    EXPECT_EQ(static_cast<QxImageTextCell*>(cells->prototype())->textColorEnum(), 0);  // prototype untouched
}

TEST_F(CellListTest, ButtonCellRowsToggleTheirCheckStateOnAClick) {
    tree = new QTreeView;
    tree->setRootIsDecorated(false);
    tree->setHeaderHidden(true);
    auto prototype = std::make_unique<QxSwitchButtonCell>();
    prototype->setButtonType(ButtonCell::Toggle);
    prototype->setBezelOnImage(solid(QSize(30, 20), Qt::green));
    prototype->setBezelOffImage(solid(QSize(30, 20), Qt::gray));
    int actions = 0;
    // The counter is a local captured by reference, while the view lives until the fixture is
    // destroyed; the action must not fire after the test body ends.
    prototype->setAction([&](QObject*) { ++actions; });
    cells = new CellDelegate(std::move(prototype), tree);
    tree->setItemDelegate(cells);
    auto* item = row(QStringLiteral("Allow"), false);
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    model->appendRow(item);
    show(tree);

    // The frame depends on the laid-out view, so it is read after show().
    const QPoint at = inWindow(tree, cells->cellFrame(model->index(0, 0)).center());
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(item->checkState(), Qt::Checked);
    EXPECT_EQ(actions, 1);
    // A newly prepared cell takes its state from the model, so Checked has to come back as
    // OnState.
    EXPECT_EQ(cells->preparedCell(model->index(0, 0))->state(), int(OnState));
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(item->checkState(), Qt::Unchecked);
    EXPECT_EQ(actions, 2);
}

// --- the firewall list -------------------------------------------------------------------------------

class FirewallListTest : public ListFixture {
protected:
    void makeList(int rows = 3) {
        list = new QxFWOutlineView;
        list->setRootIsDecorated(false);
        for (int i = 0; i < rows; ++i) model->appendRow(row(QStringLiteral("Application %1").arg(i), false));
        // The pointer is the process's: an earlier case may have left it
        // where this list's rows come.
        QCursor::setPos(-1000, -1000);
        // Shown last, with the rows in and the pointer away, so that the button starts hidden with
        // tag -1.
        show(list);
    }
    // Puts the pointer at a point of the list's viewport.
    void pointAt(QPointF viewportPoint) {
        // The cursor position and the move event are given the same point, so code that reads
        // either one finds the same row.
        const QPoint w = inWindow(list, viewportPoint);
        QCursor::setPos(window->mapToGlobal(w));
        QTest::mouseMove(handle(), w);
    }
    QRect rowRect(int r) { return list->visualRect(model->index(r, 0)); }

    QxFWOutlineView* list = nullptr;
};

TEST_F(FirewallListTest, InfoButtonFollowsTheRowUnderThePointer) {
    makeList();
    Button* button = list->infoButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->tag(), -1);
    EXPECT_EQ(button->size(), QSize(20, 20));

    // The order covers a jump over a row and a step back up. The same button pointer is checked
    // each time: one button moves between rows.
    for (int r : {0, 2, 1}) {
        pointAt(QPointF(30, rowRect(r).center().y()));
        EXPECT_EQ(button->tag(), r);
        EXPECT_TRUE(button->isVisible());
        const QRect rr = rowRect(r);
        // The button sits 15 pixels from the right edge, centred on the row. In a viewport 300
        // wide, x is 265; for a row at y 24 with height 17, y is 24 + 8.5 - 10 = 22.5, rounded to
        // 23.
        EXPECT_EQ(button->geometry(),
                  QRect(list->viewport()->width() - 20 - 15, qRound(rr.y() + rr.height() / 2.0 - 10), 20, 20));
    }

    pointAt(QPointF(30, rowRect(2).bottom() + 30));  // below the last row
    EXPECT_EQ(button->tag(), -1);
    EXPECT_TRUE(button->isHidden());

    // The button must be showing again first, or the hidden check after the leave event would
    // prove nothing.
    pointAt(QPointF(30, rowRect(0).center().y()));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list->viewport(), &leave);
    EXPECT_TRUE(button->isHidden());
}

TEST_F(FirewallListTest, ReloadPlacesTheButtonAtTheRowNowUnderThePointer) {
    makeList(2);
    const int rowHeight = rowRect(0).height();
    // QRect::bottom() is the last pixel inside the row, hence the extra 1. With rows 20 high, row
    // 1 ends at 39 and the point is 39 + 10 + 1 = 50, the middle of a row spanning 40 to 59.
    pointAt(QPointF(30, rowRect(1).bottom() + rowHeight / 2 + 1));  // where a third row would be
    EXPECT_EQ(list->infoButton()->tag(), -1);
    model->appendRow(row(QStringLiteral("Terminal"), false));
    // No mouse event follows the append, so the reload itself has to work out which row is under
    // the pointer.
    list->reloadData();
    EXPECT_EQ(list->infoButton()->tag(), 2);
    EXPECT_TRUE(list->infoButton()->isVisible());
}

TEST_F(FirewallListTest, ClickingTheButtonSendsItWithTheRow) {
    makeList();
    std::vector<qint64> tags;
    // The tag is read inside the callback because it changes as the pointer moves; what counts is
    // its value at the click.
    list->addTarget(window.get(), [&](QObject* sender) { tags.push_back(static_cast<Button*>(sender)->tag()); });
    pointAt(QPointF(30, rowRect(1).center().y()));
    // The middle of the 20 by 20 button, in window coordinates. It is still level with row 1, so
    // moving there from x 30 keeps the tag at 1. The button has to be placed by pointAt() first.
    const QPoint onButton = list->infoButton()->mapTo(window.get(), QPoint(10, 10));
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, onButton);
    EXPECT_EQ(tags, std::vector<qint64>({1}));
}

TEST_F(FirewallListTest, HeaderDrawsWithTheFirewallHeaderCell) {
    makeList();
    model->setHorizontalHeaderLabels({QStringLiteral("Application")});
    // The cell is installed without a title, so the text checked below can only come from the
    // model's label.
    list->cellHeader()->setHeaderCell(0, std::make_unique<QxFWTableHeaderCell>());
    auto prepared = list->cellHeader()->preparedHeaderCell(0);
    EXPECT_EQ(prepared->stringValue(), QStringLiteral("Application"));  // the model's title fills an untitled cell
    // The prepared cell must keep its derived type; a plain header cell with the right title would
    // pass the check above but draw differently.
    EXPECT_NE(dynamic_cast<QxFWTableHeaderCell*>(prepared.get()), nullptr);
    const QImage header = list->header()->grab().toImage();
    // Samples the header's top pixel row, a little in from the left edge, where the cell draws its
    // grey line.
    EXPECT_EQ(header.pixelColor(5, 0), QColor(180, 180, 180));
}

}  // namespace
