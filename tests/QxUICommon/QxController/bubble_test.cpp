// The bubble window: its see-through borderless window, the shape view, the
// message, the origin, and the confirmation count kept in the user defaults.
#include "QxController/QxBubbleWindowController.h"
#include "QxController/QxButtonBase.h"
#include "QxController/QxCustomOurView.h"
#include "QxController/QxCustomOurWindow.h"

#include "platform/defaults/user_defaults.h"
#include "tests/QxUICommon/QxController/control_images.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>

namespace {

using namespace controls_test;

const QString kDomain = QStringLiteral("com.velbrin.test.bubble");
const QString kKey = QStringLiteral("BubbleConfirmCount");

// Each test points the process-wide standard defaults at a domain of its own and sets it back to
// empty afterwards, so counts from one test are not looked up under the name of another.
class BubbleTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::UserDefaults::setStandardDomain(kDomain);
    }
    void TearDown() override { vb::UserDefaults::setStandardDomain({}); }
    // What another reader of the preferences file sees.
    QVariant stored(const QString& key) {
        // A second reader opened on the domain's file sees only what has really been written, so a
        // count that stayed in the memory of the standard defaults would fail the test.
        vb::UserDefaults reader(kDomain, vb::UserDefaults::fileForDomain(kDomain));
        return reader.objectForKey(key);
    }

    // A member is built before SetUp and destroyed after TearDown, so the fixture root is in place
    // for the whole time the domain is in use.
    vb::test::FixtureRoot root;
};

TEST_F(BubbleTest, ConfirmingCountsFromOneAndDetachesAndClosesTheWindow) {
    vb::ui::Window parent(QRectF(100, 100, 400, 300));
    QxBubbleWindowController bubble;
    bubble.setDefaultKey(kKey);
    parent.addChildWindow(bubble.window());
    parent.orderFront();
    bubble.showWindow();
    ASSERT_TRUE(bubble.window()->isVisible());
    ASSERT_FALSE(stored(kKey).isValid());

    // One confirmation must do three things: store the count, hide the window, and take it off its
    // parent on both sides of the link.
    bubble.Ok();
    EXPECT_EQ(stored(kKey).toLongLong(), 1) << "a key never written counts as 0";
    EXPECT_FALSE(bubble.window()->isVisible());
    EXPECT_TRUE(parent.childWindows().isEmpty());
    EXPECT_EQ(bubble.window()->parentWindow(), nullptr);

    // The OK button of the interface sends the same action.
    bubble.showWindow();
    // The bubble has no parent by now, and the count goes on from the stored 1 to 2.
    bubble.okButton()->performClick();
    EXPECT_EQ(stored(kKey).toLongLong(), 2);
}

TEST_F(BubbleTest, ConfirmingAddsToAStoredCountAndAnEmptyKeyStoresNothing) {
    vb::UserDefaults::standard().setInteger(41, kKey);
    QxBubbleWindowController bubble;
    bubble.setDefaultKey(kKey);
    bubble.Ok();  // no parent window: closing alone
    EXPECT_EQ(stored(kKey).toLongLong(), 42);

    QxBubbleWindowController unnamed;
    // No key was set on this controller. Comparing the whole dictionary before and after also
    // catches a value written under an empty or unexpected key.
    const QVariantMap before = vb::UserDefaults::standard().persistentDictionary();
    unnamed.Ok();
    EXPECT_EQ(vb::UserDefaults::standard().persistentDictionary(), before);
}

TEST_F(BubbleTest, InterfaceIsASeeThroughBorderlessWindowWithShapeTextAndPlace) {
    QxBubbleWindowController bubble;
    QxCustomOurWindow* window = bubble.window();
    EXPECT_EQ(window->objectName(), QStringLiteral("BubbleWindowController"));
    EXPECT_EQ(window->styleMask(), unsigned(vb::ui::BorderlessWindowMask));
    EXPECT_FALSE(window->isOpaque());
    EXPECT_EQ(window->contentView(), bubble.customOurView());

    const QImage shape = bubbleShape({260, 110});
    bubble.setWindowShapeImage(shape);
    EXPECT_EQ(bubble.customOurView()->diffShapeImage(), shape);
    EXPECT_TRUE(window->hasShadow());

    bubble.setDisplayValue(QStringLiteral("Your Mac is clean."));
    EXPECT_EQ(bubble.displayTextField()->text(), QStringLiteral("Your Mac is clean."));
    EXPECT_EQ(bubble.displayTextField()->palette().color(QPalette::WindowText), QColor(Qt::white));

    bubble.setDisplayPoint({321, 234});
    // topLeft() of the frame is simply its x and y, so this checks that the display point becomes
    // the window's origin.
    EXPECT_EQ(window->frame().topLeft(), QPointF(321, 234));

    // A window made with another style still comes out borderless and see-through.
    QxCustomOurWindow titled(QRectF(0, 0, 50, 50), vb::ui::TitledWindowMask | vb::ui::ClosableWindowMask,
                             QxCustomOurWindow::BackingStoreRetained, true);
    EXPECT_EQ(titled.styleMask(), unsigned(vb::ui::BorderlessWindowMask));
    EXPECT_FALSE(titled.isOpaque());
}

TEST_F(BubbleTest, ShapeViewClearsAndDrawsTheShapeAtItsOriginAtEightTenths) {
    QxCustomOurView view(QRectF(0, 0, 40, 30));
    EXPECT_TRUE(clear(at(render(&view), 20, 15))) << "without a shape it draws nothing";

    view.setDiffShapeImage(solid({20, 10}, Qt::black));
    const QImage drawn = render(&view);
    // 0.8 * 255 = 204 for an opaque black shape; the tolerance of 2 allows for rounding.
    EXPECT_NEAR(at(drawn, 5, 5).alpha(), 204, 2) << "the shape at 0.8 opacity, from the bottom-left";
    // The 20 x 10 shape is neither stretched nor centred in the 40 x 30 view: x 25 is past its
    // right edge, and y 15 in the next check is past its top.
    EXPECT_TRUE(clear(at(drawn, 25, 5))) << "cleared around the shape";
    EXPECT_TRUE(clear(at(drawn, 5, 15)));
}

}  // namespace
