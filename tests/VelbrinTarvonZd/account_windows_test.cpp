// The account windows: a borderless window that takes the focus and moves by
// its background, and the editing shortcuts of the editing window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxEditerWindow.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxWindow.h"
#include "tests/support/qt_app.h"

namespace {

class AccountWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vb::test::ensureGuiApp(); }
};

TEST_F(AccountWindowsTest, BorderlessWindowShowsThroughAndMovesByItsBackground) {
    QxWindow window({200, 200, 120, 80});
    EXPECT_TRUE(window.canBecomeKeyWindow());
    EXPECT_FALSE(window.isOpaque());
    EXPECT_EQ(window.backgroundColor().alpha(), 0);
    window.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRectF before = window.frame();
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(window.windowHandle(), QPoint(30, 25));
    // The window followed the pointer, which is over the same spot of it again.
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    // Screen frames run upwards: dragging down lowers the origin.
    EXPECT_EQ(window.frame().topLeft() - before.topLeft(), QPointF(20, -15));
}

// A field that counts the editing actions it gets and the keys that reach it.
class Field : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QStringList actions;
    QList<QKeyCombination> keys;

public slots:
    void selectAll() { actions << "selectAll"; }
    void copy() { actions << "copy"; }
    void cut() { actions << "cut"; }
    void paste() { actions << "paste"; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_Alt) keys << event->keyCombination();
    }
};

TEST_F(AccountWindowsTest, CommandShortcutsGoToTheFocusedWidgetsActions) {
    QxEditerWindow window({200, 200, 200, 100});
    auto* field = new Field(window.contentView());
    field->setFocusPolicy(Qt::StrongFocus);
    field->setGeometry(10, 10, 100, 24);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    ASSERT_EQ(window.focusWidget(), field);

    for (Qt::Key key : {Qt::Key_A, Qt::Key_C, Qt::Key_X, Qt::Key_V})
        QTest::keyClick(window.windowHandle(), key, Qt::ControlModifier);
    EXPECT_EQ(field->actions, (QStringList{"selectAll", "copy", "cut", "paste"}));
    EXPECT_TRUE(field->keys.isEmpty()) << "a mapped shortcut goes no further";

    // Anything else goes its usual way: another modifier with it, another key.
    QTest::keyClick(window.windowHandle(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(window.windowHandle(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(window.windowHandle(), Qt::Key_V);
    EXPECT_EQ(field->actions.size(), 4);
    EXPECT_EQ(field->keys, (QList<QKeyCombination>{Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_V,
                                                   Qt::ControlModifier | Qt::Key_B, QKeyCombination(Qt::Key_V)}));
}

TEST_F(AccountWindowsTest, AShortcutTheFocusedWidgetCannotTakeGoesOn) {
    QxEditerWindow window({200, 200, 200, 100});
    auto* plain = new QWidget(window.contentView());
    plain->setFocusPolicy(Qt::StrongFocus);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    plain->setFocus();
    vb::ui::Event paste(vb::ui::KeyDown, &window, {});
    paste.setModifierFlags(vb::ui::CommandKeyMask);
    paste.setKey(Qt::Key_V, "v");
    EXPECT_STREQ(QxEditerWindow::editingAction(paste), "paste()");
    EXPECT_FALSE(window.performEditingShortcut(paste));

    // A real field takes it.
    auto* line = new QLineEdit(window.contentView());
    line->setText("velbrin");
    line->show();
    line->setFocus();
    ASSERT_EQ(window.focusWidget(), line);
    vb::ui::Event all(vb::ui::KeyDown, &window, {});
    all.setModifierFlags(vb::ui::CommandKeyMask);
    all.setKey(Qt::Key_A, "a");
    EXPECT_TRUE(window.performEditingShortcut(all));
    EXPECT_EQ(line->selectedText(), "velbrin");
}

}  // namespace

#include "account_windows_test.moc"
