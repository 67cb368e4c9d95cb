// The image utilities and small views: the size texts, the three-piece button
// image, images by bundle, snapshots, the tiled view, the window-moving image
// view and the entrance animation of the animation button.
#include "QxBaseImageUtil/QxAnimationButton.h"
#include "QxBaseImageUtil/QxBaseImageUtil.h"
#include "QxBaseImageUtil/QxCanMoveImageView.h"
#include "QxBaseImageUtil/QxFillImageView.h"
#include "QxBaseImageUtil/QxSizeTextField.h"
#include "QxBaseImageUtil/ViewSnapshot.h"

#include "platform/dispatch/clock.h"
#include "platform/ui/window.h"
#include "tests/QxUICommon/QxController/control_images.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <numbers>

namespace {

using namespace controls_test;

// Makes sure the GUI application exists before each test, since widgets and text drawing in Qt
// depend on it.
class ImageUtilTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
};

TEST_F(ImageUtilTest, FileSizeTextsStepAtAThousandDividingBy1024) {
    // The unit goes up while the value is at least 1000, but each step divides by 1024. So 1000
    // bytes become 0.98 KB, and 1024000 bytes become 1000 KB and then 0.98 MB, both shown as 1.0.
    // The largest 64-bit number checks the end of the range: 2^64 / 2^30 = 17179869184.
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 Byte"},
        {999, "999 Byte"},
        {1000, "1.0 KB"},  // 0.98 KB rounded to one decimal
        {1536, "1.5 KB"},
        {1023999, "1000.0 KB"},  // 999.999 KB is still below 1000
        {1024000, "1.0 MB"},     // 1000 KB
        {1048576, "1.0 MB"},
        {5 * 1048576 + 524288, "5.5 MB"},
        {1048576000, "1.0 GB"},  // 1000 MB
        {1073741824, "1.0 GB"},
        {1099511627776ULL, "1024.0 GB"},  // no unit above GB
        {~quint64(0), "17179869184.0 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(QxSizeTextField::stringFromFileSize(bytes), QString::fromLatin1(text)) << bytes;
}

TEST_F(ImageUtilTest, SizeFieldKeepsTheNumberAndShowsItsText) {
    QxSizeTextField field(QRectF(0, 0, 90, 17));
    field.setSize(QVariant::fromValue<quint64>(1536));
    EXPECT_EQ(field.size().toULongLong(), 1536u);
    EXPECT_EQ(field.stringValue(), QStringLiteral("1.5 KB"));
    // An invalid value stays invalid when read back, though the text shown is that of zero bytes.
    field.setSize(QVariant());
    EXPECT_FALSE(field.size().isValid());
    EXPECT_EQ(field.stringValue(), QStringLiteral("0 Byte"));
}

TEST_F(ImageUtilTest, ButtonImageWithoutAreaIsNull) {
    // Either side being zero is enough for a null image, and both overloads, plain and attributed
    // title, keep to this.
    for (QSizeF size : {QSizeF(0, 0), QSizeF(0, 30), QSizeF(96, 0)}) {
        EXPECT_TRUE(QxBaseImageUtil::baseButtonImage(2, size, QStringLiteral("Clean"), 1).isNull());
        EXPECT_TRUE(QxBaseImageUtil::baseButtonImage(2, size, vb::ui::AttributedString(QStringLiteral("x"))).isNull());
    }
}

TEST_F(ImageUtilTest, ButtonImageStretchesThePiecesAndCentresAWhiteTitle) {
    for (int type : {1, 2, 3}) {
        const QImage left = QxBaseImageUtil::imageForBundle(QxBaseImageUtil::libraryBundle(),
                                                            QStringLiteral("buttonType%1_l").arg(type), 1);
        const QImage centre = QxBaseImageUtil::imageForBundle(QxBaseImageUtil::libraryBundle(),
                                                              QStringLiteral("buttonType%1_c").arg(type), 1);
        ASSERT_FALSE(left.isNull()) << type;
        ASSERT_FALSE(centre.isNull()) << type;
        EXPECT_FALSE(QxBaseImageUtil::imageForBundle(QxBaseImageUtil::libraryBundle(),
                                                     QStringLiteral("buttonType%1_r").arg(type), 1)
                         .isNull())
            << type;
        // The pieces are as high as the button made below, so rows match one to one and pixels can
        // be compared directly.
        EXPECT_EQ(left.height(), 30);

        // An empty title gives the bare face, which serves as the base for finding the title's
        // pixels further down.
        const QImage plain = QxBaseImageUtil::baseButtonImage(type, {96, 30}, QString(), 1);
        ASSERT_EQ(plain.size(), QSize(96, 30));
        EXPECT_EQ(plain.pixelColor(3, 15), left.pixelColor(3, 15)) << "the left cap at its own size";
        // Column 48 is the middle of the 96-point button. The tolerance of 2 allows for rounding
        // when the centre piece is stretched.
        EXPECT_TRUE(near(plain.pixelColor(48, 20), centre.pixelColor(2, 20), 2)) << "the middle stretched";
        EXPECT_EQ(plain.pixelColor(0, 0).alpha(), 0) << "the rounded corner stays clear";

        const QImage titled = QxBaseImageUtil::baseButtonImage(type, {96, 30}, QStringLiteral("Clean"), 1);
        // The title's pixels: those the title changed, each lighter than the face under it.
        int white = 0, darker = 0, top = 30, bottom = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 96; ++x) {
                const QColor c = titled.pixelColor(x, y), under = plain.pixelColor(x, y);
                // Unchanged pixels belong to the face. Skipping them keeps top and bottom to the
                // rows that the title touches; they start at 30 and 0, so the first changed pixel
                // sets both.
                if (c == under) continue;
                if (qGray(c.rgb()) < qGray(under.rgb())) ++darker;
                if (c.red() > 235 && c.green() > 235 && c.blue() > 235) ++white;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        EXPECT_GT(white, 10) << "the title is white";
        EXPECT_EQ(darker, 0);
        // The middle of the touched rows is compared, for example rows 10 to 20 give 15. The 3
        // rows of play are for letter shapes that do not fill the line evenly.
        EXPECT_NEAR((top + bottom) / 2.0, 15, 3) << "and centred vertically";
    }
    // Twice the scale: twice the pixels, the same points.
    const QImage sharp = QxBaseImageUtil::baseButtonImage(2, {96, 30}, QStringLiteral("Clean"), 2);
    EXPECT_EQ(sharp.size(), QSize(192, 60));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST_F(ImageUtilTest, ImagesByBundleFromResourcesAndFromDisk) {
    EXPECT_TRUE(QxBaseImageUtil::imageForBundle(QxBaseImageUtil::libraryBundle(), QStringLiteral("nope"), 1).isNull());

    vb::test::FixtureRoot root;
    const QString app = root.appBundle(QStringLiteral("/Applications/Painter.app"));
    // The file is saved through the real path that the fixture returns, while the bundle below is
    // looked up by its Mac path. The fixture root must therefore stay alive for the whole test.
    ASSERT_TRUE(solid({4, 3}, Qt::blue).save(app + QStringLiteral("/Contents/Resources/logo.png")));
    const vb::Bundle bundle = vb::Bundle::fromMacPath(QStringLiteral("/Applications/Painter.app"));
    // The name works with and without its extension.
    for (const QString& name : {QStringLiteral("logo"), QStringLiteral("logo.png")}) {
        const QImage image = QxBaseImageUtil::imageForBundle(bundle, name, 1);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), QSize(4, 3));
    }
    EXPECT_TRUE(QxBaseImageUtil::imageForBundle(vb::Bundle(), QStringLiteral("logo"), 1).isNull());
}

class Painted : public vb::ui::View {
public:
    using View::View;

protected:
    // Fills the 10 by 10 corner at the view's bottom-left origin. qtRect turns that rectangle into
    // the painter's top-down coordinates.
    void drawRect(QPainter& p, const QRectF&) override { p.fillRect(qtRect({0, 0, 10, 10}), Qt::red); }
};

TEST_F(ImageUtilTest, SnapshotOfAHiddenUnplacedViewHasItsBoundsSize) {
    Painted view(QRectF(0, 0, 40, 30), nullptr);
    view.hide();
    // The child takes the corner opposite the red square, x 30 to 40 and y 20 to 30, so a snapshot
    // that was upside down would fail at both points read below.
    vb::ui::View child(QRectF(30, 20, 10, 10), &view);
    child.setBackgroundColor(Qt::blue);
    const QImage shot = snapshot(&view, 1);
    ASSERT_EQ(shot.size(), QSize(40, 30));
    EXPECT_TRUE(near(at(shot, 5, 5), QColor(Qt::red)));
    EXPECT_TRUE(near(at(shot, 35, 25), QColor(Qt::blue))) << "with its subviews";
    // This point lies outside both coloured squares, so the ground there has to stay transparent.
    EXPECT_TRUE(clear(at(shot, 20, 15)));

    const QImage sharp = snapshot(&view, 2);
    EXPECT_EQ(sharp.size(), QSize(80, 60));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_TRUE(snapshot(nullptr).isNull());
}

TEST_F(ImageUtilTest, FillImageViewTilesFromTheBottomLeft) {
    // The height of 15 is not a multiple of the 4-pixel tile, and this tells the two anchors
    // apart. From the bottom the red pixels fall on rows 0, 4, 8 and 12; tiling from the top would
    // put them on 3, 7 and 11.
    QxFillImageView view(QRectF(0, 0, 20, 15));
    QImage tile = solid({4, 4}, Qt::green);
    tile.setPixelColor(0, 3, Qt::red);  // the tile's bottom-left pixel
    view.setBackImage(tile);
    const QImage drawn = render(&view);
    for (int x : {0, 4, 16})
        for (int y : {0, 4, 12}) EXPECT_TRUE(near(at(drawn, x, y), QColor(Qt::red))) << x << "," << y;
    EXPECT_TRUE(near(at(drawn, 1, 0), QColor(Qt::green)));
    EXPECT_TRUE(near(at(drawn, 19, 14), QColor(Qt::green)));
}

TEST_F(ImageUtilTest, DragOnTheImageViewMovesItsWindow) {
    vb::ui::Window window(QRectF(200, 200, 160, 100), vb::ui::BorderlessWindowMask);
    auto* image = new QxCanMoveImageView(QRectF(10, 10, 60, 40), window.contentView());
    EXPECT_TRUE(image->mouseDownCanMoveWindow());
    window.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPointF origin = window.frame().topLeft();
    // The press is at (30, 30) in the window, inside the image view's frame. The handlers are
    // called directly, first the press and then the drag, and the window has to move by the
    // difference of the two points.
    vb::ui::Event down(vb::ui::LeftMouseDown, &window, QPointF(30, 30), 1);
    image->mouseDown(down);
    vb::ui::Event drag(vb::ui::LeftMouseDragged, &window, QPointF(30 + 25, 30 - 15), 1);
    image->mouseDragged(drag);
    EXPECT_EQ(window.frame().topLeft(), origin + QPointF(25, -15));
}

class AnimationButtonTest : public ImageUtilTest {
protected:
    void SetUp() override {
        // The base comes first because the window below needs the GUI application.
        ImageUtilTest::SetUp();
        window = std::make_unique<vb::ui::Window>(QRectF(200, 200, 160, 100), vb::ui::BorderlessWindowMask);
        // The button is a child of the content view and goes with the window, so the plain pointer
        // is valid only while the window exists.
        button = new QxAnimationButton(QRectF(40, 20, 80, 30), window->contentView());
        button->setImage(solid({80, 30}, Qt::blue));
    }
    void advance(double seconds) {
        clock->advanceSeconds(seconds);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    // The order of these members matters. The clock is made first because this one is built from
    // it, and the window comes later, so it is destroyed before the manual clock is released.
    vb::ScopedClock useClock{clock};
    std::unique_ptr<vb::ui::Window> window;
    QxAnimationButton* button = nullptr;
};

TEST_F(AnimationButtonTest, DropsInOnceWhenShownAndAgainWhenUnhidden) {
    EXPECT_FALSE(button->isAnimating());
    window->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(button->isAnimating()) << "moved to a window";
    EXPECT_NE(button->graphicsEffect(), nullptr);
    advance(0.2);
    // 0.2 seconds of a half-second animation are 0.4 of the way.
    EXPECT_NEAR(button->animationProgress(), 0.4, 0.03);

    // Shown again while running: the same animation goes on.
    button->showAnimation();
    button->setHidden(true);
    button->setHidden(false);
    // Neither the direct call nor hiding and showing again has restarted the run, which would have
    // put the progress back to 0.
    EXPECT_NEAR(button->animationProgress(), 0.4, 0.03);

    // Together with the 0.2 seconds before, this makes 0.51 and passes the end at 0.5.
    advance(0.31);
    EXPECT_FALSE(button->isAnimating());
    EXPECT_EQ(button->graphicsEffect(), nullptr) << "drawn plainly again";
    EXPECT_EQ(button->frame(), QRectF(40, 20, 80, 30)) << "the frame never moved";

    // Once the run has ended, the same hiding and showing does start a new one.
    button->setHidden(true);
    button->setHidden(false);
    EXPECT_TRUE(button->isAnimating());
    advance(0.5);
    EXPECT_FALSE(button->isAnimating());

    // Moved to another superview.
    auto* holder = new vb::ui::View(QRectF(0, 0, 160, 100), window->contentView());
    // A child widget added to a parent that is already visible stays hidden until it is shown, and
    // the button could not be seen inside a hidden holder.
    holder->show();
    button->setParent(holder);
    EXPECT_TRUE(button->isAnimating());
}

TEST_F(AnimationButtonTest, PictureStartsOneHeightAboveEdgeOnAndEndsInPlace) {
    // Progress 0 is one full height up and turned by a quarter, so the picture is edge-on.
    // Progress 1 is no offset and no turn.
    EXPECT_DOUBLE_EQ(QxAnimationButton::dropAt(0, 30), 30);
    EXPECT_DOUBLE_EQ(QxAnimationButton::dropAt(1, 30), 0);
    EXPECT_FLOAT_EQ(float(QxAnimationButton::rotationAt(0)), -float(std::numbers::pi / 2));
    EXPECT_DOUBLE_EQ(QxAnimationButton::rotationAt(1), 0);

    window->orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    advance(0.25);  // halfway: 15 points up, turned by 45 degrees (height x 0.71)
    QImage shot = render(window->contentView());
    // The button's frame spans y 20..50; its picture now spans about 45.6..66.4.
    EXPECT_TRUE(near(at(shot, 80, 60), QColor(Qt::blue))) << "drawn above its own frame";
    EXPECT_TRUE(clear(at(shot, 80, 30))) << "and no longer at the frame's lower part";
    // 0.25 + 0.3 = 0.55 seconds is past the end, so the two points must have changed places: blue
    // within the frame and clear above it.
    advance(0.3);
    shot = render(window->contentView());
    EXPECT_TRUE(near(at(shot, 80, 30), QColor(Qt::blue)));
    EXPECT_TRUE(clear(at(shot, 80, 60)));
}

}  // namespace
