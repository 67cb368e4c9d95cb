// Sheets and their notices, child windows, levels, modal runs and the custom
// title bar.
#include "platform/ui/window.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStringList>
#include <memory>

namespace {

using namespace vb::ui;

// Checks windows through their public state: frames, stacking order, flags, and the notices and
// signals they send. Frames are in screen coordinates with y growing upwards, while geometry() is
// Qt's, growing downwards from the parent's top, and several expectations turn one into the other.
// Work that windows finish through the event loop is let through by settle(), which runs several
// rounds because handling one event can post another. A modal run blocks its caller, so whatever
// ends it has to be queued beforehand.
void settle() {
    for (int i = 0; i < 4; ++i) vb::dispatch::processEvents();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
};

TEST_F(WindowTest, SheetNoticesComeInOrderAroundTheCompletion) {
    TitleBarWindow main(QRectF(100, 100, 600, 400));
    main.setTitleBarHeight(65);
    main.orderFront();
    Window sheet(QRectF(0, 0, 300, 120), BorderlessWindowMask);

    QStringList events;
    auto& center = vb::NotificationCenter::defaultCenter();
    auto willBegin = center.observe(kWindowWillBeginSheetNotification, nullptr, [&](const vb::Notification& n) {
        // Naming the sender makes a notice that carries the wrong window show up as "other" in the
        // compared list.
        events << QStringLiteral("will-begin %1").arg(n.object == &main ? "main" : "other");
    });
    auto didEnd = center.observe(kWindowDidEndSheetNotification, nullptr, [&](const vb::Notification& n) {
        events << QStringLiteral("did-end %1").arg(n.object == &main ? "main" : "other");
    });
    QObject::connect(&main, &Window::windowWillBeginSheet,
                     [&](Window* s) { events << QStringLiteral("signal-begin %1").arg(s == &sheet); });

    main.beginSheet(&sheet, [&](int code) {
        // Recording visibility inside the callback shows that the sheet is already hidden when the
        // completion runs.
        events << QStringLiteral("completion %1 visible=%2").arg(code).arg(sheet.isVisible() ? "yes" : "no");
    });
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.isSheet());
    EXPECT_EQ(main.attachedSheet(), &sheet);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    // Centred, hanging from the bottom of the 65-point title bar.
    EXPECT_EQ(sheet.frame(), QRectF(100 + 150, 100 + 400 - 65 - 120, 300, 120));

    Window second(QRectF(0, 0, 100, 100), BorderlessWindowMask);
    // The request is dropped, not queued: the second sheet stays hidden, and the event list below
    // has no entry for it.
    main.beginSheet(&second);  // one sheet at a time
    EXPECT_FALSE(second.isVisible());

    main.endSheet(&sheet, ModalResponseOK);
    // The order is the contract: the signal precedes the begin notice, and the end notice waits
    // until the completion has returned.
    EXPECT_EQ(events, QStringList({"signal-begin 1", "will-begin main", "completion 1 visible=no", "did-end main"}));
    EXPECT_EQ(main.attachedSheet(), nullptr);
    EXPECT_FALSE(sheet.isSheet());
    main.endSheet(&sheet);  // not attached any more: no second notice
    EXPECT_EQ(events.size(), 4);
}

TEST_F(WindowTest, SheetPositionerDecidesWhereTheSheetHangs) {
    Window main(QRectF(0, 0, 400, 300));
    // The rectangle's y is the line from which the sheet hangs. At 200 a sheet 50 high has its
    // lower edge at 150, and it is still centred across, at (400 - 100) / 2 = 150.
    main.setSheetPositioner([](Window*, Window*, QRectF rect) {
        rect.setY(200);
        return rect;
    });
    Window sheet(QRectF(0, 0, 100, 50), BorderlessWindowMask);
    main.beginSheet(&sheet);
    EXPECT_EQ(sheet.frame(), QRectF(150, 150, 100, 50));
    main.endSheet(&sheet);
}

TEST_F(WindowTest, ChildWindowsMoveWithTheirParentAndStayAboveIt) {
    Window parent(QRectF(100, 100, 300, 200));
    Window child(QRectF(150, 120, 50, 50), BorderlessWindowMask);
    Window other(QRectF(0, 0, 50, 50));
    parent.orderFront();
    child.orderFront();
    parent.addChildWindow(&child);
    other.orderFront();
    EXPECT_EQ(child.parentWindow(), &parent);

    // The parent moves by (+30, -10) and the child by the same amount, from (150, 120) to (180,
    // 110), keeping its offset.
    parent.setFrameOrigin(QPointF(130, 90));
    settle();
    EXPECT_EQ(child.frame(), QRectF(180, 110, 50, 50));

    parent.orderFront();  // brings its child along, right above it
    auto order = Window::orderedWindows();
    // The list runs from front to back, so a smaller index means nearer to the viewer.
    auto at = [&](Window* w) { return order.indexOf(w); };
    EXPECT_LT(at(&child), at(&parent));
    EXPECT_EQ(at(&child) + 1, at(&parent));
    EXPECT_LT(at(&parent), at(&other));

    parent.removeChildWindow(&child);
    parent.setFrameOrigin(QPointF(0, 0));
    settle();
    // Once removed, the child keeps its last place although the parent has moved to the origin.
    EXPECT_EQ(child.frame(), QRectF(180, 110, 50, 50));
}

TEST_F(WindowTest, HigherLevelsStayInFront) {
    Window status(QRectF(0, 0, 40, 40), BorderlessWindowMask);
    status.setLevel(StatusWindowLevel);
    Window floating(QRectF(0, 0, 40, 40), BorderlessWindowMask);
    floating.setLevel(FloatingWindowLevel);
    Window normal(QRectF(0, 0, 40, 40));
    status.orderFront();
    floating.orderFront();
    normal.orderFront();  // last, but at the normal level
    const auto order = Window::orderedWindows();
    // Not an exact count, as the list may hold other windows of this process besides these three.
    ASSERT_GE(order.size(), 3);
    EXPECT_LT(order.indexOf(&status), order.indexOf(&floating));
    EXPECT_LT(order.indexOf(&floating), order.indexOf(&normal));
    EXPECT_TRUE(floating.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(normal.windowFlags() & Qt::WindowStaysOnTopHint);
    normal.orderOut();
    EXPECT_FALSE(Window::orderedWindows().contains(&normal));
}

TEST_F(WindowTest, ModalRunAnswersTheStopCode) {
    Window panel(QRectF(0, 0, 200, 100));
    bool modalDuringRun = false;
    // Queued before the run starts, since runModalForWindow does not return until it is stopped.
    // The block runs inside the modal loop, the one place where modalWindow() can be seen to be
    // the panel.
    vb::dispatch::asyncMain([&] {
        modalDuringRun = modalWindow() == &panel && panel.isVisible();
        stopModalWithCode(42);
    });
    EXPECT_EQ(runModalForWindow(&panel), 42);
    EXPECT_TRUE(modalDuringRun);
    EXPECT_EQ(modalWindow(), nullptr);
    // The run takes back the modality it needed, so the panel can be shown later as an ordinary
    // window.
    EXPECT_NE(panel.windowModality(), Qt::ApplicationModal);
}

// The Close shortcut (Ctrl+W here) closes a window with a close button, from
// the window or from a view inside it; a window without one stays.
TEST_F(WindowTest, TheCloseShortcutClosesAClosableWindow) {
    for (const bool closable : {true, false}) {
        SCOPED_TRACE(closable);
        Window window(QRectF(0, 0, 200, 100), closable ? TitledWindowMask | ClosableWindowMask : TitledWindowMask);
        auto* inside = new View(QRectF(10, 10, 50, 20), window.contentView());
        window.makeKeyAndOrderFront();
        settle();
        int closes = 0;
        QObject::connect(&window, &Window::windowWillClose, [&] { ++closes; });
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
        // The key goes to the inner view, so the shortcut has to work from there and not just from
        // the window itself. sendEvent does not take ownership, which allows an event on the
        // stack.
        QCoreApplication::sendEvent(inside, &press);
        settle();
        EXPECT_EQ(window.isVisible(), !closable);
        EXPECT_EQ(closes, closable ? 1 : 0);
    }
}

TEST_F(WindowTest, TransparentBorderlessWindowIsFramelessAndClear) {
    Window w(QRectF(0, 0, 64, 64), BorderlessWindowMask);
    w.setOpaque(false);
    w.setBackgroundColor(Qt::transparent);
    w.setHasShadow(false);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    w.setAlphaValue(0.5);
    EXPECT_DOUBLE_EQ(w.alphaValue(), 0.5);
}

TEST_F(WindowTest, CustomTitleBarPlacesItsButtonsAndContent) {
    TitleBarWindow w(QRectF(0, 0, 800, 500));
    w.setTitleBarHeight(65);
    w.setTrafficLightButtonsLeftMargin(7);
    w.setCenterTrafficLightButtons(false);
    w.setFullScreenButtonRightMargin(7);
    w.setCenterFullScreenButton(true);
    EXPECT_EQ(w.titleBarView()->geometry(), QRect(0, 0, 800, 65));
    // The content takes what the title bar leaves: 500 - 65 = 435, starting right below it.
    EXPECT_EQ(w.contentView()->geometry(), QRect(0, 65, 800, 435));
    // Buttons in the title bar's own (y-up) coordinates.
    EXPECT_EQ(w.closeButton()->frame().x(), 7);
    EXPECT_EQ(w.closeButton()->geometry().top(), 5);  // top band, not centred
    // The button is 12 wide, so its left edge is at 800 - 7 - 12 = 781. Its centred y is 26.5, a
    // fraction that frame() keeps and the whole-number geometry() could not.
    EXPECT_EQ(w.fullScreenButton()->frame().x(), 800 - 7 - 12);
    EXPECT_EQ(w.fullScreenButton()->frame().y(), (65 - 12) / 2.0);  // centred
    // A sheet hangs this far below the window's top, which gives the 65 in the first test's sheet
    // frame.
    EXPECT_EQ(w.sheetTopInset(), 65);
}

}  // namespace
