// The software centre's list cells, list views, category tile and store
// address: geometry, texts, clicks and pictures.

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <array>
#include <cmath>
#include <limits>

#include "VelbrinTarvonZd/QxSoftware/View/QxContainerView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxListOutlineView.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxStoreLink.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxUpdateCells.h"
#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"
#include "platform/ui/screenshot.h"
#include "tests/QxUICommon/QxCell/cell_test_support.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

using cells_test::drawCell;
using cells_test::inkIn;
using cells_test::ScriptHost;
using cells_test::solid;

// The tests run under this bundle identifier. It is set before each fixture test and handed to the
// string lookup for the "Software-1-8" price picture, so both places must keep using the same
// value.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// Tests that build cells or widgets derive from this fixture, because Qt needs an application
// object before a widget exists. The store address test works on strings alone and uses a plain
// TEST instead.
class SoftwareCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // The identifier is process-wide state, so TearDown sets it back to empty. Otherwise tests
        // that run later in the same binary would inherit it.
        vb::setMainBundleIdentifier(kApp);
    }
    void TearDown() override { vb::setMainBundleIdentifier({}); }
};

QRectF r(qreal x, qreal y, qreal w, qreal h) { return QRectF(x, y, w, h); }

// A host that stands for a list: the cells find the list's selection through it.
class ListHost : public ScriptHost {
public:
    // The list is borrowed, not owned. It must outlive the host, so each test declares its list
    // first.
    explicit ListHost(QAbstractItemView* list) : list_(list) {}
    // The viewport is returned rather than the list itself, since a Qt item view shows its rows
    // and takes its mouse events there.
    QWidget* hostWidget() const override { return list_->viewport(); }

private:
    QAbstractItemView* list_;
};

// --- name cell -------------------------------------------------------------------------------------

TEST_F(SoftwareCellsTest, NameCellPlacesIconTitleMarkerAndDetails) {
    // The bounds start at (10, 20) and not at zero, so a rectangle that forgets the frame's origin
    // fails. For the 16 icon the image sits at x 10 + 6 and y 20 + (44 - 16) / 2 = 34. The title
    // starts 10 after the image, at 42, is 300 - 16 - 20 = 264 wide and takes half the height. The
    // 48 icon is taller than the cell and so starts above it, at 18.
    const QRectF bounds(10, 20, 300, 44);
    const struct {
        int icon;
        QRectF image, title;
    } rows[] = {
        {16, r(16, 34, 16, 16), r(42, 24, 264, 22)},
        {32, r(16, 26, 32, 32), r(58, 24, 248, 22)},
        {48, r(16, 18, 48, 48), r(74, 24, 232, 22)},
    };
    for (const auto& row : rows) {
        QxDisplayImageTextCell cell;
        cell.setIcon(solid(QSize(row.icon, row.icon), Qt::red));
        EXPECT_EQ(cell.imageRectForBounds(bounds), row.image) << row.icon;
        EXPECT_EQ(cell.titleRectForBounds(bounds), row.title) << row.icon;
    }
    QxDisplayImageTextCell none;
    EXPECT_EQ(none.imageRectForBounds(bounds), QRectF());
    // Without an icon the title starts 10 from the empty image rectangle's origin.
    EXPECT_EQ(none.titleRectForBounds(bounds), r(10, 24, 280, 22));

    // The marker follows the title's text, but never past 0.8 x 500 + 5.
    const QRectF wide(0, 0, 500, 44);
    // In the wide frame the title starts at 6 + 32 + 10 = 48. With no title text the marker stands
    // 5 after that point, at 53.
    QxDisplayImageTextCell cell;
    cell.setIcon(solid(QSize(32, 32), Qt::red));
    cell.setInactiveFlag(true);
    cell.setInactiveImage(solid(QSize(40, 14), Qt::blue));
    EXPECT_EQ(cell.inactiveImageRect(wide).x(), cell.titleRectForBounds(wide).x() + 5) << "no title text";
    cell.setTitleValue(QStringLiteral("Editor"));
    // realTitleRectForBounds measures the text as shown, while titleRectForBounds spans the whole
    // title line. The marker hangs on the measured one, so it moves with the length of the name.
    const QRectF title = cell.realTitleRectForBounds(wide);
    EXPECT_EQ(cell.inactiveImageRect(wide), r(title.right() + 5, title.y() + 5, 40, 14));
    // 600 wide letters overflow the title line, so the limit decides: 0.8 x 500 + 5 = 405 past the
    // title's start, which is x 453. The marker thus stays inside the 500 wide frame.
    cell.setTitleValue(QString(600, u'W'));
    const QRectF marker = cell.inactiveImageRect(wide);
    EXPECT_DOUBLE_EQ(marker.x(), cell.titleRectForBounds(wide).x() + 405);
    // The inactive flag is still set here. Without a picture the marker has no rectangle, whatever
    // the flag says.
    cell.setInactiveImage(QImage());
    EXPECT_EQ(cell.inactiveImageRect(wide), QRectF());

    // Two details: the first takes the left half, the second starts 10 past it.
    QxDisplayImageTextCell two;
    two.setIcon(solid(QSize(32, 32), Qt::red));
    two.setDataValue(QStringLiteral("/Applications/Editor.app"));
    // For these bounds the title is (58, 24, 248, 22). The detail starts at y 20 + 22 = 42 and
    // keeps the full cell height of 44, so its rectangle reaches below the cell's own bottom edge
    // at 64.
    const QRectF t = two.titleRectForBounds(bounds);
    EXPECT_EQ(two.dataRectForBounds(bounds), r(t.x(), bounds.y() + t.height(), t.width(), bounds.height()));
    // A second detail halves the first one to 124 wide and starts at 58 + 124 + 10 = 192. Setting
    // the text is enough to switch to this layout; there is no separate flag for it.
    two.setDataValue1(QStringLiteral("12 MB"));
    EXPECT_DOUBLE_EQ(two.dataRectForBounds(bounds).width(), t.width() / 2);
    EXPECT_DOUBLE_EQ(two.dataRect1ForBounds(bounds).x(), t.x() + t.width() / 2 + 10);
    two.setInactiveFlag(true);  // inactive: the second detail goes beside the marker instead
    EXPECT_TRUE(two.dataRect1ForBounds(bounds).isNull());
    EXPECT_DOUBLE_EQ(two.dataRectForBounds(bounds).width(), t.width());
}

TEST_F(SoftwareCellsTest, NameCellDrawsNothingWithoutIconAndCutsLongTitlesInTheMiddle) {
    QxDisplayImageTextCell cell;
    cell.setTitleValue(QStringLiteral("Editor"));
    cell.setDataValue(QStringLiteral("/Applications/Editor.app"));
    // The title and the detail are both set, yet no pixel may be drawn: the icon decides whether
    // the cell draws at all. A row whose icon has not been set therefore looks blank.
    EXPECT_EQ(inkIn(drawCell(cell, QSize(300, 44)), QRect(0, 0, 300, 44)), 0);

    cell.setIcon(solid(QSize(32, 32), Qt::red));
    cell.setTitleValue(QString());
    cell.setDataValue(QString());
    // In a frame at zero the 32 icon covers x 6 to 38 and the texts would start at 48, so the area
    // from 50 on holds ink only if a null text were drawn after all.
    const QImage iconOnly = drawCell(cell, QSize(300, 44));
    EXPECT_EQ(inkIn(iconOnly, QRect(50, 0, 250, 44)), 0) << "a missing text draws nothing";

    // The two ends differ from the filling, so the check can tell that the first and the last
    // letter both survive and that the ellipsis (U+2026) replaced something between them. Cutting
    // at the end would lose the Z.
    const QString long600 = QStringLiteral("A") + QString(598, u'x') + QStringLiteral("Z");
    const QFont font = cell.smallFont();
    const QString shown = vb::ui::middleElided(long600, font, 200);
    EXPECT_TRUE(shown.startsWith(u'A') && shown.endsWith(u'Z') && shown.contains(QChar(0x2026))) << shown.toStdString();
}

// A property that copy() fails to carry over is noticed here only if it changes the picture. That
// is why each cell gets values that show when drawn, and why a new drawn property should be given
// a value here too.
TEST_F(SoftwareCellsTest, CopiedCellsDrawExactlyAsTheirOriginals) {
    QxDisplayImageTextCell name;
    name.setIcon(solid(QSize(32, 32), Qt::darkGreen));
    name.setTitleValue(QStringLiteral("Editor    2.1"));
    name.setDataValue(QStringLiteral("/Applications/Editor.app"));
    name.setDataValueColor(QColor(119, 119, 119));
    name.setInactiveFlag(true);
    name.setInactiveImage(qxsoftware::bundleImage(QStringLiteral("unused")));
    name.setDataValue1(QStringLiteral("Not used for 120 days"));
    QxUpdateStateCell state;
    // State 2 is the one that shows both the download progress and the speed, so the two values
    // set below take part in the comparison.
    state.setState(2);
    state.setDownloadProgressValue(0.4);
    state.setDownloadSpeedValue(300000);
    QxScoreTextCell score;
    score.setTitleValue(QStringLiteral("4.5"));
    score.setFillWidthPercent(0.9);
    // The copy is made through the base class, as code that knows only Cell would do it. Each
    // derived class has to bring its own fields along; a copy of the base part alone would draw
    // something else.
    for (vb::cells::Cell* original : std::initializer_list<vb::cells::Cell*>{&name, &state, &score}) {
        const auto copy = original->copy();
        EXPECT_EQ(drawCell(*copy, QSize(320, 44)), drawCell(*original, QSize(320, 44)));
    }
}

// --- score cell ------------------------------------------------------------------------------------

TEST_F(SoftwareCellsTest, ScoreCellBarPriceAndSingleValue) {
    QxScoreTextCell cell;
    // The bar's width comes from its picture. Were that picture not found, the geometry below
    // would be checked against zero, so the test stops here instead.
    ASSERT_GT(cell.imageWidth(), 0);
    const qreal iw = cell.imageWidth();
    const QRectF frame(10, 20, 120, 44);
    // The bar is centred across the frame, and its top lies 18 above the frame's middle: 20 + 44 /
    // 2 - 18 = 24. The title goes in the lower half.
    const QRectF bar = cell.scoreBarRect(frame);
    EXPECT_DOUBLE_EQ(bar.x(), 10 + (120 - iw) / 2);
    EXPECT_DOUBLE_EQ(bar.y(), 20 + 22 - 18);

    // Narrower than the bar: the title only.
    cell.setTitleValue(QStringLiteral("4.5"));
    cell.setFillWidthPercent(1);
    // The whole part of the width less one is surely below the bar's own width, also when that
    // width has a fraction. The bar is then left out as a whole and not squeezed or clipped.
    const int narrow = int(iw) - 1;
    EXPECT_TRUE(cell.scoreBarRect(QRectF(0, 0, narrow, 44)).isEmpty());
    const QImage drawn = drawCell(cell, QSize(narrow, 44));
    // The upper 20 rows would hold the bar and must stay empty, while the lower half still has to
    // show the title. The second check keeps a cell that draws nothing at all from passing.
    EXPECT_EQ(inkIn(drawn, QRect(0, 0, narrow, 20)), 0);
    EXPECT_GT(inkIn(drawn, QRect(0, 22, narrow, 22)), 0);

    // The fill is drawn within 0 and 1: a share of 7 draws as 1, -3 and NaN as 0.
    QxScoreTextCell fill;
    // With an empty title no text can add pixels to the count taken over the bar's rectangle.
    fill.setTitleValue(QString());
    // Draws the cell with the given share and counts the orange pixels in the bar's rectangle,
    // orange meaning red above 200 and blue below 100. The count stands for the filled width, so
    // two equal counts mean two equally long fills.
    const auto barInk = [&](double share) {
        fill.setFillWidthPercent(share);
        QImage image = drawCell(fill, QSize(120, 44));
        // The centred bar may start at a fraction of a point. toAlignedRect widens it to whole
        // pixels, and since QRect's right() and bottom() belong to the rectangle, both loops run
        // up to and including them.
        const QRect region = fill.scoreBarRect(QRectF(0, 0, 120, 44)).toAlignedRect();
        int orange = 0;
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x)
                if (qRed(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) < 100) ++orange;
        return orange;
    };
    const int full = barInk(1);
    // A full bar has to show some orange, or the comparisons with it and with zero would also hold
    // for a bar that is not drawn.
    EXPECT_GT(full, 0);
    EXPECT_EQ(barInk(7), full);
    EXPECT_EQ(barInk(0), 0);
    EXPECT_EQ(barInk(-3), 0);
    // NaN fails each ordered comparison, so a plain clamp between 0 and 1 can hand it through
    // unchanged. It needs its own treatment to end up as an empty bar.
    EXPECT_EQ(barInk(std::numeric_limits<double>::quiet_NaN()), 0);

    // A price with its old price struck through: the line spans the old price.
    QxScoreTextCell price;
    // With the image off, the cell shows texts in place of the bar: the price in the left half and
    // the old price from the middle on.
    price.setIsDrawImage(false);
    price.setTitleValue(QStringLiteral("$0.99"));
    price.setDataValue(QStringLiteral("$4.99"));
    price.setIsDrawTitleStrikethrough(true);
    // The line starts at the frame's middle, 10 + 120 / 2 = 70, which is where the old price
    // begins. Its end depends on the font, so the test asks only for more than 10 points of length
    // and for a level line.
    const QLineF line = price.strikeLine(frame);
    EXPECT_DOUBLE_EQ(line.x1(), 10 + 60);
    EXPECT_GT(line.x2(), line.x1() + 10);
    EXPECT_DOUBLE_EQ(line.y1(), line.y2());
}

// --- state cells -----------------------------------------------------------------------------------

TEST_F(SoftwareCellsTest, UpdateStateCellButtonRectangles) {
    QxUpdateStateCell cell;
    const QRectF f(20, 10, 300, 44);
    // Button sizes are read from the pictures themselves, so replacing a picture by one of another
    // size moves the expected rectangles along with the cell's.
    const QSizeF stop = vb::ui::imagePointSize(qxsoftware::bundleImage(QStringLiteral("ProgressStop")));
    const QSizeF close = vb::ui::imagePointSize(qxsoftware::bundleImage(QStringLiteral("ProgressClose")));
    const QSizeF face(85, 24);
    // The 300 wide frame splits into 70 % for the bar (210) and 15 % (45) each for the stop and
    // close columns. Stop and continue share one place and size, centred in their column and
    // shifted by 5; close is centred without a shift. The 24 high buttons sit at y 10 + (44 - 24)
    // / 2 = 20, and the 125 wide one at x 20 + 87.5.
    const struct {
        int state;
        QRectF (QxUpdateStateCell::*button)(const QRectF&, int) const;
        QRectF expected;
    } rows[] = {
        {1, &QxUpdateStateCell::upgradeButtonWithFrame, r(25, 20, 85, 24)},
        {1, &QxUpdateStateCell::ignoreButtonWithFrame, r(25 + 85 + 10, 20, 85, 24)},
        {2, &QxUpdateStateCell::stopButtonWithFrame,
         r(20 + 210 + (45 - stop.width()) / 2 + 5, 10 + (44 - stop.height()) / 2, stop.width(), stop.height())},
        {2, &QxUpdateStateCell::closeButtonWithFrame,
         r(20 + 255 + (45 - close.width()) / 2, 10 + (44 - close.height()) / 2, close.width(), close.height())},
        {3, &QxUpdateStateCell::continueButtonWithFrame,
         r(20 + 210 + (45 - stop.width()) / 2 + 5, 10 + (44 - stop.height()) / 2, stop.width(), stop.height())},
        {4, &QxUpdateStateCell::noIgnoreButtonWithFrame, r(20 + (300 - 125) / 2.0, 20, 125, 24)},
    };
    for (const auto& row : rows) {
        // The state is given twice, once to the cell and once as an argument. The second check
        // below leaves the cell's state alone and changes only the argument, which is enough to
        // lose the rectangle.
        cell.setState(row.state);
        EXPECT_EQ((cell.*row.button)(f, row.state), row.expected) << row.state;
        // Another state gives no rectangle.
        EXPECT_TRUE((cell.*row.button)(f, row.state == 4 ? 1 : 4).isEmpty()) << row.state;
    }
    (void)face;
    // The store image in place of the upgrade image.
    cell.setState(1);
    // The two pictures must differ to begin with, or the comparison of the drawn buttons below
    // would say nothing about the flag.
    EXPECT_NE(cell.upgradeButtonImage(), cell.appstoreButtonImage());
    // Only the button's own part of the drawing is compared, so the difference has to come from
    // the upgrade button and not from something elsewhere in the cell.
    const QRect upgrade = cell.upgradeButtonWithFrame(QRectF(0, 0, 300, 44), 1).toAlignedRect();
    const QImage plain = drawCell(cell, QSize(300, 44)).copy(upgrade);
    cell.setAppstoreFlag(true);
    const QImage store = drawCell(cell, QSize(300, 44)).copy(upgrade);
    EXPECT_NE(plain, store);

    // The bar's middle piece.
    const QSizeF left = vb::ui::imagePointSize(qxsoftware::bundleImage(QStringLiteral("ProgressLeft_bg")));
    const QSizeF right = vb::ui::imagePointSize(qxsoftware::bundleImage(QStringLiteral("ProgressRight_bg")));
    // The middle piece fills what the two end pieces leave of the bar's 70 %, here 210 less both
    // widths, times the share. A share of 1.5 counts as 1 and -0.2 as 0, so the piece never runs
    // past the right end and never gets a negative width.
    EXPECT_DOUBLE_EQ(cell.progressMidWidth(300, 0.5), (210 - left.width() - right.width()) * 0.5);
    EXPECT_DOUBLE_EQ(cell.progressMidWidth(300, 1.5), 210 - left.width() - right.width());
    EXPECT_DOUBLE_EQ(cell.progressMidWidth(300, -0.2), 0);
}

TEST_F(SoftwareCellsTest, DownloadOperateCellRectangles) {
    QxDownloadOperateCell cell;
    const QSizeF open = vb::ui::imagePointSize(cell.openFilePathButtonImage());
    const QSizeF del = vb::ui::imagePointSize(cell.deleteFileButtonImage());
    // An empty picture would give empty rectangles further down, so the test stops if the pictures
    // did not load.
    ASSERT_FALSE(open.isEmpty());
    // Both buttons are placed from the frame's middle at 10 + 50 = 60: the first ends 5 before it,
    // at 55, and delete starts 5 after it, at 65. This leaves a gap of 10 between them whatever
    // the pictures' sizes.
    const QRectF f(10, 20, 100, 40);
    EXPECT_EQ(cell.openFilePathButtonWithFrame(f),
              r(10 + 50 - open.width() - 5, 20 + (40 - open.height()) / 2, open.width(), open.height()));
    EXPECT_EQ(cell.deleteFileButtonWithFrame(f), r(65, 20 + (40 - del.height()) / 2, del.width(), del.height()));
    EXPECT_TRUE(cell.openFilePathButtonWithFrame(QRectF()).isEmpty());
    // Taking one picture away removes only that button. Delete keeps its rectangle, since its
    // place depends on the frame's middle and not on its neighbour.
    cell.setOpenFilePathButtonImage(QImage());
    EXPECT_TRUE(cell.openFilePathButtonWithFrame(f).isEmpty());
    EXPECT_FALSE(cell.deleteFileButtonWithFrame(f).isEmpty());
}

TEST_F(SoftwareCellsTest, StateCellTexts) {
    // Values are divided by powers of 1024, but the unit changes above 1000 of the smaller one.
    // 1024000 is exactly 1000 x 1024 and stays at 1000.0KB/s; one byte more gives 1024001 /
    // 1048576 = 0.98, shown as 1.0MB/s. Kilobytes are the smallest unit, so 1023 reads 1.0KB/s.
    // Negative, infinite and NaN speeds give a null string.
    const struct {
        double speed;
        const char* text;  // null: no speed shown
    } speeds[] = {
        {1023, "1.0KB/s"},
        {1024000, "1000.0KB/s"},
        {1024001, "1.0MB/s"},
        {2500000, "2.4MB/s"},
        {1048576000, "1000.0MB/s"},
        {1048576001 + 1000, "1.0GB/s"},
        {-1, nullptr},
        {-5, nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const auto& s : speeds) {
        const QString text = QxUpdateStateCell::speedText(s.speed);
        if (s.text)
            EXPECT_EQ(text, QString::fromLatin1(s.text)) << s.speed;
        else
            EXPECT_TRUE(text.isNull()) << s.speed;
    }
    // The share is held between 0 and 1 before it is written with one decimal, so 1.7 reads 100.0%
    // and NaN reads 0.0%.
    const struct {
        double share;
        const char* text;
    } shares[] = {{0.5, "50.0%"},  {0, "0.0%"},    {1, "100.0%"},
                  {1.7, "100.0%"}, {-0.3, "0.0%"}, {std::numeric_limits<double>::quiet_NaN(), "0.0%"}};
    for (const auto& s : shares) EXPECT_EQ(QxUpdateStateCell::percentText(s.share), QString::fromLatin1(s.text));

    // The speed sits at least 0.35 of the width right of x + 5; state 3 draws none.
    QxUpdateStateCell cell;
    const QRectF f(20, 0, 300, 44);
    // The lower limit is 20 + 5 + 105 = 130. The speed may stand further right, so the test fixes
    // only the minimum; a negative speed has no rectangle at all.
    EXPECT_GE(cell.speedRect(f, 0.5, 2500000).x(), 20 + 5 + 0.35 * 300);
    EXPECT_TRUE(cell.speedRect(f, 0.5, -1).isNull());
    cell.setState(3);
    cell.setStopProgressValue(0.5);
    // The speed is set although state 3 does not show it. A missing speed would leave the area
    // empty for the wrong reason.
    cell.setDownloadSpeedValue(2500000);
    const QImage stopped = drawCell(cell, QSize(300, 44));
    const QRect speedArea = cell.speedRect(QRectF(0, 0, 300, 44), 0.5, 2500000).toAlignedRect();
    EXPECT_EQ(inkIn(stopped, speedArea), 0);
    EXPECT_GT(inkIn(stopped, cell.percentRect(QRectF(0, 0, 300, 44), 0.5).toAlignedRect()), 0);
    cell.setState(2);
    cell.setDownloadProgressValue(0.5);
    // The same area must hold ink in state 2. This shows that the rectangle checked for state 3 is
    // the place where the speed really goes.
    EXPECT_GT(inkIn(drawCell(cell, QSize(300, 44)), speedArea), 0);

    // Tile counts: "%2d".
    QxContainerView tile;
    // The counts are padded to two places with a space, so 3 becomes " 3" and takes as many
    // characters as 12.
    tile.setDiscountCount(3);
    tile.setFreeCount(12);
    EXPECT_EQ(tile.discountCountField()->stringValue(), QStringLiteral(" 3"));
    EXPECT_EQ(tile.freeCountField()->stringValue(), QStringLiteral("12"));
}

// Records the calls of the update state cell; answers only `answers`.
struct StateDelegate : QxUpdateStateCellDelegate {
    // Indexed by the Call value and filled with false, so the delegate answers all six calls until
    // a test silences one. The index is not checked, so a further call in the enum needs a larger
    // array.
    std::array<bool, 6> silent{};  // the calls it does not answer
    QList<Call> calls;
    // The cell asks this before it offers a button. A silenced call is expected to make its button
    // dead, not merely to go unrecorded.
    bool respondsTo(Call call) const override { return !silent[std::size_t(call)]; }
    void upgradeButtonClicked(QxUpdateStateCell*, QPointF) override { calls << Upgrade; }
    void ignoreButtonClicked(QxUpdateStateCell*, QPointF) override { calls << Ignore; }
    void noIgnoreButtonClicked(QxUpdateStateCell*, QPointF) override { calls << NoIgnore; }
    void stopButtonClicked(QxUpdateStateCell*, QPointF) override { calls << Stop; }
    void continueButtonClicked(QxUpdateStateCell*, QPointF) override { calls << Continue; }
    void closeButtonClicked(QxUpdateStateCell*, QPointF) override { calls << Close; }
};

// A press at `down` and a release at `up`, as the list tracks them.
bool click(vb::cells::Cell& cell, ScriptHost& host, const QRectF& frame, QPointF down, QPointF up) {
    // The steps are those of a list: first the hit test decides whether the press lands on
    // something that can be tracked, and only then does tracking begin. A miss returns false
    // before a release is queued, so no event is left over for the next click.
    const vb::ui::Event press(vb::ui::LeftMouseDown, nullptr, down);
    if (!(cell.hitTestForEvent(press, frame, &host) & vb::cells::CellHitTrackableArea)) return false;
    // The release has to be queued before trackMouse is called, because tracking reads its next
    // event from the host and returns only when it has ended.
    host.push(vb::ui::LeftMouseUp, up);
    return cell.trackMouse(press, frame, &host, cell.prefersTrackingUntilMouseUp());
}

TEST_F(SoftwareCellsTest, StateCellButtonsActOnAReleaseOverThePressedButton) {
    using D = QxUpdateStateCellDelegate;
    const QRectF f(0, 0, 300, 44);
    // Close appears in states 2 and 3, and both rows expect the same call, so the button has to
    // work both during a running and a stopped download.
    const struct {
        int state;
        QRectF (QxUpdateStateCell::*button)(const QRectF&, int) const;
        D::Call call;
    } rows[] = {
        {1, &QxUpdateStateCell::upgradeButtonWithFrame, D::Upgrade},
        {1, &QxUpdateStateCell::ignoreButtonWithFrame, D::Ignore},
        {2, &QxUpdateStateCell::stopButtonWithFrame, D::Stop},
        {2, &QxUpdateStateCell::closeButtonWithFrame, D::Close},
        {3, &QxUpdateStateCell::continueButtonWithFrame, D::Continue},
        {3, &QxUpdateStateCell::closeButtonWithFrame, D::Close},
        {4, &QxUpdateStateCell::noIgnoreButtonWithFrame, D::NoIgnore},
    };
    for (const auto& row : rows) {
        ScriptHost host(QSize(300, 44));
        StateDelegate delegate;
        QxUpdateStateCell cell;
        cell.setState(row.state);
        cell.setDelegate(&delegate);
        // The point comes from the cell's own rectangle, so the table needs no coordinates and the
        // clicks follow a change of the layout.
        const QPointF at = (cell.*row.button)(f, row.state).center();
        EXPECT_TRUE(click(cell, host, f, at, at)) << row.state << " " << row.call;
        EXPECT_EQ(delegate.calls, QList<D::Call>{row.call}) << row.state;

        // A hover or any other hit test sends nothing.
        delegate.calls.clear();
        cell.hitTestForEvent(vb::ui::Event(vb::ui::MouseMoved, nullptr, at), f, &host);
        // Here a press seen by the hit test alone has no effect; the delegate is called from
        // tracking. A list may therefore hit-test these cells as often as it likes.
        cell.hitTestForEvent(vb::ui::Event(vb::ui::LeftMouseDown, nullptr, at), f, &host);
        EXPECT_TRUE(delegate.calls.isEmpty());
        // Released away from the button: nothing.
        EXPECT_FALSE(click(cell, host, f, at, QPointF(at.x(), 300)));
        // The release was at y 300, far below the 44 high frame, so the press is given up and the
        // click also returns false.
        EXPECT_TRUE(delegate.calls.isEmpty()) << row.state;
        // A delegate that does not answer the call, or none: inert.
        delegate.silent[std::size_t(row.call)] = true;
        // The result matters as well as the record: the click has to report that nothing was done,
        // both for a silenced call and, below, for no delegate at all.
        EXPECT_FALSE(click(cell, host, f, at, at));
        cell.setDelegate(nullptr);
        EXPECT_FALSE(click(cell, host, f, at, at));
        EXPECT_TRUE(delegate.calls.isEmpty());
    }
    // State 0 and unknown states answer no click anywhere.
    for (const int state : {0, 7}) {
        ScriptHost host(QSize(300, 44));
        StateDelegate delegate;
        QxUpdateStateCell cell;
        cell.setState(state);
        cell.setDelegate(&delegate);
        // The sweep runs along y 22, the middle of the cell, where the buttons of the other states
        // are centred.
        for (qreal x = 2; x < 300; x += 7) EXPECT_FALSE(click(cell, host, f, QPointF(x, 22), QPointF(x, 22)));
        EXPECT_TRUE(delegate.calls.isEmpty());
    }
}

// This delegate answers both calls and only records them, so the order in which the buttons acted
// can be compared as a list.
struct OperateDelegate : QxDownloadOperateCellDelegate {
    QList<Call> calls;
    bool respondsTo(Call) const override { return true; }
    void openFilePathButtonClicked(QxDownloadOperateCell*, QPointF) override { calls << OpenFilePath; }
    void deleteFileClicked(QxDownloadOperateCell*, QPointF) override { calls << DeleteFile; }
};

TEST_F(SoftwareCellsTest, OperateCellDeletesOnlyOnAReleaseOverDelete) {
    ScriptHost host(QSize(100, 40));
    OperateDelegate delegate;
    QxDownloadOperateCell cell;
    cell.setDelegate(&delegate);
    const QRectF f(0, 0, 100, 40);
    // Both centres are taken from the cell, so the press and the release land inside the pictures
    // whatever their size.
    const QPointF del = cell.deleteFileButtonWithFrame(f).center();
    const QPointF open = cell.openFilePathButtonWithFrame(f).center();
    EXPECT_FALSE(click(cell, host, f, del, open));  // pressed on delete, released on show
    // This release is still inside the 100 x 40 cell, near its corner. Staying within the cell is
    // not enough: the release has to be over the button that was pressed.
    EXPECT_FALSE(click(cell, host, f, del, QPointF(90, 39)));
    EXPECT_TRUE(delegate.calls.isEmpty());
    // Each button is now pressed and released in place. The recorded order, show and then delete,
    // also proves that the failed attempts above left nothing behind.
    EXPECT_TRUE(click(cell, host, f, open, open));
    EXPECT_TRUE(click(cell, host, f, del, del));
    EXPECT_EQ(delegate.calls, (QList<QxDownloadOperateCellDelegate::Call>{QxDownloadOperateCellDelegate::OpenFilePath,
                                                                          QxDownloadOperateCellDelegate::DeleteFile}));
}

// A one-column list of names with icons.
struct NameList {
    // The model is declared before the list and is therefore destroyed after it, so the list never
    // holds a model that is gone. Keep this order.
    QStandardItemModel model;
    QxListOutlineView list;
    explicit NameList(int rows) {
        for (int i = 0; i < rows; ++i) model.appendRow(new QStandardItem(QStringLiteral("App %1").arg(i)));
        list.setModel(&model);
        // One cell serves the whole column. The list takes it over, and the callback fills it for
        // a row before it is used, so whatever differs between rows has to be set there.
        list.setColumnCell(0, std::make_unique<QxDisplayImageTextCell>())
            ->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex& index) {
                auto& cell = static_cast<QxDisplayImageTextCell&>(c);
                cell.setIcon(solid(QSize(32, 32), Qt::darkCyan));
                cell.setTitleValue(index.data().toString());
                cell.setDataValue(QStringLiteral("/Applications/x.app"));
            });
        // Rows of 44 in a list 200 high leave room for four whole rows and part of a fifth. The
        // tests on visible rows count on this.
        list.cellDelegate(0)->setRowHeight(44);
        list.resize(300, 200);
        list.show();
        list.reloadData();
    }
    // The point is found by asking the row's prepared cell for its image rectangle within the
    // row's frame. The result is in viewport coordinates, ready for a mouse event there.
    QPoint iconOf(int row) { return cellOf(row)->imageRectForBounds(list.cellFrame(0, row)).center().toPoint(); }
    // The measured title is used and not the whole title line. The middle of the line would lie to
    // the right of a short name such as "App 1".
    QPoint titleOf(int row) { return cellOf(row)->realTitleRectForBounds(list.cellFrame(0, row)).center().toPoint(); }
    // Gives the caller a cell of its own, already filled for the row. The cast holds because
    // column 0 was given this type in the constructor, and release() passes the ownership on
    // without a copy.
    std::unique_ptr<QxDisplayImageTextCell> cellOf(int row) {
        return std::unique_ptr<QxDisplayImageTextCell>(
            static_cast<QxDisplayImageTextCell*>(list.preparedCell(0, row).release()));
    }
    // Gives -1 for no selection, a value that no row can have, so a test can compare without a
    // special case.
    int selectedRow() {
        const auto rows = list.selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
};

struct MouseDelegate : QxListOutlineVieDelegate {
    QList<qint64> rows;
    void mouseDownOfView(qint64 row) override { rows << row; }
};

TEST_F(SoftwareCellsTest, ListViewClicksReachTheDelegateOnTheIcon) {
    NameList names(3);
    MouseDelegate delegate;
    names.list.setMouseDelegate(&delegate);
    // The clicks go to the viewport, where the item view receives its mouse events and where the
    // points of iconOf and titleOf are measured.
    QWidget* vp = names.list.viewport();

    // localAppStat NO: icon and title both count.
    QTest::mouseClick(vp, Qt::LeftButton, {}, names.titleOf(1));
    EXPECT_EQ(names.selectedRow(), 1);
    EXPECT_EQ(delegate.rows, QList<qint64>{1});

    // localAppStat YES: the title selects without a call, the icon calls.
    delegate.rows.clear();
    names.list.setLocalAppStat(true);
    QTest::mouseClick(vp, Qt::LeftButton, {}, names.titleOf(2));
    EXPECT_EQ(names.selectedRow(), 2);
    EXPECT_TRUE(delegate.rows.isEmpty());
    QTest::mouseClick(vp, Qt::LeftButton, {}, names.iconOf(0));
    EXPECT_EQ(delegate.rows, QList<qint64>{0});

    // Below the last row: nothing.
    delegate.rows.clear();
    // Three rows of 44 end at y 132, so y 190 is in the empty space below them.
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(20, 190));
    EXPECT_TRUE(delegate.rows.isEmpty());

    // Clicks off: no selection, no call, no cursor areas; on again: all back.
    names.list.selectionModel()->clear();
    // The selection was cleared just before, since row 0 was still selected from the last click.
    // Only so does -1 below show that the click with the action off selected nothing.
    names.list.setHasMouseDownAction(false);
    EXPECT_TRUE(names.list.cursorAreas().isEmpty());
    QTest::mouseClick(vp, Qt::LeftButton, {}, names.iconOf(1));
    EXPECT_EQ(names.selectedRow(), -1);
    EXPECT_TRUE(delegate.rows.isEmpty());
    names.list.setHasMouseDownAction(true);
    // localAppStat is still on, so each of the three rows gives one area, its icon. With the
    // titles there would be six.
    EXPECT_EQ(names.list.cursorAreas().size(), 3);
    QTest::mouseClick(vp, Qt::LeftButton, {}, names.iconOf(1));
    EXPECT_EQ(names.selectedRow(), 1);
    EXPECT_EQ(delegate.rows, QList<qint64>{1});
}

TEST_F(SoftwareCellsTest, ListViewCursorAreasCoverTheVisibleRowsOnly) {
    NameList names(100);
    names.list.setLocalAppStat(true);
    names.list.reloadData();
    // Only a range is asked for, since a row that is partly shown may count as well: 200 / 44 is
    // about 4.5. What matters is that the number stays far below the 100 rows of the model.
    const int visible = int(names.list.visibleRows().size());
    EXPECT_GE(visible, 4);
    EXPECT_LE(visible, 6);
    EXPECT_EQ(names.list.cursorAreas().size(), visible);  // one icon per row
    for (const auto& area : names.list.cursorAreas()) {
        EXPECT_EQ(area.shape, Qt::PointingHandCursor);
        EXPECT_TRUE(names.list.viewport()->rect().intersects(area.rect.toAlignedRect()));
    }
    names.list.setLocalAppStat(false);
    names.list.reloadData();
    EXPECT_EQ(names.list.cursorAreas().size(), 2 * visible);  // icon and title
    // After a scroll the areas follow the rows now shown.
    names.list.verticalScrollBar()->setValue(names.list.verticalScrollBar()->maximum());
    // The icon is 32 high, so its area starts 16 above its centre. The first area must belong to
    // the first row now visible and lie where that row stands after the scroll.
    EXPECT_EQ(names.list.cursorAreas().first().rect.top(), names.iconOf(names.list.visibleRows().first()).y() - 16);
    // After a reload with fewer rows, only those.
    names.model.removeRows(2, 98);
    names.list.reloadData();
    EXPECT_EQ(names.list.cursorAreas().size(), 4);

    // The state cell's areas by state: an arrow over state 0, hands over the buttons.
    QStandardItemModel model(1, 1);
    QxListOutlineView list;
    list.setModel(&model);
    // The callback reads this variable by reference, so each reload prepares the cell with the
    // state of the moment.
    int state = 0;
    list.setColumnCell(0, std::make_unique<QxUpdateStateCell>())
        ->setWillDisplayCell(
            [&](vb::cells::Cell& c, const QModelIndex&) { static_cast<QxUpdateStateCell&>(c).setState(state); });
    list.cellDelegate(0)->setRowHeight(44);
    list.resize(300, 100);
    list.show();
    // In order of state: the arrow area of state 0, upgrade and ignore, stop and close, continue
    // and close, the single button of state 4, and none for the unknown state 5.
    const int counts[] = {1, 2, 2, 2, 1, 0};
    // The loop counts with the captured variable itself. A loop variable of its own would hide it,
    // and the cell would stay at state 0.
    for (state = 0; state <= 5; ++state) {
        list.reloadData();
        EXPECT_EQ(list.cursorAreas().size(), counts[state]) << state;
        // A failed EXPECT does not end the test, so the emptiness is asked again before first(),
        // which must not be called on an empty list.
        if (state == 0 && !list.cursorAreas().isEmpty()) {
            EXPECT_EQ(list.cursorAreas().first().shape, Qt::ArrowCursor);
        }
    }
}

// After a scroll or a reload the areas are stale: the pointer's cursor then
// comes from the row under it, and must be what the areas give.
TEST_F(SoftwareCellsTest, ListViewCursorFollowsTheRowUnderThePointerWhileTheAreasAreStale) {
    NameList names(100);
    QWidget* vp = names.list.viewport();
    QScrollBar* bar = names.list.verticalScrollBar();
    // Moves the pointer and reads the cursor that the viewport then has. Without WA_SetCursor the
    // viewport has no cursor of its own, which counts as the arrow here.
    const auto cursorAt = [&](QPoint at) {
        QTest::mouseMove(vp, at);
        return vp->testAttribute(Qt::WA_SetCursor) ? vp->cursor().shape() : Qt::ArrowCursor;
    };
    for (const bool localAppStat : {false, true}) {
        names.list.setLocalAppStat(localAppStat);
        // From the middle of the range the bar can move one step either way, and there are rows
        // above and below the ones shown.
        bar->setValue(bar->maximum() / 2);
        names.list.reloadData();
        // The second visible row is taken because the first may be cut off at the top. The row
        // after it is used as well and has to be in view too.
        const int row = names.list.visibleRows().at(1);
        // The points are worked out once. They stay right during the loop because the two scroll
        // steps cancel out and each row ends where it was.
        const struct {
            QPoint at;
            Qt::CursorShape shape;
        } cases[] = {
            {names.iconOf(row), Qt::PointingHandCursor},
            {names.titleOf(row), localAppStat ? Qt::ArrowCursor : Qt::PointingHandCursor},
            {QPoint(280, names.iconOf(row).y()), Qt::ArrowCursor},  // the row's empty right part
            {names.iconOf(row + 1), Qt::PointingHandCursor},
        };
        for (const auto& c : cases) {
            bar->setValue(bar->value() + 1);  // stale again, the rows moved by a point
            bar->setValue(bar->value() - 1);
            // This is read before cursorAreas() is called, so the answer has to come from the row
            // under the pointer alone.
            EXPECT_EQ(cursorAt(c.at), c.shape) << localAppStat << " " << c.at.x() << "," << c.at.y();
            // The areas built in full give the same cursor.
            names.list.cursorAreas();
            // The pointer first goes two points away, so that the following call is a real change
            // of position and the cursor is decided again from the areas just built.
            cursorAt(c.at + QPoint(0, 2));
            EXPECT_EQ(cursorAt(c.at), c.shape) << "built " << localAppStat;
        }
    }
    // Clicks off: no hand anywhere.
    names.list.setHasMouseDownAction(false);
    // Row 0 is scrolled into view first. From the middle of the list its icon would lie above the
    // viewport and the arrow would prove nothing.
    bar->setValue(0);
    EXPECT_EQ(cursorAt(names.iconOf(0)), Qt::ArrowCursor);
}

// Each row's areas are kept until what decides them changes: the row drawn
// again (the pages redraw a row whose record changed), its data, the columns.
// A kept row prepares no cells.
TEST_F(SoftwareCellsTest, ListViewKeepsARowsCursorAreasUntilTheRowChanges) {
    QStandardItemModel model(3, 2);
    QxListOutlineView list;
    list.setModel(&model);
    // The states live beside the model, so changing one sends no signal. The list can learn of it
    // only through one of the events tried below.
    std::vector<int> states = {1, 1, 1};
    int prepared = 0;
    // The first column has no buttons. It is there so that a change to its data or its width can
    // be seen to affect the areas of the column next to it.
    list.setColumnCell(0, std::make_unique<vb::cells::TextFieldCell>());
    list.setColumnCell(1, std::make_unique<QxUpdateStateCell>())
        ->setWillDisplayCell([&](vb::cells::Cell& c, const QModelIndex& index) {
            ++prepared;
            static_cast<QxUpdateStateCell&>(c).setState(states.at(index.row()));
        });
    // Both columns ask for the same height, so neither makes the rows taller than 44.
    for (int c = 0; c < 2; ++c) list.cellDelegate(c)->setRowHeight(44);
    list.setColumnWidth(0, 50);
    list.resize(400, 200);
    list.show();
    // Without an exposed window repaint() may draw nothing, and the step that relies on a redrawn
    // row could not work.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));  // so that a row can be drawn
    list.reloadData();

    // The row's areas in the list, and what its state cell gives now.
    const auto kept = [&](int row) {
        // The list gives its areas as one flat sequence, so they are sorted to rows by the height
        // of their centres. The band takes in its top and leaves out its bottom, so an area on the
        // border of two rows counts once.
        const QRectF band = list.cellFrame(1, row);
        QList<QRectF> rects;
        for (const auto& area : list.cursorAreas())
            if (area.rect.center().y() >= band.top() && area.rect.center().y() < band.bottom()) rects << area.rect;
        return rects;
    };
    const auto fresh = [&](int row) {
        const QRectF frame = list.cellFrame(1, row);
        // In state 0 there are no buttons and the whole cell is one area, the one with the arrow.
        if (states.at(row) == 0) return QList<QRectF>{frame};
        // This builds the expectation from a newly prepared cell and not from what the list has
        // kept. It also runs the callback and so raises the count of prepared cells.
        auto cell = list.preparedCell(1, row);
        QList<QRectF> rects;
        for (const QRectF& r : static_cast<QxUpdateStateCell&>(*cell).buttonRects(frame))
            if (!r.isEmpty()) rects << r;
        return rects;
    };
    const auto expectRowsAsTheyAre = [&](const char* step) {
        for (int row = 0; row < 3; ++row) EXPECT_EQ(kept(row), fresh(row)) << step << ", row " << row;
    };
    expectRowsAsTheyAre("first built");
    // The count is taken after the comparison, since that prepares cells itself. From here to the
    // check below only the list could raise it.
    const int once = prepared;
    list.cursorAreas();
    list.resetCursorRects();
    EXPECT_EQ(prepared, once) << "kept rows prepare no cells";

    states[1] = 0;  // the record changed; its page redraws the row
    // repaint() draws at once, whereas update() would only queue the drawing and the next check
    // could still meet the old areas. Only the state cell of row 1 is redrawn.
    list.viewport()->repaint(list.visualRect(model.index(1, 1)));
    expectRowsAsTheyAre("row 1 redrawn");
    states[2] = 4;
    // The data changes in column 0, yet the button areas in column 1 have to follow: a change to
    // one item renews the areas of its whole row. Row 2 goes from two buttons to one.
    model.setData(model.index(2, 0), QStringLiteral("changed"));
    expectRowsAsTheyAre("row 2's data changed");
    // Column 1 moves 40 to the right, from x 50 to 90, so the areas of all three rows are out of
    // place at once and not just those of a single row.
    list.setColumnWidth(0, 90);
    expectRowsAsTheyAre("column 0 wider");
    // Fixed counts as a last check, because two empty lists would also compare equal: row 1 has
    // the one area of state 0, row 0 still the two buttons of state 1.
    EXPECT_EQ(kept(1).size(), 1);
    EXPECT_EQ(kept(0).size(), 2);
}

TEST_F(SoftwareCellsTest, SelectedRowIsDrawnWithItsImage) {
    NameList names(3);
    // A strong colour that does not occur elsewhere in the row, so a single pixel tells whether
    // the selection image was drawn there.
    names.list.setBgImageHight(solid(QSize(4, 32), QColor(250, 0, 250)));
    names.list.selectionModel()->select(names.model.index(1, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QImage shot = names.list.viewport()->grab().toImage();
    const QRect row1 = names.list.visualRect(names.model.index(1, 0));
    const QRect row2 = names.list.visualRect(names.model.index(2, 0));
    // x 290 lies to the right of the short texts, where only the row's background shows. Row 2 is
    // not selected and serves as the comparison.
    EXPECT_EQ(QColor(shot.pixel(290, row1.center().y())), QColor(250, 0, 250));
    EXPECT_NE(QColor(shot.pixel(290, row2.center().y())), QColor(250, 0, 250));
}

// Records the display state cell's reports.
struct DisplayDelegate : QxDisplayStateCellDelegate {
    QList<int> states;
    void displayStateCellClicked(QxDisplayStateCell*, qint64, int state) override { states << state; }
};

TEST_F(SoftwareCellsTest, DisplayStateCellReportsStatesOneTwoFiveOnItsImage) {
    NameList names(2);
    // The cell finds the selected row through the host, so a row has to be selected before it can
    // report; the end of the test shows what happens without one.
    names.list.selectionModel()->select(names.model.index(0, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ListHost host(&names.list);
    const QRectF f(0, 0, 100, 44);
    // The loop starts below and ends above the states that report, so values at both ends are
    // tried as well.
    for (int state = -1; state <= 6; ++state) {
        DisplayDelegate delegate;
        QxDisplayStateCell cell;
        cell.setCellState(state);
        cell.setDelegate(&delegate);
        const QRectF image = cell.imageRectForBounds(f);
        // A state without an image has an empty rectangle, whose centre would be a poor place to
        // press. The middle of the cell is pressed in that case.
        const QPointF on = image.isEmpty() ? f.center() : image.center();
        // Unlike the buttons of the update state cell, this one reports from the hit test itself,
        // with no tracking or release. Of the three calls only the press on the image may count:
        // (1, 1) is off the image and the last is a mere move.
        cell.hitTestForEvent(vb::ui::Event(vb::ui::LeftMouseDown, nullptr, on), f, &host);
        cell.hitTestForEvent(vb::ui::Event(vb::ui::LeftMouseDown, nullptr, QPointF(1, 1)), f, &host);
        cell.hitTestForEvent(vb::ui::Event(vb::ui::MouseMoved, nullptr, on), f, &host);
        const bool reports = state == 1 || state == 2 || state == 5;
        // The whole list is compared, so a second report from one of the other two calls fails as
        // well.
        EXPECT_EQ(delegate.states, reports ? QList<int>{state} : QList<int>{}) << state;
    }
    names.list.selectionModel()->clear();  // no selected row: nothing
    DisplayDelegate delegate;
    QxDisplayStateCell cell;
    cell.setCellState(5);
    cell.setDelegate(&delegate);
    cell.hitTestForEvent(vb::ui::Event(vb::ui::LeftMouseDown, nullptr, cell.imageRectForBounds(f).center()), f, &host);
    EXPECT_TRUE(delegate.states.isEmpty());
}

// --- tile ------------------------------------------------------------------------------------------

struct TileDelegate : QxContainerViewDelegate {
    QList<qint64> types;
    void clicked(QxContainerView*, qint64 type) override { types << type; }
};

TEST_F(SoftwareCellsTest, TileClicksAndHover) {
    QxContainerView tile(QRectF(0, 0, 170, 50));
    tile.setIconImg(solid(QSize(40, 40), Qt::darkBlue));
    TileDelegate delegate;
    tile.setDelegate(&delegate);
    // The tile is the window: its points are the window's.
    const auto at = [&](const vb::ui::View* part) { return part->frame().center(); };
    // The icon and the discount caption both report type 0 and the free caption type 1. The last
    // point is in the tile's corner, clear of all three, and reports nothing.
    const struct {
        QPointF point;
        QList<qint64> types;
    } clicks[] = {
        {at(tile.iconImgView()), {0}},
        {at(tile.discountField()), {0}},
        {at(tile.freeField()), {1}},
        {QPointF(165, 48), {}},
    };
    for (const auto& c : clicks) {
        delegate.types.clear();
        vb::ui::Event down(vb::ui::LeftMouseDown, nullptr, c.point);
        // The press alone is enough; the tile does not wait for a release.
        tile.mouseDown(down);
        // (As vectors: Qt's list comparison hands a null pointer to memcmp for two empty lists.)
        EXPECT_EQ(std::vector<qint64>(delegate.types.begin(), delegate.types.end()),
                  std::vector<qint64>(c.types.begin(), c.types.end()))
            << c.point.x() << "," << c.point.y();
    }
    // Over the icon: the hand, no highlight; over the free caption: hand and highlight.
    tile.mouseMoved(vb::ui::Event(vb::ui::MouseMoved, nullptr, at(tile.iconImgView())));
    EXPECT_EQ(tile.cursorShape(), Qt::PointingHandCursor);
    EXPECT_EQ(tile.discountField()->textColor(), tile.textColor());
    EXPECT_EQ(tile.freeField()->textColor(), tile.textColor());
    tile.mouseMoved(vb::ui::Event(vb::ui::MouseMoved, nullptr, at(tile.freeField())));
    // Only the caption under the pointer takes the highlight colour. The icon reports the same
    // type as the discount caption, but hovering over it does not colour that caption.
    EXPECT_EQ(tile.freeField()->textColor(), tile.textHLColor());
    EXPECT_EQ(tile.discountField()->textColor(), tile.textColor());
    tile.mouseExited(vb::ui::Event(vb::ui::MouseExited, nullptr, QPointF(200, 60)));
    // Leaving the tile has to undo both the hand and the highlight, since no further move arrives
    // to do so.
    EXPECT_EQ(tile.cursorShape(), Qt::ArrowCursor);
    EXPECT_EQ(tile.freeField()->textColor(), tile.textColor());
}

// --- store address ----------------------------------------------------------------------------------

TEST(SoftwareStoreLink, RewritesTheSchemeOnly) {
    // The second row has "http" in its path too, and it has to stay: only the scheme at the front
    // is exchanged. Store addresses pass through unchanged, with their query. Other schemes, an
    // address without a scheme and one without a host give none.
    const struct {
        const char* given;
        const char* store;  // null: none
    } rows[] = {
        {"http://h/app/x/id1", "macappstore://h/app/x/id1"},
        {"https://h/httpd/id1", "macappstores://h/httpd/id1"},
        {"macappstores://h/a", "macappstores://h/a"},
        {"macappstore://h/a?mt=12", "macappstore://h/a?mt=12"},
        {"ftp://h/a", nullptr},
        {"file:///x", nullptr},
        {"javascript:x", nullptr},
        {"", nullptr},
        {"h/a", nullptr},
        {"http://", nullptr},
    };
    for (const auto& row : rows) {
        // value_or turns a missing address into an empty string, so the comparison fails with a
        // readable message and does not throw.
        const auto store = QxStoreLink::storeAddress(QString::fromLatin1(row.given));
        if (row.store)
            EXPECT_EQ(store.value_or(QString()), QString::fromLatin1(row.store)) << row.given;
        else
            EXPECT_FALSE(store.has_value()) << row.given;
    }
}

// --- pictures ---------------------------------------------------------------------------------------

// One cell drawn on white; the states put the cell in.
class CellStage : public QWidget {
public:
    // The attribute tells Qt not to clear the background first, so paintEvent has to fill the
    // whole widget itself or old pixels would remain.
    CellStage() { setAttribute(Qt::WA_OpaquePaintEvent); }
    // Takes the cell over and drops the one before it, so the stage can be used for one state
    // after another. The stage takes the size of the cell.
    void setCell(std::unique_ptr<vb::cells::Cell> cell, QSize size) {
        cell_ = std::move(cell);
        resize(size);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // The stage is created before a state gives it a cell, so it must be able to paint without
        // one. The cell is drawn with no host.
        if (cell_) cell_->drawWithFrame(p, QRectF(rect()), nullptr);
    }

private:
    std::unique_ptr<vb::cells::Cell> cell_;
};

// An icon drawn in code: 64 pixels at a ratio of 2 make 32 points, the unit in which the painter
// works once the ratio is set. It is filled first because a new QImage starts with undefined
// contents.
QImage appIcon() {
    QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
    icon.setDevicePixelRatio(2);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(70, 140, 200));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    return icon;
}

// Both flags use the second detail. If both are set, the text about disuse replaces the size,
// since it is set last.
std::unique_ptr<vb::cells::Cell> nameCell(bool inactive, bool second) {
    auto cell = std::make_unique<QxDisplayImageTextCell>();
    cell->setIcon(appIcon());
    cell->setTitleValue(QStringLiteral("Editor    2.1.4"));
    cell->setDataValue(QStringLiteral("/Applications/Editor.app"));
    cell->setDataValueColor(QColor(119, 119, 119));
    cell->setInactiveColor(QColor(119, 119, 119));
    if (second) cell->setDataValue1(QStringLiteral("12.4 MB"));
    if (inactive) {
        cell->setInactiveFlag(true);
        cell->setInactiveImage(qxsoftware::bundleImage(QStringLiteral("unused")));
        cell->setDataValue1(QStringLiteral("Not used for 120 days"));
        cell->setDataValueColor1(QColor(218, 126, 59));
    }
    return cell;
}

// Kind 0 is the score with its bar, 1 a price with the old one struck through, 2 the same with a
// localised word in place of the price, and 3 a single text. Kinds 1 to 3 turn the bar off.
std::unique_ptr<vb::cells::Cell> scoreCell(int kind) {
    auto cell = std::make_unique<QxScoreTextCell>();
    if (kind == 0) {
        cell->setTitleValue(QStringLiteral("4.5 (210)"));
        cell->setFillWidthPercent(0.9);
        return cell;
    }
    cell->setIsDrawImage(false);
    if (kind == 3) {
        cell->setTitleValue(QStringLiteral("48.2 MB"));
        return cell;
    }
    cell->setTitleValue(kind == 1 ? QStringLiteral("$0.99") : vb::localString(QStringLiteral("Software-1-8"), kApp));
    cell->setDataValue(kind == 1 ? QStringLiteral("$4.99") : QStringLiteral("$2.99"));
    cell->setIsDrawTitleStrikethrough(true);
    return cell;
}

// All values are set for all states and the cell shows those its state uses: the waiting text,
// 0.42 with the speed while downloading, or 0.65 when stopped. One builder can thus serve each
// state picture.
std::unique_ptr<vb::cells::Cell> stateCell(int state, bool store) {
    auto cell = std::make_unique<QxUpdateStateCell>();
    cell->setState(state);
    cell->setAppstoreFlag(store);
    cell->setWaitingValue(QStringLiteral("Waiting to download..."));
    cell->setDownloadProgressValue(0.42);
    cell->setDownloadSpeedValue(2500000);
    cell->setStopProgressValue(0.65);
    return cell;
}

void registerShots() {
    // The registry outlives a single test, so the flag keeps a repeated run in the same process
    // from registering the same pictures twice.
    static bool done = false;
    if (done) return;
    done = true;
    using Make = std::function<std::unique_ptr<vb::cells::Cell>()>;
    // Wraps a cell builder and a size into the action of one picture state. Both are captured by
    // value because the action runs long after this function has returned. The cast means that
    // these states may be used only with a CellStage.
    const auto put = [](Make make, QSize size) {
        return [make, size](QWidget* w, vb::ManualClock&) { static_cast<CellStage*>(w)->setCell(make(), size); };
    };
    QList<vb::ui::ShotState> states{
        {"name-plain", put([] { return nameCell(false, false); }, QSize(360, 44))},
        {"name-inactive", put([] { return nameCell(true, false); }, QSize(360, 44))},
        {"name-second", put([] { return nameCell(false, true); }, QSize(360, 44))},
        {"score-bar", put([] { return scoreCell(0); }, QSize(120, 44))},
        {"score-price", put([] { return scoreCell(1); }, QSize(140, 44))},
        {"score-free", put([] { return scoreCell(2); }, QSize(140, 44))},
        {"score-single", put([] { return scoreCell(3); }, QSize(120, 44))},
        {"state-store", put([] { return stateCell(1, true); }, QSize(300, 44))},
        {"version", put(
                        [] {
                            auto cell = std::make_unique<QxVersionCell>();
                            cell->currentHead = QStringLiteral("Installed:");
                            cell->currentValue = QStringLiteral("2.1.4");
                            cell->latestHead = QStringLiteral("Latest:");
                            cell->latestValue = QStringLiteral("2.2.0");
                            return cell;
                        },
                        QSize(160, 44))},
        {"operate", put([] { return std::make_unique<QxDownloadOperateCell>(); }, QSize(100, 44))},
    };
    // The state is captured by value, so each entry keeps its own number. A reference would point
    // to a loop variable that no longer exists when the picture is made.
    for (int state = 0; state <= 4; ++state)
        states.append(
            {QStringLiteral("state-%1").arg(state), put([state] { return stateCell(state, false); }, QSize(300, 44))});
    vb::ui::registerShot({"software-cell", [] { return new CellStage; }, states});

    const auto tile = [] {
        auto* view = new QxContainerView(QRectF(0, 0, 170, 50));
        view->setIconImg(appIcon());
        view->setDiscountCount(12);
        view->setFreeCount(3);
        view->setAutoFillBackground(true);
        return view;
    };
    vb::ui::registerShot({"software-tile",
                          tile,
                          {{"plain", [](QWidget*, vb::ManualClock&) {}},
                           {"highlight", [](QWidget* w, vb::ManualClock&) {
                                auto* t = static_cast<QxContainerView*>(w);
                                // The highlight comes from the same hover event that a pointer
                                // would cause, so the picture also covers the path from the event
                                // to the colour.
                                t->mouseMoved(
                                    vb::ui::Event(vb::ui::MouseMoved, nullptr, t->discountField()->frame().center()));
                            }}}});
    vb::ui::registerShot({"software-list",
                          [] {
                              auto* list = new QxListOutlineView;
                              // The list is the model's parent, so the model goes away together
                              // with the list and needs no other owner.
                              auto* model = new QStandardItemModel(list);
                              for (int i = 0; i < 4; ++i)
                                  model->appendRow(new QStandardItem(QStringLiteral("Application %1").arg(i + 1)));
                              list->setModel(model);
                              // The cell brings its icon and its detail along and the callback
                              // replaces only the title, so the rows differ in their names alone.
                              list->setColumnCell(0, nameCell(false, false))
                                  ->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex& index) {
                                      static_cast<QxDisplayImageTextCell&>(c).setTitleValue(index.data().toString());
                                  });
                              list->cellDelegate(0)->setRowHeight(44);
                              list->setBgImageHight(qxsoftware::bundleImage(QStringLiteral("hightlight")));
                              list->resize(360, 180);
                              // Row 1 is selected so that the picture includes the selection image
                              // set above, with unselected rows on both sides.
                              list->selectionModel()->select(
                                  model->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                              return list;
                          },
                          {}});
}

TEST_F(SoftwareCellsTest, PicturesMatchTheirReferences) {
    registerShots();
    const QString dir = vb::test::picturesFolder();
    QStringList errors;
    // The pattern picks the three sets registered above by their common "software-" beginning.
    const QStringList files = vb::ui::writeShots(dir, QStringLiteral("software-*"), 1.0, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    // Ten listed cell states and five numbered ones, two for the tile and one for the list make
    // 18. A new state has to be counted here and needs its reference picture.
    EXPECT_EQ(files.size(), 18);
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("software/cells")));
}

}  // namespace
