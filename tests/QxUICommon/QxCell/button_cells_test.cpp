// Switch-button cells, the firewall list's control button and header cells.
#include <gtest/gtest.h>

#include "QxCell/QxSwitchButtonCell.h"
#include "QxController/QxFirewall/QxFWControlButtonCell.h"
#include "QxController/QxFirewall/QxFWTableHeaderCell.h"
#include "cell_test_support.h"
#include "platform/ui/look.h"
#include "tests/support/qt_app.h"

#include <QPainter>

using cells_test::colourNear;
using cells_test::ScriptHost;
using cells_test::solid;
using namespace vb::cells;

namespace {

// A 30 x 20 bezel: red left cap, green middle, blue right cap.
QImage threeColourBezel() {
    QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(0, 0, 10, 20, Qt::red);
    p.fillRect(10, 0, 10, 20, Qt::green);
    p.fillRect(20, 0, 10, 20, Qt::blue);
    return image;
}

class ButtonCellsTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
};

struct SwitchStateCase {
    int state;
    bool onBezel;
};

class SwitchStates : public ButtonCellsTest, public ::testing::WithParamInterface<SwitchStateCase> {};

// The title's colour is read back after drawing: the text colour with the on bezel and the grid
// colour with the off one. State -1 goes with 1, so only 0 counts as off among the three.
TEST_P(SwitchStates, BezelAndTitleColourFollowTheState) {
    const SwitchStateCase c = GetParam();
    QxSwitchButtonCell cell(QStringLiteral("Protection"));
    cell.setBezelOnImage(solid(QSize(30, 20), Qt::green));
    cell.setBezelOffImage(solid(QSize(30, 20), Qt::blue));
    cell.setState(c.state);
    const QImage drawn = cells_test::drawCell(cell, QSize(120, 24));
    // Taken near the left edge, away from the middle where the title could cover the bezel.
    EXPECT_TRUE(colourNear(drawn.pixelColor(3, 12), c.onBezel ? QColor(Qt::green) : QColor(Qt::blue)));
    const auto colour = cell.attributedTitle().attributesAt(0).foregroundColor;
    EXPECT_EQ(colour, c.onBezel ? vb::ui::look::color(vb::ui::look::Text) : vb::ui::look::color(vb::ui::look::Grid));
    EXPECT_EQ(cell.attributedTitle().string(), QStringLiteral("Protection"));
}

INSTANTIATE_TEST_SUITE_P(Cells, SwitchStates,
                         ::testing::Values(SwitchStateCase{0, false}, SwitchStateCase{1, true},
                                           SwitchStateCase{-1, true}));

// Widening the bezel from 30 to 90 keeps the 10 wide caps and stretches the middle to cover 10 to
// 80. Scaled as a whole, red would reach 30 and blue start at 60, and the samples at 12 and 77
// would fail.
TEST_F(ButtonCellsTest, SwitchBezelKeepsItsCapsAndStretchesTheMiddle) {
    QxSwitchButtonCell cell;
    cell.setBezelOnImage(threeColourBezel());
    cell.setState(1);
    const QImage drawn = cells_test::drawCell(cell, QSize(90, 20));
    EXPECT_TRUE(colourNear(drawn.pixelColor(5, 10), Qt::red));
    EXPECT_TRUE(colourNear(drawn.pixelColor(12, 10), Qt::green));
    EXPECT_TRUE(colourNear(drawn.pixelColor(77, 10), Qt::green));
    EXPECT_TRUE(colourNear(drawn.pixelColor(85, 10), Qt::blue));
}

// The strip is the bottom 19 of the 40 points, rows 21 to 39, and what lies above stays white.
TEST_F(ButtonCellsTest, HomeSwitchDrawsItsBezelAndTitleInTheBottomStrip) {
    QxHomeSwitchButtonCell cell(QStringLiteral("On"));
    cell.setBezelOffImage(solid(QSize(30, 20), Qt::blue));
    ScriptHost host(QSize(90, 40));
    QImage drawn = cells_test::drawCell(cell, QSize(90, 40), host);
    EXPECT_EQ(drawn.pixelColor(45, 10), QColor(Qt::white));
    EXPECT_TRUE(colourNear(drawn.pixelColor(3, 21), Qt::blue));
    EXPECT_TRUE(colourNear(drawn.pixelColor(3, 39), Qt::blue));

    // Without a bezel: the title sits (40 - 19) / 2 lower, in the strip.
    cell.setBezelOffImage(QImage());
    // A title centred at 20 moves down by 10.5 to 30.5, the middle of the strip, so rows 0 to 19
    // hold no ink.
    drawn = cells_test::drawCell(cell, QSize(90, 40), host);
    EXPECT_EQ(cells_test::inkIn(drawn, QRect(0, 0, 90, 20)), 0);
    EXPECT_GT(cells_test::inkIn(drawn, QRect(0, 21, 90, 19)), 10);
}

TEST_F(ButtonCellsTest, HomeSwitchGreysItsImageWhileOff) {
    QxHomeSwitchButtonCell cell;
    cell.setImage(solid(QSize(16, 16), Qt::red));
    cell.setImagePosition(ButtonCell::ImageOnly);
    cell.setBordered(false);
    ScriptHost host(QSize(40, 40));
    cell.setState(1);
    EXPECT_TRUE(colourNear(cells_test::drawCell(cell, QSize(40, 40), host).pixelColor(20, 20), Qt::red));
    cell.setState(0);
    const QColor off = cells_test::drawCell(cell, QSize(40, 40), host).pixelColor(20, 20);
    // Equal channels show that the colour is gone, whatever the weights; the value then checks the
    // weight of red: 0.2126 x 255 is about 54.
    EXPECT_EQ(off.red(), off.green());
    EXPECT_EQ(off.green(), off.blue());
    EXPECT_NEAR(off.red(), 54, 3);  // the red's luminance
}

TEST_F(ButtonCellsTest, ControlButtonDrawsFourPointsShorterAtBothEnds) {
    QxFWControlButtonCell cell(QStringLiteral("Allow"));
    const QImage drawn = cells_test::drawCell(cell, QSize(80, 30));
    // In a height of 30 the drawing is kept to rows 4 to 25; the samples at 5 and 24 lie just
    // inside it.
    EXPECT_EQ(cells_test::inkIn(drawn, QRect(0, 0, 80, 4)), 0);
    EXPECT_EQ(cells_test::inkIn(drawn, QRect(0, 26, 80, 4)), 0);
    EXPECT_NE(drawn.pixelColor(40, 5), QColor(Qt::white));
    EXPECT_NE(drawn.pixelColor(40, 24), QColor(Qt::white));
}

// --- header cells ------------------------------------------------------------------------------

QImage drawHeader(QxFWTableHeaderCell& cell, QSize size = QSize(120, 24)) { return cells_test::drawCell(cell, size); }

// The header's gradient is a neutral grey from 239 to 251. The lines at 180 and dark text fall
// outside that span, so a pixel that fails this test is line, text or indicator.
bool isGradientGrey(QColor c) {
    return c.red() == c.green() && c.green() == c.blue() && c.red() >= 239 && c.red() <= 251;
}

// The indicator is set, yet without a title it isn't drawn; a red pixel would fail the gradient
// check in the rows between the two lines.
TEST_F(ButtonCellsTest, HeaderWithoutTitleDrawsOnlyGradientAndLines) {
    QxFWTableHeaderCell cell;
    cell.setIndicator(solid(QSize(8, 8), Qt::red));
    const QImage drawn = drawHeader(cell);
    for (int x = 0; x < 120; ++x) {
        EXPECT_EQ(drawn.pixelColor(x, 0), QColor(180, 180, 180));
        EXPECT_EQ(drawn.pixelColor(x, 23), QColor(180, 180, 180));
        // Stops at the first wrong pixel, since there are 120 x 22 = 2640 that could be reported.
        for (int y = 1; y < 23; ++y) ASSERT_TRUE(isGradientGrey(drawn.pixelColor(x, y))) << x << "," << y;
    }
    // Lighter in the middle than at the ends.
    EXPECT_GT(drawn.pixelColor(60, 12).red(), drawn.pixelColor(60, 1).red());
}

TEST_F(ButtonCellsTest, HeaderWithTitleAddsSeparatorIndicatorAndText) {
    QxFWTableHeaderCell cell(QStringLiteral("Application"));
    cell.setAlignment(TextAlignmentLeft);
    cell.setIndicator(solid(QSize(8, 8), Qt::red));
    const QImage drawn = drawHeader(cell);
    // The separator stands in the last column and leaves a quarter of the height free at both
    // ends: 24 / 4 = 6, so rows 6 to 17.
    for (int y = 6; y < 18; ++y) EXPECT_EQ(drawn.pixelColor(119, y), QColor(180, 180, 180)) << y;
    EXPECT_TRUE(isGradientGrey(drawn.pixelColor(119, 3)));
    // The 8 wide indicator covers x 110 to 117 and y 8 to 15, so 113 is inside it and 108 to its
    // left.
    EXPECT_TRUE(colourNear(drawn.pixelColor(113, 11), Qt::red));  // at (w - 8 - 2, h / 2 - 4)
    EXPECT_TRUE(isGradientGrey(drawn.pixelColor(108, 11)));
    int firstInk = -1;
    // Searches columns from the left but stops at 100, short of the indicator at 110, and skips
    // the rows next to the lines.
    for (int x = 0; x < 100 && firstInk < 0; ++x)
        for (int y = 2; y < 22; ++y)
            if (!isGradientGrey(drawn.pixelColor(x, y))) {
                firstInk = x;
                break;
            }
    EXPECT_GE(firstInk, 2);
    EXPECT_LE(firstInk, 4);
}

TEST_F(ButtonCellsTest, HeaderTitlePlacementByAlignment) {
    // Gives the first and last column with ink, or -1 for both when there is none. The last column
    // of the image is left out because the separator stands there.
    auto inkColumns = [](const QImage& image) {
        int first = -1, last = -1;
        for (int x = 0; x < image.width() - 1; ++x)
            for (int y = 2; y < image.height() - 2; ++y)
                if (!isGradientGrey(image.pixelColor(x, y))) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return std::make_pair(first, last);
    };
    QxFWTableHeaderCell cell(QStringLiteral("Rule"));
    const qreal tw = cell.attributedSize().width();
    cell.setAlignment(TextAlignmentRight);
    auto [rFirst, rLast] = inkColumns(drawHeader(cell, QSize(200, 24)));
    // Right alignment puts the last ink within 4 of the edge at 200, and the first no further left
    // than the title's width allows.
    EXPECT_GE(rLast, 200 - 4);
    EXPECT_GE(rFirst, int(200 - tw));
    cell.setAlignment(TextAlignmentCenter);
    auto [cFirst, cLast] = inkColumns(drawHeader(cell, QSize(200, 24)));
    EXPECT_NEAR((cFirst + cLast) / 2.0, 100, 3);
    cell.setAlignment(TextAlignmentNatural);  // any other alignment centres too
    auto [nFirst, nLast] = inkColumns(drawHeader(cell, QSize(200, 24)));
    EXPECT_EQ(nFirst, cFirst);
    EXPECT_EQ(nLast, cLast);
}

TEST_F(ButtonCellsTest, HeaderCellMadeFromAnotherKeepsItsTitleAndAlignment) {
    TableHeaderCell plain(QStringLiteral("Connections"));
    plain.setAlignment(TextAlignmentRight);
    QxFWTableHeaderCell cell(plain);
    EXPECT_EQ(cell.stringValue(), QStringLiteral("Connections"));
    EXPECT_EQ(cell.alignment(), int(TextAlignmentRight));
    EXPECT_EQ(cell.attributedStringValue().string(), QStringLiteral("Connections"));
}

}  // namespace
