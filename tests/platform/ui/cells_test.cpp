// The cell kit with its own cells: the target-and-action rule, mouse tracking
// from a host's events, a button clicked through its window, editing in a
// list, header cells and rectangle rounding.
#include "platform/ui/cells.h"

#include "platform/ui/window.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <deque>
#include <memory>

namespace {

using namespace vb::cells;
using vb::ui::Event;

// Exercises cells from the bare object up to real widgets. Bare cells are asked to send their
// action, a button cell is tracked against a host that plays back scripted events, and a real
// button and a list editor receive mouse and key events through Qt's test functions. The header
// tests read the cells prepared for display, and the last test checks rounding. Tests that take
// several cases run them from a table and build fresh objects for each row, so no state carries
// over.
TEST(CellTest, ActionGoesOutWhileItsTargetLives) {
    vb::test::ensureGuiApp();
    struct Case {
        const char* name;
        bool withAction, withTarget, targetGone, sent;
    };
    // The first and third rows differ although neither has a living target: a target that was
    // never set does not hold the action back, while one that was set and then destroyed does.
    const Case cases[] = {
        {"no target was given", true, false, false, true},
        {"its target lives", true, true, false, true},
        {"its target went away", true, true, true, false},
        {"no action", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFieldCell cell;
        QObject* seen = nullptr;
        if (c.withAction) cell.setAction([&](QObject* sender) { seen = sender; });
        auto target = std::make_unique<QObject>();
        if (c.withTarget) cell.setTarget(target.get());
        // The cell is not told of the loss; it has to notice by itself that the object it was
        // given is gone.
        if (c.targetGone) target.reset();
        QObject sender;
        // The returned value and the call must agree: true exactly when the action ran, with the
        // sender passed through unchanged.
        EXPECT_EQ(cell.sendAction(cell.action(), &sender), c.sent);
        EXPECT_EQ(seen, c.sent ? &sender : nullptr);
    }
}

// A host whose events come from a script; points are the host's own.
class ScriptHost : public CellHost {
public:
    // There is no widget behind this host, so tracking must manage with the events and redraw
    // calls alone.
    QWidget* hostWidget() const override { return nullptr; }
    QPointF convertPointFromWindow(QPointF windowPoint) const override { return windowPoint; }
    std::optional<Event> nextEventMatchingMask(vb::ui::EventMask mask) override {
        while (!script.empty()) {
            // Taken off the script before the mask is tested, so an event of an unwanted type is
            // dropped and not kept for a later call.
            const Event e = script.front();
            script.pop_front();
            if (mask & vb::ui::maskForType(e.type())) return e;
        }
        // An exhausted script answers with nothing instead of waiting. The tracking loop has to
        // take that as its end.
        return std::nullopt;
    }
    void updateCell(Cell*) override { ++redraws; }
    std::deque<Event> script;
    int redraws = 0;
};

TEST(CellTest, TrackMouseFollowsTheHostsEventsUntilItEnds) {
    vb::test::ensureGuiApp();
    // Covers x from 10 to 110 and y from 10 to 30, so (50, 20) lies inside and (200, 20) is to the
    // right of it.
    const QRectF frame(10, 10, 100, 20);
    const QPointF in(50, 20), out(200, 20);
    using vb::ui::LeftMouseDragged;
    using vb::ui::LeftMouseUp;
    struct Step {
        vb::ui::EventType type;
        QPointF at;
    };
    struct Case {
        const char* name;
        // When false, tracking ends as soon as the pointer leaves the frame; when true it goes on
        // until the button is released, wherever that is.
        bool untilMouseUp;
        std::vector<Step> events;
        bool upInside;
        size_t left;  // events not taken
    };
    // The result depends on where the release happens, not on the path there. In the fourth row
    // the drag outside ends tracking, so the release stays in the script and left is 1. In the
    // last row no release comes, which counts as not released inside, although the pointer was
    // last seen there.
    const Case cases[] = {
        {"released inside", false, {{LeftMouseDragged, in}, {LeftMouseUp, in}}, true, 0},
        {"followed out and released there", true, {{LeftMouseDragged, out}, {LeftMouseUp, out}}, false, 0},
        {"left and came back", true, {{LeftMouseDragged, out}, {LeftMouseDragged, in}, {LeftMouseUp, in}}, true, 0},
        {"leaving ends it at once", false, {{LeftMouseDragged, out}, {LeftMouseUp, in}}, false, 1},
        {"the events stop", true, {{LeftMouseDragged, in}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHost host;
        for (const Step& s : c.events) host.script.emplace_back(s.type, nullptr, s.at);
        ButtonCell cell(QStringLiteral("OK"));
        const Event down(vb::ui::LeftMouseDown, nullptr, in);
        EXPECT_EQ(cell.trackMouse(down, frame, &host, c.untilMouseUp), c.upInside);
        EXPECT_EQ(host.script.size(), c.left);
        // However tracking ended, the cell must not be left looking pressed.
        EXPECT_FALSE(cell.isHighlighted());
        EXPECT_GT(host.redraws, 0);
    }
}

// Shows a real window with a toggle button in it and records both ways a click is reported: the
// action, with its sender, and the clicked signal.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = std::make_unique<vb::ui::Window>(QRectF(200, 200, 200, 80), vb::ui::BorderlessWindowMask);
        button = new Button({20, 20, 80, 24}, window->contentView());
        button->setTitle(QStringLiteral("Allow"));
        button->setButtonType(ButtonCell::Toggle);
        button->setAction([this](QObject* sender) { senders.push_back(sender); });
        QObject::connect(button, &Button::clicked, [this] { ++clicks; });
        window->show();
        // A fatal failure in SetUp keeps the test body from running, so no mouse events go to a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // A widget has no window handle until its native window exists, so this is for use after
    // show().
    QWindow* handle() { return window->windowHandle(); }
    // Mouse events are sent to the window, so points on the button are first mapped to window
    // coordinates. (40, 12) is the middle of the 80 by 24 button.
    QPoint inWindow(QPoint buttonPoint) { return button->mapTo(window.get(), buttonPoint); }

    std::unique_ptr<vb::ui::Window> window;
    Button* button = nullptr;
    std::vector<QObject*> senders;
    int clicks = 0;
};

TEST_F(ButtonTest, AClickTogglesAndSendsFromTheButton) {
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, inWindow({40, 12}));
    EXPECT_EQ(button->state(), int(OnState));
    EXPECT_EQ(senders, std::vector<QObject*>{button});
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isTracking());
    // A second click turns the state back off but is counted like the first.
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, inWindow({40, 12}));
    EXPECT_EQ(button->state(), int(OffState));
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, ReleasedOutsideOrDisabledItDoesNothing) {
    QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, inWindow({40, 12}));
    EXPECT_TRUE(button->isTracking());
    EXPECT_TRUE(button->cell()->isHighlighted());
    // x = 150 is beyond the button's width of 80. The highlight goes while the button is still
    // held down.
    QTest::mouseMove(handle(), inWindow({150, 12}));
    EXPECT_FALSE(button->cell()->isHighlighted());
    QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, inWindow({150, 12}));
    EXPECT_FALSE(button->isTracking());
    EXPECT_EQ(button->state(), int(OffState));
    EXPECT_TRUE(senders.empty());

    button->setEnabled(false);
    EXPECT_FALSE(button->cell()->isEnabled());
    QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, inWindow({40, 12}));
    EXPECT_EQ(button->state(), int(OffState));
    // Covers both halves of the test: neither the release outside nor the click on the disabled
    // button gave a signal.
    EXPECT_EQ(clicks, 0);
}

TEST(CellListTest, TheFieldEditorCommitsOnReturnAndCancelsOnEscape) {
    vb::test::ensureGuiApp();
    struct Case {
        Qt::Key key;
        const char* textAfter;
    };
    for (const Case& c : {Case{Qt::Key_Return, "draft"}, Case{Qt::Key_Escape, "notes"}}) {
        SCOPED_TRACE(c.textAfter);
        QWidget window;
        window.resize(300, 120);
        auto* model = new QStandardItemModel(&window);
        auto* item = new QStandardItem(QStringLiteral("notes"));
        item->setEditable(true);
        model->appendRow(item);
        auto* tree = new QTreeView(&window);
        tree->setGeometry(0, 0, 300, 120);
        tree->setHeaderHidden(true);
        tree->setModel(model);
        // The delegate takes over the cell and uses it to edit the items; the tree is passed as
        // its parent.
        tree->setItemDelegate(new CellDelegate(std::make_unique<TextFieldCell>(), tree));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        tree->edit(model->index(0, 0));
        // The editor is looked up below the viewport, where the view places the editors of its
        // items.
        auto* editor = tree->viewport()->findChild<FieldEditor*>();
        ASSERT_NE(editor, nullptr);
        // The cell placed it with the whole text selected.
        EXPECT_EQ(editor->string(), QStringLiteral("notes"));
        // The selection covers the five letters of "notes", so the typing that follows replaces
        // the text and does not add to it.
        EXPECT_EQ(editor->selectedRange(), qMakePair(0, 5));
        QTest::keyClicks(editor, QStringLiteral("draft"));
        QTest::keyClick(editor, c.key);
        // Return writes the typed text to the model's item; Escape leaves the item with its old
        // text.
        EXPECT_EQ(item->text(), QString::fromLatin1(c.textAfter));
    }
}

TEST(CellHeaderViewTest, SectionsWithoutTheirOwnTitleTakeTheModels) {
    vb::test::ensureGuiApp();
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Kind")});
    CellHeaderView header;
    header.setModel(&model);
    header.setHeaderCell(0, std::make_unique<TableHeaderCell>(QStringLiteral("Own")));
    // Has an alignment but no title, so the prepared cell must combine the two sources: "Size"
    // from the model and right alignment from this cell.
    auto untitled = std::make_unique<TableHeaderCell>();
    untitled->setAlignment(TextAlignmentRight);
    header.setHeaderCell(1, std::move(untitled));

    EXPECT_EQ(header.preparedHeaderCell(0)->stringValue(), QStringLiteral("Own"));
    const auto size = header.preparedHeaderCell(1);
    EXPECT_EQ(size->stringValue(), QStringLiteral("Size"));
    EXPECT_EQ(size->alignment(), int(TextAlignmentRight));
    // No cell was set for this section at all, yet a prepared one comes back with the model's
    // title.
    EXPECT_EQ(header.preparedHeaderCell(2)->stringValue(), QStringLiteral("Kind"));
    EXPECT_FALSE(header.headerCell(1)->hasValue());  // the cell set stays as it was
}

TEST(CellTest, RoundedRectRoundsHalvesAwayFromZero) {
    EXPECT_EQ(roundedRect({0.5, -0.5, 1.49, 2.5}), QRectF(1, -1, 1, 3));
    // Each of the four numbers is rounded by itself: y 2.4 gives 2 and height -0.5 gives -1.
    // Rounding the bottom edge instead, 1.9 to 2, would give a height of 0. A negative size stays
    // negative.
    EXPECT_EQ(roundedRect({-1.5, 2.4, 0.6, -0.5}), QRectF(-2, 2, 1, -1));
}

}  // namespace
