// The click-to-edit field: its active area, starting after the click, ending
// by a click elsewhere or the return key (one action each), the whole-point
// edit box after a resize, the cursor and the monitor's removal.
#include "Common/QxClickTextFiled.h"

#include "platform/dispatch/dispatch.h"
#include "platform/ui/event.h"
#include "platform/ui/screenshot.h"
#include "platform/ui/window.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWindow>
#include <cmath>

namespace {

constexpr double kWidth = 120, kHeight = 30;

// Each test starts with a new active window and a field showing "2000" as a label. The field
// counts its actions here, and lastText holds the text as it was at the moment of the latest
// action.
class ClickFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        window = new vb::ui::Window({100, 100, 300, 200}, vb::ui::BorderlessWindowMask);
        field = new QxClickTextFiled({20, 100, kWidth, kHeight}, window->contentView());
        field->setStringValue("2000");
        field->setAction([this](QxClickTextFiled* sender) {
            ++actions;
            EXPECT_EQ(sender, field);
            lastText = sender->stringValue();
        });
        window->show();
        window->activateWindow();
        // The focus checks in editing() and label() need an active window, so a test does not
        // start without one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // The field was made with the window's content view as its parent and goes away with the
    // window.
    void TearDown() override { delete window; }

    // A click at a point of the field (its own coordinates, y down), then the
    // main queue's turn.
    void clickField(QPointF p, Qt::MouseButton button = Qt::LeftButton) {
        clickWindow(field->mapTo(window, p.toPoint()), button);
    }
    void clickWindow(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
        // The click goes to the native window, not to the field widget, so it takes the same way
        // as a user's click. Starting to edit is only queued by it, so the main queue has to run
        // before a test looks at the state.
        QTest::mouseClick(window->windowHandle(), button, {}, p);
        vb::dispatch::processEvents();
    }
    // All signs of editing have to be there at once. editing() and label() are not opposites: an
    // editable field whose box is still hidden satisfies neither, so a half-finished change fails
    // both.
    bool editing() const {
        return field->isEditable() && !field->shadowView()->isHidden() &&
               window->focusWidget() == field->fieldEditor() && field->wantsLayer();
    }
    bool label() const {
        return !field->isEditable() && !field->isSelectable() && field->shadowView()->isHidden() &&
               window->focusWidget() == nullptr && !field->wantsLayer();
    }

    vb::ui::Window* window = nullptr;
    QxClickTextFiled* field = nullptr;
    int actions = 0;
    QString lastText;
};

TEST_F(ClickFieldTest, StartsAsALabelAndEditsOnlyAfterTheClickWasHandled) {
    EXPECT_TRUE(label());
    // The field is 30 points high, so the active area covers the upper 20.
    EXPECT_EQ(field->activeArea(), QRectF(0, 0, kWidth, kHeight - 10));

    // The press as the window gets it, without turning the event loop.
    const QPointF at = field->mapTo(window, QPointF(10, 5));
    QMouseEvent press(QEvent::MouseButtonPress, at, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &press);
    EXPECT_FALSE(field->isEditable());  // queued behind the click
    vb::dispatch::processEvents();
    EXPECT_TRUE(editing());
    EXPECT_EQ(actions, 0);
}

TEST_F(ClickFieldTest, ActiveAreaLeavesOutTheLowestTenPoints) {
    struct Case {
        double y;
        Qt::MouseButton button;
        bool starts;
    };
    // The lower edge is exclusive: 19 still starts editing and 20 does not. The right button
    // follows the same area as the left.
    const Case cases[] = {
        {0, Qt::LeftButton, true},
        {kHeight - 11, Qt::LeftButton, true},
        {kHeight - 10, Qt::LeftButton, false},
        {kHeight - 1, Qt::LeftButton, false},
        {5, Qt::RightButton, true},
        {kHeight - 3, Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " button " << int(c.button));
        clickField({60, c.y}, c.button);
        EXPECT_EQ(editing(), c.starts);
        // Ends the editing by hand so that the next row starts from a label; otherwise its click
        // would land in a field already being edited.
        if (editing()) field->textDidEndEditing();
        ASSERT_TRUE(label());
    }
}

TEST_F(ClickFieldTest, WhileEditingAClickInsideChangesNothingAndOneOutsideEnds) {
    clickField({10, 5});
    ASSERT_TRUE(editing());
    // Still within the upper 20 points, at another place in the text, so it may move the caret but
    // must not end or restart the editing.
    clickField({100, 12});
    EXPECT_TRUE(editing());
    EXPECT_EQ(actions, 0);

    // The lowest ten points count as outside.
    clickField({10, kHeight - 4});
    EXPECT_TRUE(label());
    EXPECT_EQ(actions, 1);

    clickField({10, 5});
    ASSERT_TRUE(editing());
    // The key is added behind the text that is there, which gives "20005" and shows that the
    // action is sent after the text was taken over.
    QTest::keyClicks(field->fieldEditor(), "5");
    clickWindow({250, 20});  // elsewhere in the window
    EXPECT_TRUE(label());
    // One action for each of the two rounds of editing: the click that ends a round must not send
    // a second one.
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(lastText, "20005");
    EXPECT_EQ(window->focusWidget(), nullptr);
}

TEST_F(ClickFieldTest, ReturnKeyEndsEditingWithOneAction) {
    clickField({10, 5});
    ASSERT_TRUE(editing());
    // With everything selected the typed digits replace "2000"; otherwise they would be added to
    // it.
    field->fieldEditor()->selectAll();
    QTest::keyClicks(field->fieldEditor(), "1500");
    QTest::keyClick(field->fieldEditor(), Qt::Key_Return);
    EXPECT_TRUE(label());
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(lastText, "1500");

    // Typing into the label does nothing.
    QTest::keyClicks(field->fieldEditor(), "9");
    EXPECT_EQ(field->stringValue(), "1500");
}

TEST_F(ClickFieldTest, ClickInAnotherWindowEndsEditing) {
    vb::ui::Window other({500, 100, 100, 100}, vb::ui::BorderlessWindowMask);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    clickField({10, 5});
    ASSERT_TRUE(editing());
    // This click never reaches the field's own window, so the field has to learn of it in another
    // way than through its own mouse events.
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(10, 5));
    vb::dispatch::processEvents();
    EXPECT_TRUE(label());
    EXPECT_EQ(actions, 1);
}

TEST_F(ClickFieldTest, ResizingKeepsTheEditBoxOnWholePoints) {
    // The odd sizes would give a box with fractions: eight points less than 133.5 is 125.5. The
    // last size is the original one, which shows that going back works too.
    for (QSizeF size : {QSizeF(133.5, 31.25), QSizeF(97.3, 44.7), QSizeF(kWidth, kHeight)}) {
        SCOPED_TRACE(size.width());
        field->setFrameSize(size);
        QApplication::processEvents();
        const QRectF box = field->shadowView()->frame();
        for (double v : {box.x(), box.y(), box.width(), box.height()}) EXPECT_EQ(v, std::round(v));
        EXPECT_GT(box.width(), 0);
    }
}

TEST_F(ClickFieldTest, EditBoxHasASoftShadowAndTheTextKeepsOffItsLeftEdge) {
    field->startEditing();
    QApplication::processEvents();
    QImage shot(field->size(), QImage::Format_RGB32);
    // On white, whatever the widget leaves transparent reads as 255, so each darker pixel in the
    // margin comes from the shadow.
    shot.fill(Qt::white);
    {
        QPainter p(&shot);
        p.drawImage(0, 0, vb::ui::renderWidget(field, 1.0));
    }
    const QRectF box = field->shadowView()->frame();  // (0, 0, width - 8, height - 8)

    // The shadow shows in the free margin right of and below the box, light.
    int shaded = 0, darkest = 255;
    // For the field of 120 by 30 the box ends at 112 and 22, so this looks at columns 113 to 119
    // in rows 4 to 19, clear of the corners. That makes 112 pixels, of which more than 10 have to
    // be shaded.
    for (int y = 4; y < int(box.bottom()) - 2; ++y)
        for (int x = int(box.right()) + 1; x < int(kWidth); ++x) {
            const int grey = qGray(shot.pixel(x, y));
            darkest = std::min(darkest, grey);
            if (grey < 250) ++shaded;
        }
    EXPECT_GT(shaded, 10) << "a shadow right of the box";
    EXPECT_GT(darkest, 170) << "a soft shade, not a solid black band";

    // The first ink of the text lies a few points inside the grey border.
    int firstInk = int(kWidth);
    // Goes column by column from the left, starting past the border. The break leaves only the
    // inner loop, so the outer condition has to stop the search once ink was found.
    for (int x = 2; x < int(box.right()) - 2 && firstInk == int(kWidth); ++x)
        for (int y = 3; y < int(box.bottom()) - 3; ++y)
            if (qGray(shot.pixel(x, y)) < 128) {
                firstInk = x;
                break;
            }
    // If no ink is found, firstInk keeps the field's width of 120 and the upper limit below fails,
    // so missing text cannot pass.
    EXPECT_GE(firstInk, 4) << "the text touches the box's left edge";
    EXPECT_LT(firstInk, 12);
}

TEST_F(ClickFieldTest, CursorIsAPointingHandOverTheField) {
    // The handlers are called directly, so the result does not depend on where the real pointer
    // is.
    field->mouseEntered(vb::ui::Event(vb::ui::MouseEntered, window, {}));
    EXPECT_EQ(field->cursor().shape(), Qt::PointingHandCursor);
    field->mouseExited(vb::ui::Event(vb::ui::MouseExited, window, {}));
    EXPECT_EQ(field->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ClickFieldTest, DestructionRemovesTheMonitor) {
    // The fixture's own field has a monitor as well, so the counts are compared with this starting
    // value and not with zero.
    const int before = vb::ui::EventMonitor::monitorCount();
    auto* extra = new QxClickTextFiled({0, 0, 50, 20}, window->contentView());
    EXPECT_EQ(vb::ui::EventMonitor::monitorCount(), before + 1);
    // A start already queued for a field that goes away does nothing.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, extra->mapTo(window, QPoint(5, 2)));
    // The click above was sent without clickWindow(), which would have run the main queue and
    // started the editing before the field is deleted.
    delete extra;
    EXPECT_EQ(vb::ui::EventMonitor::monitorCount(), before);
    vb::dispatch::processEvents();
    // One more click after the queue has run shows that nothing of the deleted field is still
    // called and that the remaining field stays a label.
    clickWindow({250, 20});
    EXPECT_TRUE(label());
}

}  // namespace
