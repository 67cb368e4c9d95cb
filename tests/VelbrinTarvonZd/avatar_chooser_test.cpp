// The avatar chooser: the crop editor's zoom, drag limits and crop, the
// picture file reading, and the clicks that choose, expand and close.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxAvatarImageView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxMemuWindowController.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxMenuButton.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"
#include "platform/ui/cells.h"
#include "tests/support/qt_app.h"

namespace {

// Checks the path of a picture from file to finished crop at two levels. The first tests work on a
// bare QxAvatarImageView with pictures painted in memory, whose colours tell which part was cut
// out, and on files in a temporary directory. ChooserTest attaches a whole QxMemuWindowController
// to a parent window, acts as its delegate and records what it hands back. View and window
// rectangles have their origin at the bottom left, so QRectF::top() is their lower edge, while
// image rows and Qt mouse positions count from the top.
class AvatarChooserTest : public ::testing::Test {
protected:
    // The application must exist before a widget is created. ChooserTest inherits this step, so it
    // has run before its SetUp opens the parent window.
    static void SetUpTestSuite() {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(QStringLiteral("com.velbrin.tarvon"));
    }
};

// 640 x 320: red, blue over green, yellow, with a magenta mark near the
// bottom-left corner.
QImage quadrants() {
    QImage picture(640, 320, QImage::Format_ARGB32);
    QPainter p(&picture);
    p.fillRect(0, 0, 320, 160, Qt::red);
    p.fillRect(320, 0, 320, 160, Qt::blue);
    p.fillRect(0, 160, 320, 160, Qt::green);
    p.fillRect(320, 160, 320, 160, Qt::yellow);
    p.fillRect(4, 312, 4, 4, Qt::magenta);
    return picture;
}

QImage filled(int w, int h) {
    QImage picture(w, h, QImage::Format_ARGB32);
    picture.fill(Qt::gray);
    return picture;
}

// An editor of 200 x 200: the crop rectangle is (20, 20, 160, 160).
struct Editor {
    QxAvatarImageView view;
    Editor() { view.setFrame({0, 0, 200, 200}); }
};

TEST_F(AvatarChooserTest, MaximumZoomShowsThePictureAtItsNaturalSize) {
    Editor e;
    EXPECT_EQ(e.view.avatarRect(), QRectF(20, 20, 160, 160));
    struct Case {
        QSize picture;
        double maxZoom;
    };
    const Case cases[] = {
        {{640, 320}, 2.0},  // wide: its height covers the crop rectangle at zoom 1
        {{320, 640}, 2.0},  // tall: its width does
        {{160, 160}, 1.0},  // exactly the crop rectangle
        {{100, 300}, 1.0},  // narrower than the crop rectangle: natural size
    };
    for (const Case& c : cases) {
        e.view.setImage(filled(c.picture.width(), c.picture.height()));
        // The limit is the shorter side over the crop's 160, but not less than 1: 320 / 160 gives
        // 2, while 100 / 160 would be 0.625 and is raised to 1.
        EXPECT_DOUBLE_EQ(e.view.maxZoom(), c.maxZoom) << c.picture.width() << "x" << c.picture.height();
        EXPECT_EQ(e.view.zoom(), 1.0);
    }
    e.view.setImage(quadrants());
    EXPECT_EQ(e.view.drawRect(), QRectF(-60, 20, 320, 160));  // just covering the crop rectangle
    e.view.setZoom(5);
    EXPECT_EQ(e.view.zoom(), 2.0);
    // Zooming keeps the centre at (100, 100): 100 - 640 / 2 = -220 and 100 - 320 / 2 = -60.
    EXPECT_EQ(e.view.drawRect(), QRectF(-220, -60, 640, 320));
    e.view.setZoom(0.25);
    EXPECT_EQ(e.view.zoom(), 1.0);
}

TEST_F(AvatarChooserTest, DraggingMovesOnlyAlongALongerAxisAndKeepsTheCropCovered) {
    Editor e;
    e.view.setImage(quadrants());  // 320 x 160 at zoom 1: wider, not taller
    e.view.moveBy({30, 50});
    // Left goes from -60 to -30. The height equals the crop's 160, so there is no room to move
    // vertically and the 50 is dropped.
    EXPECT_EQ(e.view.drawRect().topLeft(), QPointF(-30, 20));
    e.view.moveBy({500, 0});
    EXPECT_EQ(e.view.drawRect().left(), 20);  // left edge at the crop's
    e.view.moveBy({-1000, -1000});
    // The left edge stops at -140, since -140 + 320 = 180 is the crop's right edge; further left
    // would uncover part of the crop.
    EXPECT_EQ(e.view.drawRect().right(), 180);  // right edge at the crop's
    EXPECT_EQ(e.view.drawRect().top(), 20);

    // Through the mouse: the first drag after the press only arms.
    e.view.setImage(quadrants());
    auto drag = [&](vb::ui::EventType type, QPointF at) {
        vb::ui::Event event(type, nullptr, at);
        if (type == vb::ui::LeftMouseDown) e.view.mouseDown(event);
        if (type == vb::ui::LeftMouseDragged) e.view.mouseDragged(event);
        if (type == vb::ui::LeftMouseUp) e.view.mouseUp(event);
    };
    drag(vb::ui::LeftMouseDown, {100, 100});
    drag(vb::ui::LeftMouseDragged, {110, 100});
    // Setting the picture again has centred it at -60, and this first drag only stores its point,
    // so nothing moves yet.
    EXPECT_EQ(e.view.drawRect().left(), -60);
    drag(vb::ui::LeftMouseDragged, {125, 100});
    // The step counts from the previous drag at 110, not from the press at 100: -60 + 15 = -45.
    EXPECT_EQ(e.view.drawRect().left(), -45);
    drag(vb::ui::LeftMouseUp, {125, 100});

    // A picture the crop rectangle's size does not move at all.
    e.view.setImage(filled(160, 160));
    e.view.moveBy({10, -10});
    EXPECT_EQ(e.view.drawRect(), QRectF(20, 20, 160, 160));
}

TEST_F(AvatarChooserTest, TheCropIsThePartUnderTheCropRectangle) {
    Editor e;
    e.view.setImage(quadrants());
    QImage shot = e.view.screenShot();
    ASSERT_EQ(shot.size(), QSize(160, 160));
    // Zoom 1 halves the picture: the crop shows its middle, half red, half blue
    // over green and yellow.
    EXPECT_EQ(shot.pixelColor(40, 40), QColor(Qt::red));
    // The crop starts 80 into the drawn picture, which is picture column 160 at half size. Shot
    // pixel (120, 40) is therefore picture pixel (400, 80), in the blue quarter.
    EXPECT_EQ(shot.pixelColor(120, 40), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(40, 120), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(120, 120), QColor(Qt::yellow));

    // Natural size, pushed to the bottom-left corner: the picture's own
    // pixels, the mark at its place.
    e.view.setZoom(2);
    e.view.moveBy({1000, 1000});
    shot = e.view.screenShot();
    EXPECT_EQ(shot.pixelColor(80, 80), QColor(Qt::green));
    // The drawn picture now starts at the crop's lower left corner (20, 20), so the shot holds
    // columns 0 to 159 and rows 160 to 319. Shot pixel (5, 153) is picture pixel (5, 313), inside
    // the 4 x 4 mark; column 10 lies just right of it.
    EXPECT_EQ(shot.pixelColor(5, 153), QColor(Qt::magenta));
    EXPECT_EQ(shot.pixelColor(10, 153), QColor(Qt::green));

    // A null picture is accepted and empties the editor, the same state the chooser's editor is in
    // after add().
    e.view.setImage(QImage());
    EXPECT_TRUE(e.view.image().isNull());
}

TEST_F(AvatarChooserTest, APictureFileThatIsNotASmallEnoughPictureGivesNothing) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.png"), huge = dir.filePath("huge.png"), corrupt = dir.filePath("bad.png");
    ASSERT_TRUE(filled(120, 80).save(good));
    // Only the width is over the limit, by one pixel, so one side that is too long is enough for a
    // refusal.
    ASSERT_TRUE(filled(QxMemuWindowController::kMaxPictureSide + 1, 2).save(huge));
    QFile bad(corrupt);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    QByteArray bytes;
    {
        QFile source(good);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        bytes = source.readAll();
    }
    // The first 40 bytes keep the PNG signature and header chunk whole, 33 bytes together, so the
    // file still looks like a picture until its data is decoded.
    bad.write(bytes.left(40) + QByteArray(200, '\xff'));
    // Closing writes out the buffered bytes before loadPicture opens the same file by name.
    bad.close();

    EXPECT_EQ(QxMemuWindowController::loadPicture(good).size(), QSize(120, 80));
    for (const QString& file : {huge, corrupt, dir.filePath("missing.png")})
        EXPECT_TRUE(QxMemuWindowController::loadPicture(file).isNull()) << file.toStdString();
    EXPECT_EQ(QxMemuWindowController::allowedFileTypes().size(), 10);
    EXPECT_TRUE(QxMemuWindowController::allowedFileTypes().contains("*.jepg"));
}

// --- the chooser -----------------------------------------------------------------------------

class ChooserTest : public AvatarChooserTest, public QxCustomAvatarDelegate {
protected:
    void SetUp() override {
        main = std::make_unique<vb::ui::Window>(QRectF(100, 100, 600, 400));
        main->orderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        chooser = std::make_unique<QxMemuWindowController>(main.get());
        chooser->setDelegate(this);
        show();
    }
    void TearDown() override {
        // The chooser goes first because it was built on a raw pointer to main and its window may
        // still be a child of main's.
        chooser.reset();
        main.reset();
    }
    // Puts the chooser's right edge 15 beyond the main window's, leaving the left part of the main
    // window free for clickInMain(). Tests call it again to reopen a closed chooser.
    void show() {
        chooser->window()->setFrameOrigin({main->frame().right() + 15 - chooser->window()->frame().width(), 260});
        main->addChildWindow(chooser->window());
        chooser->setIsShowed(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser->window()));
    }
    void systemAvatarImage(const QImage& image, const QString& name) override {
        // A name that arrives without a picture is marked, so comparing with the plain name also
        // proves that a picture came along.
        chosen << name + (image.isNull() ? " (none)" : "");
    }
    void customAvatarImage(const QImage& image) override { custom << image; }

    static QPointF screenCentre(vb::ui::View* view) {
        vb::ui::Window* w = static_cast<vb::ui::Window*>(view->window());
        // In these bottom-up coordinates the frame's topLeft() is the window's lower left corner,
        // which is the offset from content view to screen.
        return w->contentView()->convertRect(view->bounds(), view).center() + w->frame().topLeft();
    }
    void clickInMain() {
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, QPoint(40, 300));
        // Lets pending events run before the caller looks at the chooser's state.
        vb::dispatch::processEvents();
    }

    std::unique_ptr<vb::ui::Window> main;
    std::unique_ptr<QxMemuWindowController> chooser;
    // Both lists are filled by the delegate calls above and start empty, as each test gets its own
    // fixture object.
    QStringList chosen;
    QList<QImage> custom;
};

TEST_F(ChooserTest, APressOnABuiltInAvatarChoosesIt) {
    EXPECT_FALSE(chooser->buttonActionLocation(chooser->window()->frame().topLeft() - QPointF(5, 5)));
    EXPECT_TRUE(chooser->buttonActionLocation(screenCentre(chooser->buttonArray()[3])));
    EXPECT_EQ(chosen, QStringList{"avatar3"});

    // Through the click watch, with the real button press.
    QxChoosedButton* seventh = chooser->buttonArray()[7];
    vb::ui::Window* window = chooser->window();
    const QPointF centre = window->contentView()->convertRect(seventh->bounds(), seventh).center();
    // QTest counts y from the top of the window, so the centre is flipped: in a window 200 high, a
    // centre at 30 is clicked at 170.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      QPointF(centre.x(), window->height() - centre.y()).toPoint());
    EXPECT_EQ(chosen.size(), 2);
    // value() gives an empty string when the entry is absent, so a failed size check above does
    // not lead to an out-of-range access.
    EXPECT_EQ(chosen.value(1), "avatar7");
    EXPECT_TRUE(chooser->isShowed()) << "a click inside does not close it";

    chooser->closeWindow();
    // The same point chose an avatar before; once closed, the chooser no longer takes presses
    // inside its frame.
    EXPECT_FALSE(chooser->buttonActionLocation(screenCentre(chooser->buttonArray()[3])));
}

TEST_F(ChooserTest, AClickOutsideClosesItUnlessThePictureFilePanelIsUp) {
    chooser->otherButtonAcion();
    ASSERT_NE(chooser->openPanel(), nullptr);
    EXPECT_TRUE(chooser->openPanel()->isVisible());
    clickInMain();
    EXPECT_TRUE(chooser->isShowed());
    EXPECT_TRUE(chooser->window()->isVisible());

    // Cancelled with no picture: Cancel does nothing, a click outside closes.
    chooser->openPanel()->reject();
    // With no picture loaded, rejecting the panel also takes back the growth that
    // otherButtonAcion() made.
    EXPECT_FALSE(chooser->isExpanded());
    chooser->cancel();
    EXPECT_TRUE(chooser->isShowed());
    clickInMain();
    EXPECT_FALSE(chooser->isShowed());
    EXPECT_FALSE(chooser->window()->isVisible());
    // Closing undoes the whole of show(): the child link and the click watch go too, and the
    // height returns to the collapsed one for the next showing.
    EXPECT_FALSE(main->childWindows().contains(chooser->window()));
    EXPECT_FALSE(chooser->hasEventMonitor());
    EXPECT_EQ(chooser->window()->frame().height(), QxMemuWindowController::kCollapsedSize.height());

    // Shown again, it watches again.
    show();
    EXPECT_TRUE(chooser->hasEventMonitor());
    clickInMain();
    EXPECT_FALSE(chooser->isShowed());
}

TEST_F(ChooserTest, OtherExpandsOnceAndAddHandsOverTheCrop) {
    const QRectF collapsed = chooser->window()->frame();
    chooser->otherButtonAcion();
    const QRectF expanded = chooser->window()->frame();
    EXPECT_EQ(expanded.height(), collapsed.height() + QxMemuWindowController::kCropAreaSize.height());
    // The origin is at the bottom, so top() + height() is the upper edge. The window grows
    // downwards, its origin dropping by the crop area's height.
    EXPECT_EQ(expanded.top() + expanded.height(), collapsed.top() + collapsed.height()) << "the top edge stays";
    EXPECT_EQ(chooser->customAvatarView()->alphaValue(), 1.0);
    EXPECT_FALSE(chooser->addButton()->isEnabled());
    EXPECT_FALSE(chooser->sizeSlider()->isEnabled());

    QTemporaryDir dir;
    const QString file = dir.filePath("me.png");
    ASSERT_TRUE(quadrants().save(file));
    chooser->openPanel()->hide();
    // Hiding the panel and making this call by hand stand for the user accepting the file.
    chooser->openPanelDidEnd(true, file);
    EXPECT_TRUE(chooser->addButton()->isEnabled());
    EXPECT_TRUE(chooser->sizeSlider()->isEnabled());

    chooser->sizeSlider()->setValue(100);
    EXPECT_DOUBLE_EQ(chooser->avatarView()->zoom(), chooser->avatarView()->maxZoom());
    chooser->sizeSlider()->setValue(50);
    // The slider's 0 to 100 spreads evenly over zoom 1 to maxZoom(): with a maximum of 2, 50 gives
    // 1.5.
    EXPECT_NEAR(chooser->avatarView()->zoom(), (chooser->avatarView()->maxZoom() - 1) * 0.5 + 1, 1e-6);

    // "Other" again: no second growth, the slider back at 0.
    chooser->otherButtonAcion();
    EXPECT_EQ(chooser->window()->frame(), expanded);
    EXPECT_EQ(chooser->sizeSlider()->value(), 0);
    EXPECT_EQ(chooser->avatarView()->zoom(), 1.0);
    // Unlike a rejection with no picture, this one keeps the loaded picture, so add() below still
    // has a crop to deliver.
    chooser->openPanel()->reject();

    chooser->add();
    ASSERT_EQ(custom.size(), 1);
    // The crop has the size of the crop rectangle, whatever the size of the chosen picture.
    EXPECT_EQ(custom[0].size(), chooser->avatarView()->avatarRect().size().toSize());
    EXPECT_FALSE(chooser->isShowed());
    EXPECT_EQ(chooser->window()->frame().height(), collapsed.height());
    EXPECT_TRUE(chooser->avatarView()->image().isNull());
    chooser->add();  // nothing left to add
    EXPECT_EQ(custom.size(), 1);
}

}  // namespace
