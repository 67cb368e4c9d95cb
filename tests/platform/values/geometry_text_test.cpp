/*
 * Checks the text form of rectangles, points and sizes in both directions, with exact output from
 * the writers and a table of texts the rectangle reader must accept or refuse.
 */
#include <gtest/gtest.h>

#include "platform/values/geometry_text.h"

using namespace vb;

TEST(GeometryText, RectanglesBothWays) {
    EXPECT_EQ(stringFromRect(QRectF(10, 20, 300, 40.5)), "{{10, 20}, {300, 40.5}}");
    EXPECT_EQ(stringFromPoint(QPointF(-1, 0)), "{-1, 0}");
    EXPECT_EQ(stringFromSize(QSizeF(2.25, 3)), "{2.25, 3}");

    struct Case {
        const char* text;
        // nullopt marks a text that must be refused, which keeps it apart from a valid rectangle
        // of no size such as "{{1e2, 0}, {0, 0}}".
        std::optional<QRectF> rect;
    };
    const Case cases[] = {
        {"{{10, 20}, {300, 40.5}}", QRectF(10, 20, 300, 40.5)},
        {"{{0,0},{1,1}}", QRectF(0, 0, 1, 1)},
        {"  { { -5 , 6.5 } , { 7 , 8 } } ", QRectF(-5, 6.5, 7, 8)},
        {"{{1e2, 0}, {0, 0}}", QRectF(100, 0, 0, 0)},
        {"{{10, 20}, {300}}", std::nullopt},
        {"{10, 20, 300, 40}", std::nullopt},
        {"{{a, 20}, {300, 40}}", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rectFromString(QString::fromLatin1(c.text)), c.rect);
    }
    EXPECT_EQ(pointFromString(u"{3, 4}"), QPointF(3, 4));
    EXPECT_EQ(sizeFromString(u"{3, 4}"), QSizeF(3, 4));
    EXPECT_EQ(pointFromString(u"{{3, 4}, {1, 1}}"), std::nullopt);
}
