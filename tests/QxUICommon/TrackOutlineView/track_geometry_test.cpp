// Geometry of the navigation tree and its rows: metrics defaults, badge sizes
// and colours, the triangle and its zone, the running mark and the button.
#include "TrackOutlineView/QxTrackGeometry.h"

#include <gtest/gtest.h>

namespace {

namespace geo = QxTrackGeometry;

TEST(TrackMetrics, SubEntryValuesOfZeroTakeTheTopLevelOnes) {
    QxTrackMetrics m;
    m.xOffset = 4;
    m.subCellHeight = 20;
    m.substituteDefaults();
    EXPECT_EQ(m.subXOffset, 4);
    EXPECT_EQ(m.subCellHeight, 20);  // set: kept
    EXPECT_EQ(m.subCellOffset, 6);
    EXPECT_EQ(m.subRowHeight(), 26);
    EXPECT_EQ(m.containerHeight(3), 78);
}

TEST(TrackMetrics, ContainersAndNestedContainersSitDirectlyBelowTheirRows) {
    QxTrackMetrics m;
    m.substituteDefaults();
    const QRectF row = geo::topRowFrame(0, 12, 200, m);
    EXPECT_EQ(row, QRectF(0, 12, 200, 30));
    const QRectF container = geo::containerFrame(row, 3, m);
    EXPECT_EQ(container, QRectF(0, 42, 200, 90));
    // First sub-entry on top (y up inside the container).
    EXPECT_EQ(geo::subRowFrame(0, 3, 200, m), QRectF(0, 60, 200, 30));
    EXPECT_EQ(geo::subRowFrame(2, 3, 200, m), QRectF(0, 0, 200, 30));
    // The second sub-entry's own container starts at its bottom edge: 42 + 60.
    const QRectF nested =
        geo::containerFrame(geo::nestedParentFrame(container, geo::subRowFrame(1, 3, 200, m), row), 2, m);
    EXPECT_EQ(nested, QRectF(0, 102, 200, 60));
}

TEST(TrackBadge, WidthAndNumberPlacementFollowTheTextWidth) {
    struct Case {
        double textWidth;
        double badgeWidth;
        double numberInset;
    } cases[] = {
        {6.67, 20, 6},  // one digit: narrower than 8 points
        {7.99, 20, 6},
        {8.0, 14, 4},  // from 8 points on: text + 6, fraction dropped
        {26.7, 32, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textWidth);
        const auto b = geo::badgeLayout(0, 180, 30, QSizeF(c.textWidth, 15));
        EXPECT_EQ(b.rect.width(), c.badgeWidth);
        EXPECT_EQ(b.rect.height(), 14);
        EXPECT_EQ(b.rect.x(), std::trunc(180 - 5 - c.badgeWidth));
        EXPECT_EQ(b.rect.y(), 7);  // trunc((30 - 15) / 2)
        EXPECT_EQ(b.numberOrigin, QPointF(b.rect.x() + c.numberInset, b.rect.y()));
    }
}

TEST(TrackBadge, ColoursFollowWindowResponderAndSelection) {
    const QColor white = Qt::white, grey = geo::disabledControlTextColor();
    struct Case {
        bool v, f, s;
        QColor fill, number;
    } cases[] = {
        {true, true, true, white, geo::alternateSelectedControlColor()},
        {true, true, false, QColor::fromRgbF(0.53f, 0.60f, 0.74f), white},
        {true, false, true, white, QColor::fromRgbF(0.51f, 0.58f, 0.72f)},
        {false, true, true, white, grey},
        {false, false, true, white, grey},
        {true, false, false, grey, white},
        {false, true, false, grey, white},
        {false, false, false, grey, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << c.f << c.s);
        const auto colors = geo::badgeColors(c.v, c.f, c.s);
        EXPECT_EQ(colors.fill, c.fill);
        EXPECT_EQ(colors.number, c.number);
    }
}

TEST(TrackTriangle, PointsAndPressZoneDependOnTheOpenState) {
    const QPolygonF closed = geo::disclosureTriangle(30, 30, false);
    ASSERT_EQ(closed.size(), 3);
    EXPECT_DOUBLE_EQ(closed[0].x(), 21.2);
    EXPECT_EQ(closed[0].y(), 10);  // trunc(10.5)
    EXPECT_EQ(closed[1], QPointF(28, 15));
    EXPECT_EQ(closed[2].y(), 19);  // trunc(19.5)
    const QPolygonF open = geo::disclosureTriangle(30, 30, true);
    EXPECT_EQ(open[0], QPointF(19, 18));  // trunc(18.4)
    EXPECT_EQ(open[1], QPointF(28, 18));
    EXPECT_EQ(open[2], QPointF(23, 11));  // trunc(11.6)

    EXPECT_FALSE(geo::inTriangleZone(21, 30, false));
    EXPECT_TRUE(geo::inTriangleZone(21.5, 30, false));
    EXPECT_TRUE(geo::inTriangleZone(19.5, 30, true));
    EXPECT_FALSE(geo::inTriangleZone(30, 30, true));
}

TEST(TrackRunningMark, GoesLeftOfTheIconWhenThereIsRoomElseRightOfTheTitle) {
    // An indented sub-entry row: title at 63, icon 16 wide.
    EXPECT_EQ(geo::runningMarkOrigin(63, 0, 30, false, true, 16, 0, 30), QPointF(27, 7));
    // A top-level row without indent: no room on the left.
    EXPECT_EQ(geo::runningMarkOrigin(24, 0, 30, false, true, 16, 0, 30), QPointF(80, 7));
    // The attributed title's width counts; a plain title's does not.
    EXPECT_EQ(geo::runningMarkOrigin(24, 0, 30, false, true, 16, 50, 30).x(), 130);
    // A row out of sight keeps the left place, even off the row.
    EXPECT_EQ(geo::runningMarkOrigin(24, 0, 30, false, true, 16, 0, 0).x(), -12);
    // Room for the triangle of a row with sub-entries and no icon.
    EXPECT_EQ(geo::runningMarkOrigin(40, 0, 30, true, false, 0, 0, 30).x(), 11);
}

TEST(TrackButton, SitsAtTheEndAndMovesLeftForABadge) {
    const QSizeF size(42, 10);
    EXPECT_EQ(geo::buttonOrigin(180, 30, size, true, false), QPointF(138, 10));
    EXPECT_EQ(geo::buttonOrigin(180, 30, size, true, true), QPointF(112, 10));
    EXPECT_EQ(geo::buttonOrigin(180, 30, size, false, true), QPointF(5, 10));
}

}  // namespace
