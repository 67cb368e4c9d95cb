// The list cell: layout, drawing state, hit testing, eject tracking, hover and
// cursor requests, in-place renaming; and the small text cells.
#include <gtest/gtest.h>

#include "QxCell/QxCenterTextFieldCell.h"
#include "QxCell/QxImageTextCell.h"
#include "QxCell/QxQuicklookCell.h"
#include "QxCell/QxTextCell.h"
#include "cell_test_support.h"
#include "platform/files/rootpath.h"
#include "platform/ui/look.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

#include <QPainter>
#include <cmath>

using cells_test::ScriptHost;
using cells_test::solid;
using namespace vb::cells;
using vb::ui::Event;

namespace {

QRectF r(qreal x, qreal y, qreal w, qreal h) { return QRectF(x, y, w, h); }
qreal rnd(qreal v) { return std::round(v); }

class ImageTextCellTest : public ::testing::Test {
protected:
    void SetUp() override { vb::test::ensureGuiApp(); }
};

// --- layout -----------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    int icon;             // side of a square icon, 0 for none
    bool offset;          // isOffsetX
    bool inTree;          // useInTree
    qreal roomOverTitle;  // frame width = icon + off + tw + 12 + this
    // expected, with tw, th the title's size and b = (10, 20, W, 40)
    qreal titleX;  // relative to b.x
    qreal titleWidthOverTw;
};

class LayoutTable : public ImageTextCellTest, public ::testing::WithParamInterface<LayoutCase> {};

// Each case sets the frame's width from the measured title, so the expected numbers hold with
// whatever font is installed. The frame starts at (10, 20), which exposes a rectangle computed
// without the frame's origin.
TEST_P(LayoutTable, PlacesIconTitleEjectAndDetail) {
    const LayoutCase c = GetParam();
    QxImageTextCell cell(QStringLiteral("Downloads"));
    if (c.icon) cell.setImage(solid(QSize(c.icon, c.icon), Qt::red));
    cell.setIsOffsetX(c.offset);
    cell.setUseInTree(c.inTree);
    const QSizeF t = cell.attributedSize();
    ASSERT_GT(t.width(), 20);
    // The indent appears once before the icon and again between icon and title, so titleX counts
    // it twice: 16 + 2 x 6 = 28 for IconIndented.
    const qreal off = c.offset ? 6 : 0;
    const QRectF b(10, 20, c.icon + off + t.width() + 12 + c.roomOverTitle, 40);

    const QRectF icon = cell.imageRectForBounds(b);
    const QRectF title = cell.titleRectForBounds(b);
    if (c.icon) {
        // Centred in the row: an icon of 16 starts at 20 + (40 - 16) / 2 = 32.
        EXPECT_EQ(icon, r(10 + off, 20 + (40 - c.icon) / 2, c.icon, c.icon));
        EXPECT_EQ(title, r(rnd(10 + c.titleX), rnd(20 + (40 - t.height()) / 2), rnd(t.width() + c.titleWidthOverTw),
                           rnd(t.height())));
        // The frame caps this width. IconSqueezed would need 12 + 32 + tw + 12 = tw + 56, but its
        // frame is tw + 20 wide, so it gets the frame's width.
        EXPECT_EQ(cell.imageTextBound(b), r(10, 20, rnd(std::min(2 * off + c.icon + t.width() + 12, b.width())), 40));
    } else {
        EXPECT_TRUE(icon.isNull());
        // Without an icon the title is not rounded.
        EXPECT_EQ(title, r(10 + c.titleX, 20 + (40 - t.height()) / 2, t.width() + c.titleWidthOverTw, t.height()));
        EXPECT_EQ(cell.imageTextBound(b), b);
    }
    // The button keeps its 32 x 32 whatever the icon's size; it starts at the title's right edge
    // and shares the icon's y.
    EXPECT_EQ(cell.ejectButtonBound(b), r(rnd(title.right()), rnd(icon.y()), 32, 32));
    const qreal dh = cell.detailLineHeight();
    // The detail line ends where the title begins: y grows downwards, so one line height less puts
    // it above.
    EXPECT_EQ(cell.getDetailTitleRect(b), r(rnd(title.x()), rnd(title.y() - dh), rnd(title.width()), rnd(dh)));
}

// A title beside an icon gets its width plus 12 only if more than that is left after the icon;
// otherwise it gets what is left less 17. IconNoRoom has exactly tw + 12 left, hence tw - 5, and
// IconOneMore has 1 more and keeps tw + 12. IconSqueezed has tw + 12 - 30 = tw - 18 left, hence tw
// - 35. In a tree the width isn't cut, so the title may run past the frame.
INSTANTIATE_TEST_SUITE_P(
    Cells, LayoutTable,
    ::testing::Values(LayoutCase{"NoIcon", 0, false, false, 40, 16, 12},
                      LayoutCase{"NoIconIndented", 0, true, false, 40, 2 * 6 + 16, 12},
                      LayoutCase{"IconWithRoom", 16, false, false, 40, 16, 12},
                      LayoutCase{"IconIndented", 16, true, false, 40, 16 + 12, 12},
                      // The room left after the icon is exactly the title's width + 12: not more, so 17 less.
                      LayoutCase{"IconNoRoom", 32, false, false, 0, 32, -5},
                      LayoutCase{"IconSqueezed", 32, true, false, -30, 32 + 12, -5 - 30},
                      LayoutCase{"IconOneMore", 32, false, false, 1, 32, 12},
                      LayoutCase{"TreeKeepsNaturalWidth", 32, false, true, -30, 32, 12}),
    [](const auto& test) { return std::string(test.param.name); });

// Tells an unset value from an empty one: with none the title rectangle is zero and the button
// falls back to x 0, still at the icon's y of (40 - 16) / 2 = 12. A null QString counts as set.
TEST_F(ImageTextCellTest, CellWithoutValueHasZeroTitleAndEjectAtIconY) {
    QxImageTextCell cell;
    cell.setImage(solid(QSize(16, 16), Qt::red));
    const QRectF b(0, 0, 200, 40);
    EXPECT_TRUE(cell.titleRectForBounds(b).isNull());
    EXPECT_EQ(cell.ejectButtonBound(b), r(0, 12, 32, 32));
    cell.setStringValue(QString());  // an empty value is a value
    EXPECT_FALSE(cell.titleRectForBounds(b).isNull());
}

TEST_F(ImageTextCellTest, PreferredSizes) {
    QxImageTextCell cell(QStringLiteral("Movies"));
    cell.setImage(solid(QSize(32, 32), Qt::red));
    cell.setIsOffsetX(true);
    const QSizeF t = cell.attributedSize();
    EXPECT_EQ(cell.cellSize(), QSizeF(t.width() + 4 + 32 + 6 + 12, t.height()));
    cell.setHasEjectBtn(true);
    EXPECT_EQ(cell.cellSize().width(), t.width() + 4 + 32 + 6 + 12 + 32);

    // cellSize() counts the indent once, adds 4 and takes its height from the text;
    // cellSizeForBounds() counts the indent twice, leaves out the 4 and takes its height from the
    // icon.
    const qreal natural = 12 + 32 + t.width() + 12 + 32;
    EXPECT_EQ(cell.cellSizeForBounds(r(0, 0, 1000, 40)), QSizeF(natural, 32));
    // The bounds cap both sides; in a tree only the height stays capped, so the width is the
    // natural one again. Without an image the height is 0.
    EXPECT_EQ(cell.cellSizeForBounds(r(0, 0, 50, 20)), QSizeF(50, 20));
    cell.setUseInTree(true);
    EXPECT_EQ(cell.cellSizeForBounds(r(0, 0, 50, 20)), QSizeF(natural, 20));
    cell.setImage(QImage());
    EXPECT_EQ(cell.cellSizeForBounds(r(0, 0, 50, 20)).height(), 0);
}

TEST_F(ImageTextCellTest, GroupCellIsOneWithoutIconAndWithATitle) {
    QxImageTextCell cell;
    EXPECT_FALSE(cell.isGroupCell());
    cell.setStringValue(QStringLiteral("A"));
    EXPECT_TRUE(cell.isGroupCell());
    cell.setImage(solid(QSize(16, 16), Qt::red));
    EXPECT_FALSE(cell.isGroupCell());
}

// --- state and drawing --------------------------------------------------------------------------

TEST_F(ImageTextCellTest, CodeMadeCellHidesItsIconUntilGivenAnAlpha) {
    QxImageTextCell cell(QStringLiteral("x"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    // A cell made in code starts with alpha 0, while awakeFromNib() sets 1, so a test that wants
    // to see the icon has to set the alpha or call awakeFromNib().
    EXPECT_EQ(cell.iconAlpha(), 0);
    QImage drawn = cells_test::drawCell(cell, QSize(200, 40));
    // The middle of the icon, which covers x 0 to 15 and y 12 to 27.
    EXPECT_EQ(drawn.pixelColor(8, 20), QColor(Qt::white));
    cell.setIconAlpha(1.0);
    drawn = cells_test::drawCell(cell, QSize(200, 40));
    EXPECT_TRUE(cells_test::colourNear(drawn.pixelColor(8, 20), Qt::red));
    cell.setIconAlpha(0.5);
    drawn = cells_test::drawCell(cell, QSize(200, 40));
    // Half red over white: 0.5 x 255 is about 128 for green and blue.
    EXPECT_TRUE(cells_test::colourNear(drawn.pixelColor(8, 20), QColor(255, 128, 128), 3));
}

TEST_F(ImageTextCellTest, AwakeFromNibResetsTheLoadedState) {
    QxImageTextCell cell;
    cell.setUseInTree(true);
    cell.setHasEjectBtn(true);
    cell.setNeedShadow(true);
    cell.setTitleDetail(QStringLiteral("12 MB"));
    // Called on a cell that was already changed, it clears the flags and the detail rather than
    // keeping what was set, so settings belong after it.
    cell.awakeFromNib();
    EXPECT_FALSE(cell.useInTree());
    EXPECT_FALSE(cell.hasEjectBtn());
    EXPECT_FALSE(cell.needShadow());
    EXPECT_EQ(cell.iconAlpha(), 1.0);
    EXPECT_FALSE(cell.titleDetail().has_value());
}

// Only scheme 1 writes the text colour when the highlight changes: 51 while highlighted, 101
// otherwise. Schemes 0 and 2 leave a colour set by the caller alone.
TEST_F(ImageTextCellTest, HighlightGreysOnlyTheGreyScheme) {
    QxImageTextCell cell(QStringLiteral("x"));
    cell.setTextColor(Qt::blue);
    cell.setHighlighted(true);
    EXPECT_EQ(cell.textColor(), QColor(Qt::blue));  // scheme 0 leaves the colour alone
    cell.setTextColorEnum(2);
    cell.setHighlighted(false);
    EXPECT_EQ(cell.textColor(), QColor(Qt::blue));
    cell.setTextColorEnum(1);
    cell.setHighlighted(true);
    EXPECT_EQ(cell.textColor(), QColor(51, 51, 51));
    cell.setHighlighted(false);
    EXPECT_EQ(cell.textColor(), QColor(101, 101, 101));
    EXPECT_FALSE(cell.highlightColorWithFrame(r(0, 0, 10, 10), nullptr).has_value());
}

TEST_F(ImageTextCellTest, DetailLineIsBlackUntilColouredAndWhileHighlighted) {
    QxImageTextCell cell(QStringLiteral("Backup"));
    cell.awakeFromNib();
    // The attributed detail text is built while drawing, so each reading below needs a draw before
    // it; without a detail none is built.
    cells_test::drawCell(cell, QSize(300, 40));
    EXPECT_FALSE(cell.detailFontAttributes().has_value());

    cell.setTitleDetail(QStringLiteral("3 items"));
    cells_test::drawCell(cell, QSize(300, 40));
    ASSERT_TRUE(cell.detailFontAttributes().has_value());
    EXPECT_EQ(cell.detailFontAttributes()->attributesAt(0).foregroundColor, QColor(Qt::black));
    EXPECT_EQ(*cell.detailFontAttributes()->attributesAt(0).font, vb::ui::look::font(vb::ui::look::Small));
    EXPECT_EQ(cell.titleDetailColor(), QColor(Qt::black));  // kept from now on

    cell.setTitleDetailColor(Qt::red);
    cells_test::drawCell(cell, QSize(300, 40));
    EXPECT_EQ(cell.detailFontAttributes()->attributesAt(0).foregroundColor, QColor(Qt::red));
    cell.setHighlighted(true);
    cells_test::drawCell(cell, QSize(300, 40));
    EXPECT_EQ(cell.detailFontAttributes()->attributesAt(0).foregroundColor, QColor(Qt::black));
}

TEST_F(ImageTextCellTest, TitleAndDetailAreCentredTogetherWithRoomAboveAndBelow) {
    QxImageTextCell cell(QStringLiteral("Applications"));
    cell.awakeFromNib();
    // Takes the room of an icon but leaves no ink, so the rows found below belong to the two
    // texts.
    cell.setImage(solid(QSize(32, 32), Qt::transparent));
    cell.setTitleDetail(QStringLiteral("42 items, 3.1 GB"));
    const QSize size(300, 40);
    const QImage drawn = cells_test::drawCell(cell, size);
    int top = size.height(), bottom = -1;
    for (int y = 0; y < size.height(); ++y)
        if (cells_test::inkIn(drawn, QRect(0, y, size.width(), 1)) > 0) {
            top = std::min(top, y);
            bottom = y;
        }
    ASSERT_GE(bottom, 0);
    EXPECT_GE(top, 4) << "the detail line touches the top of the row";
    EXPECT_LE(bottom, size.height() - 5);
    EXPECT_NEAR((top + bottom) / 2.0, size.height() / 2.0, 3);
    // Without a detail the title alone is centred.
    cell.setTitleDetail(std::nullopt);
    const QRectF b(QPointF(0, 0), QSizeF(size));
    EXPECT_NEAR(cell.titleRectForBounds(b).center().y(), 20, 1);
}

TEST_F(ImageTextCellTest, SelectedTitleReadsAsSelectedTextUnlessGreyOrColoured) {
    // The test paints the blue band itself, standing in for a selected row, and reads the text
    // against it.
    auto titleColour = [](QxImageTextCell& cell) {
        const QSize size(300, 30);
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::blue);
        ScriptHost host(size);
        QPainter p(&drawn);
        cell.drawWithFrame(p, QRectF(QPointF(0, 0), QSizeF(size)), &host);
        p.end();
        // The colour of the title's strongest ink on the blue band: the pixel
        // farthest from the band's own colour.
        QColor found(Qt::blue);
        int best = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                // Distance from the band's blue, summed over the channels: white scores 255 + 255
                // + 0 = 510, black 255. Antialiased edges mix text and band and score lower, so
                // the largest score is the pure text colour.
                const int d = std::abs(c.red()) + std::abs(c.green()) + std::abs(c.blue() - 255);
                if (d > best) best = d, found = c;
            }
        return found;
    };
    QxImageTextCell cell(QStringLiteral("Quarterly report"));
    cell.awakeFromNib();
    cell.setHighlighted(true);
    EXPECT_EQ(titleColour(cell), QColor(Qt::white));
    cell.setHighlighted(false);
    EXPECT_EQ(titleColour(cell), QColor(Qt::black));

    QxImageTextCell grey(QStringLiteral("Old archives"));
    grey.awakeFromNib();
    // The grey scheme and a colour set by the caller both hold under selection; only the default
    // text colour turns white.
    grey.setTextColorEnum(1);
    grey.setHighlighted(true);
    EXPECT_EQ(titleColour(grey), QColor(51, 51, 51));

    QxImageTextCell own(QStringLiteral("Warning"));
    own.awakeFromNib();
    own.setTextColor(QColor(200, 0, 0));
    own.setHighlighted(true);
    EXPECT_EQ(titleColour(own), QColor(200, 0, 0));
}

TEST_F(ImageTextCellTest, DrawsTitleInItsRectangleAndDetailAboveIt) {
    QxImageTextCell cell(QStringLiteral("Applications"));
    cell.awakeFromNib();
    cell.setImage(solid(QSize(16, 16), Qt::red));
    cell.setTitleDetail(QStringLiteral("detail"));
    const QSize size(300, 48);
    const QImage drawn = cells_test::drawCell(cell, size);
    const QRect title = cell.titleRectForBounds(QRectF(QPointF(0, 0), QSizeF(size))).toRect();
    const QRect detail = cell.getDetailTitleRect(QRectF(QPointF(0, 0), QSizeF(size))).toRect();
    EXPECT_GT(cells_test::inkIn(drawn, title), 20);
    // Counts only down to the title's top, so ink of the title isn't taken for the detail.
    EXPECT_GT(cells_test::inkIn(drawn, QRect(detail.x(), detail.y(), detail.width(), title.top() - detail.y())), 5);
    // Nothing right of the title rectangle: the eject button is never drawn.
    cell.setHasEjectBtn(true);
    const QImage again = cells_test::drawCell(cell, size);
    // right() is the last column inside the rectangle, so + 2 leaves one column free for soft
    // glyph edges.
    EXPECT_EQ(cells_test::inkIn(again, QRect(title.right() + 2, 0, size.width(), size.height())), 0);
}

TEST_F(ImageTextCellTest, CopyCarriesTheWholeState) {
    QxImageTextCell cell(QStringLiteral("Name"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    cell.setBadgeImage(solid(QSize(8, 8), Qt::blue));
    cell.setUseInTree(true);
    cell.setCursorUpdate(true);
    cell.setHasEjectBtn(true);
    int sent = 0;
    cell.setEjectAction([&](QObject*) { ++sent; });
    cell.setIsOffsetX(true);
    cell.setIconAlpha(0.7);
    cell.setTextColorEnum(1);
    cell.setTitleDetail(QStringLiteral("d"));
    cell.setTitleDetailColor(Qt::green);
    cell.setNeedShadow(true);
    // Drawn before copying, so that the detail text exists and the copy can be seen to carry it.
    cells_test::drawCell(cell, QSize(200, 40));

    std::unique_ptr<Cell> copied = cell.copy();
    auto* c = dynamic_cast<QxImageTextCell*>(copied.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->stringValue(), QStringLiteral("Name"));
    EXPECT_EQ(c->image(), cell.image());
    EXPECT_EQ(c->badgeImage(), cell.badgeImage());
    EXPECT_TRUE(c->useInTree() && c->cursorUpdate() && c->hasEjectBtn() && c->isOffsetX() && c->needShadow());
    EXPECT_EQ(c->iconAlpha(), 0.7);
    EXPECT_EQ(c->textColorEnum(), 1);
    EXPECT_EQ(c->titleDetail(), QStringLiteral("d"));
    EXPECT_EQ(c->titleDetailColor(), QColor(Qt::green));
    EXPECT_TRUE(c->detailFontAttributes().has_value());
    // Runs the copy's action, which adds to the same counter as the original's because the lambda
    // captures it by reference.
    c->ejectAction()(nullptr);
    EXPECT_EQ(sent, 1);
}

// --- hit testing, cursor and hover ----------------------------------------------------------------

TEST_F(ImageTextCellTest, HitTestAnswersByRectangle) {
    QxImageTextCell cell(QStringLiteral("Volume"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    ScriptHost host;
    const QRectF b(0, 0, 300, 40);
    const QPointF inTitle = cell.titleRectForBounds(b).center();
    const QPointF inIcon = cell.imageRectForBounds(b).center();
    const QPointF inEject = cell.ejectButtonBound(b).center();
    // Hits are combined flags. The title is editable content, the icon is plain content, and the
    // button's place counts as a miss until the cell has a button; then it is trackable content.
    auto hit = [&](QPointF p) { return cell.hitTestForEvent(Event(vb::ui::LeftMouseDown, nullptr, p), b, &host); };
    EXPECT_EQ(hit(inTitle), CellHitContentArea | CellHitEditableTextArea);
    EXPECT_EQ(hit(inIcon), unsigned(CellHitContentArea));
    EXPECT_EQ(hit(inEject), unsigned(CellHitNone));
    cell.setHasEjectBtn(true);
    EXPECT_EQ(hit(inEject), CellHitContentArea | CellHitTrackableArea);
    EXPECT_EQ(hit(QPointF(295, 38)), unsigned(CellHitNone));
}

TEST_F(ImageTextCellTest, HandCursorOnlyWhenAskedAndOnlyWhereVisible) {
    QxImageTextCell cell(QStringLiteral("Pictures"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    ScriptHost host;
    const QRectF b(0, 0, 300, 40);
    cell.addCursorRectForView(&host, b);
    EXPECT_TRUE(host.cursorRects.empty());
    cell.setCursorUpdate(true);
    // Rows 0 to 9 are scrolled away, so the rectangle asked for has to be cut to what can be seen.
    host.visible = r(0, 10, 300, 30);
    cell.addCursorRectForView(&host, b);
    ASSERT_EQ(host.cursorRects.size(), 1u);
    EXPECT_EQ(host.cursorRects[0], cell.imageTextBound(b).intersected(host.visible));
}

TEST_F(ImageTextCellTest, EjectTrackingAreaOnlyOverTheVisibleButton) {
    QxImageTextCell cell(QStringLiteral("Disk"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    ScriptHost host;
    const QRectF b(0, 0, 300, 40);
    cell.addTrackingAreasForView(&host, b, QStringLiteral("row 3"), QPointF());
    EXPECT_TRUE(host.areas.empty());

    cell.setHasEjectBtn(true);
    const QRectF eject = cell.ejectButtonBound(b);
    host.visible = r(0, 0, eject.x(), 40);  // scrolled so that the button is out of sight
    cell.addTrackingAreasForView(&host, b, QStringLiteral("row 3"), QPointF());
    EXPECT_TRUE(host.areas.empty());

    // The button covers y 12 to 44 and the visible part ends at 30, so the area is 18 high.
    host.visible = r(0, 0, 300, 30);
    cell.addTrackingAreasForView(&host, b, QStringLiteral("row 3"), QPointF(0, 0));
    ASSERT_EQ(host.areas.size(), 1u);
    EXPECT_EQ(host.areas[0].rect, eject.intersected(host.visible));
    EXPECT_EQ(host.areas[0].userInfo.toString(), QStringLiteral("row 3"));
    const unsigned always =
        vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways | vb::ui::TrackingEnabledDuringMouseDrag;
    // The pointer at (0, 0) is outside the button, so neither the assume-inside flag nor a redraw
    // follows.
    EXPECT_EQ(host.areas[0].options, always);
    EXPECT_EQ(host.redraws, 0);

    // The pointer already over the button: assumed inside, and the area redrawn.
    cell.addTrackingAreasForView(&host, b, QVariant(), eject.center());
    EXPECT_EQ(host.areas[1].options, always | vb::ui::TrackingAssumeInside);
    EXPECT_EQ(host.redraws, 1);

    // The enter and exit events carry no host, so the cell needs its control view to ask for a
    // redraw. Each adds one to the redraw above, which makes 3.
    cell.setControlView(&host);
    cell.mouseEntered(Event(vb::ui::MouseEntered, nullptr, eject.center()));
    EXPECT_TRUE(cell.mouseOverEjectBtn());
    cell.mouseExited(Event(vb::ui::MouseExited, nullptr, QPointF()));
    EXPECT_FALSE(cell.mouseOverEjectBtn());
    EXPECT_EQ(host.redraws, 3);
}

// --- eject tracking -----------------------------------------------------------------------------------

struct EjectCase {
    const char* name;
    std::vector<std::pair<vb::ui::EventType, char>> after;  // 'i' inside the button, 'o' outside
    int actions;
    // The first entry is the press itself; later ones appear only when the pressed look changes.
    std::vector<bool> pressedStates;  // clickBtn at each redraw
};

class EjectTracking : public ImageTextCellTest, public ::testing::WithParamInterface<EjectCase> {};

// Plays the queued events to trackMouse() and notes clickBtn() at each redraw request, so the list
// shows the changes of the pressed look in order. The button is up again at the end of each case,
// whether or not the action was sent.
TEST_P(EjectTracking, SendsOnlyWhenReleasedOverTheButton) {
    const EjectCase c = GetParam();
    QxImageTextCell cell(QStringLiteral("Backup Disk"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    cell.setHasEjectBtn(true);
    ScriptHost host;
    const QRectF b(0, 0, 300, 40);
    const QRectF eject = cell.ejectButtonBound(b);
    const QPointF in = eject.center(), out(eject.right() + 30, eject.center().y());
    std::vector<QObject*> senders;
    cell.setEjectAction([&](QObject* sender) { senders.push_back(sender); });
    std::vector<bool> states;
    host.onRedraw = [&] { states.push_back(cell.clickBtn()); };
    for (const auto& [type, where] : c.after) host.push(type, where == 'i' ? in : out);

    EXPECT_TRUE(cell.trackMouse(Event(vb::ui::LeftMouseDown, nullptr, in), b, &host, true));
    EXPECT_EQ(int(senders.size()), c.actions);
    // The action gets the host's widget as its sender, not the cell.
    for (QObject* s : senders) EXPECT_EQ(s, host.hostWidget());
    EXPECT_EQ(states, c.pressedStates);
    EXPECT_FALSE(cell.clickBtn());
}

using vb::ui::LeftMouseDragged;
using vb::ui::LeftMouseUp;
// In BackInBeforeRelease the press gives true, the first move out false, the second move out no
// redraw, the move back in true, and the release false with one action. In EventsStopComing the
// host runs out of events, so no release is seen: the state is reset without a redraw, and nothing
// is sent.
INSTANTIATE_TEST_SUITE_P(
    Cells, EjectTracking,
    ::testing::Values(
        EjectCase{"ReleasedInside", {{LeftMouseUp, 'i'}}, 1, {true, false}},
        EjectCase{"ReleasedOutside", {{LeftMouseDragged, 'o'}, {LeftMouseUp, 'o'}}, 0, {true, false}},
        EjectCase{"ReleasedOutsideWithoutADrag", {{LeftMouseUp, 'o'}}, 0, {true, false}},
        EjectCase{"BackInBeforeRelease",
                  {{LeftMouseDragged, 'o'}, {LeftMouseDragged, 'o'}, {LeftMouseDragged, 'i'}, {LeftMouseUp, 'i'}},
                  1,
                  {true, false, true, false}},
        EjectCase{"EventsStopComing", {{LeftMouseDragged, 'i'}}, 0, {true}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ImageTextCellTest, TrackingWithoutEjectButtonOrFromAMouseUpDoesNothing) {
    QxImageTextCell cell(QStringLiteral("x"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    ScriptHost host;
    int sent = 0;
    cell.setEjectAction([&](QObject*) { ++sent; });
    const QRectF b(0, 0, 300, 40);
    // This release stays in the script through both calls: the first has no button to track, the
    // second starts with a mouse-up instead of a press.
    host.push(LeftMouseUp, cell.ejectButtonBound(b).center());
    EXPECT_TRUE(
        cell.trackMouse(Event(vb::ui::LeftMouseDown, nullptr, cell.ejectButtonBound(b).center()), b, &host, true));
    EXPECT_EQ(host.script.size(), 1u);  // never asked for events
    cell.setHasEjectBtn(true);
    EXPECT_TRUE(cell.trackMouse(Event(LeftMouseUp, nullptr, cell.ejectButtonBound(b).center()), b, &host, true));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(host.redraws, 0);
}

TEST_F(ImageTextCellTest, EnterAndExitMetWhileTrackingArePassedOn) {
    QxImageTextCell cell(QStringLiteral("x"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    cell.setHasEjectBtn(true);
    ScriptHost host;
    const QRectF b(0, 0, 300, 40);
    const QPointF in = cell.ejectButtonBound(b).center();
    host.push(vb::ui::MouseExited, in);
    host.push(vb::ui::MouseEntered, in);
    host.push(LeftMouseUp, in);
    // Enter and exit events taken from the queue during tracking would be lost if the cell didn't
    // hand them back to the host. They go on in the order met, while the release isn't passed on
    // but ends the tracking.
    cell.trackMouse(Event(vb::ui::LeftMouseDown, nullptr, in), b, &host, true);
    EXPECT_EQ(host.dispatched, std::vector<int>({vb::ui::MouseExited, vb::ui::MouseEntered}));
}

// --- renaming ------------------------------------------------------------------------------------------

struct RenameCase {
    const char* name;
    const char* title;
    int start, length;                  // the caller's
    int selectedStart, selectedLength;  // expected
};

class RenameSelection : public ImageTextCellTest, public ::testing::WithParamInterface<RenameCase> {};

// The caller asks for the whole title in each case and gets the part before the last dot: 5
// characters of notes.txt, 17 of report.final.2024.pdf. With a dot only at index 0 the part before
// it would be empty, so .profile keeps the caller's range, as does README without a dot.
TEST_P(RenameSelection, SelectsUpToTheLastDot) {
    const RenameCase c = GetParam();
    QxImageTextCell cell(QString::fromUtf8(c.title));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    ScriptHost host(QSize(400, 40));
    FieldEditor editor(host.hostWidget());
    cell.selectWithFrame(r(0, 0, 400, 40), &host, &editor, nullptr, c.start, c.length);
    EXPECT_EQ(editor.string(), QString::fromUtf8(c.title));
    EXPECT_EQ(editor.selectedRange(), qMakePair(c.selectedStart, c.selectedLength));
    // Wrapping is on after selectWithFrame(), and off after editWithFrame() in the test below.
    EXPECT_TRUE(editor.isWrapping());
}

INSTANTIATE_TEST_SUITE_P(Cells, RenameSelection,
                         ::testing::Values(RenameCase{"Extension", "notes.txt", 0, 9, 0, 5},
                                           RenameCase{"SeveralDots", "report.final.2024.pdf", 0, 21, 0, 17},
                                           RenameCase{"LeadingDotOnly", ".profile", 0, 8, 0, 8},
                                           RenameCase{"NoDot", "README", 0, 6, 0, 6},
                                           RenameCase{"TrailingDot", "draft.", 0, 6, 0, 5},
                                           RenameCase{"HiddenWithExtension", ".config.bak", 0, 11, 0, 7}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ImageTextCellTest, EditorFrameWidensToTheCellAndGrowsForLongTitles) {
    QxImageTextCell cell(QStringLiteral("short.txt"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    ScriptHost host(QSize(400, 40));
    FieldEditor editor(host.hostWidget());
    const QRectF b(10, 0, 300, 40);
    const QRectF t = cell.titleRectForBounds(b);

    cell.editWithFrame(b, &host, &editor, nullptr, nullptr);
    // x - 2, raised to the frame's width less (x - frame x + 1).
    const qreal x = t.x() - 2;
    // The title starts at 10 + 16 = 26, so x is 24 and the width 300 - (24 - 10 + 1) = 285. The
    // editor then ends at 309, one short of the frame's right edge at 310.
    EXPECT_EQ(editor.frame(), r(x, t.y(), 300 - (x - 10 + 1), t.height()));
    EXPECT_FALSE(editor.isWrapping());
}

TEST_F(ImageTextCellTest, EditorGrowsTwiceAndThriceForTitlesWiderThanItsRoom) {
    ScriptHost host(QSize(400, 40));
    FieldEditor editor(host.hostWidget());
    QxImageTextCell cell(QStringLiteral("a fairly long file name.txt"));
    cell.setImage(solid(QSize(16, 16), Qt::red));
    const QSizeF text = cell.attributedSize();
    // With room r after the icon the editor is r + 1 wide (the frame less the
    // icon, plus one); the text needs two lines past r - 5 and three past 2 (r - 5).
    for (const auto& [room, lines] : std::vector<std::pair<qreal, int>>{
             {text.width() + 20, 1}, {text.width(), 2}, {std::round(text.width() / 2), 3}}) {
        const QRectF b(0, 0, 16 + room, 40);
        const QRectF t = cell.titleRectForBounds(b);
        cell.selectWithFrame(b, &host, &editor, nullptr, 0, 27);
        // The title begins at 16 and the editor at 14, so its width is 16 + room - (14 + 1) = room
        // + 1. For the three rooms the text of width tw is compared with tw + 15, tw - 5 and about
        // tw / 2 - 5: it fits the first, needs two lines in the second, and exceeds twice the
        // third, tw - 10, so it needs three.
        EXPECT_EQ(editor.frame(), r(14, t.y(), room + 1, t.height() * lines)) << "room " << room;
        // The last dot is at index 23 of the 27 characters.
        EXPECT_EQ(editor.selectedRange(), qMakePair(0, 23));
    }
}

// --- small text cells -------------------------------------------------------------------------------------

TEST_F(ImageTextCellTest, TextCellTitleRectangle) {
    QxTextCell cell(QStringLiteral("Name"));
    const QSizeF t = cell.attributedSize();
    // The title starts 2 in from the left and is as wide as its text plus 2, unless the frame less
    // 2 is smaller: a frame of tw + 2 leaves tw.
    EXPECT_EQ(cell.titleRectForBounds(r(5, 10, 200, 30)), r(7, 10 + (30 - t.height()) / 2, t.width() + 2, t.height()));
    EXPECT_EQ(cell.titleRectForBounds(r(5, 10, t.width() + 2, 30)).width(), t.width());
    EXPECT_FALSE(cell.highlightColorWithFrame(r(0, 0, 1, 1), nullptr).has_value());
    const QImage drawn = cells_test::drawCell(cell, QSize(200, 30));
    EXPECT_GT(cells_test::inkIn(drawn, QRect(0, 0, 200, 30)), 10);
}

TEST_F(ImageTextCellTest, CentredTextCellClipsATallTextToItsBounds) {
    QxCenterTextFieldCell cell(QStringLiteral("Tall"));
    cell.setFont(vb::ui::look::font(40));
    const QSizeF t = cell.attributedSize();
    // With room to spare the text is centred: the frame's middle is 50, so it starts half its
    // height above that.
    EXPECT_EQ(cell.titleRectForBounds(r(0, 0, 300, 100)), r(0, 50 - t.height() / 2, t.width(), t.height()));
    const QRectF small(0, 20, 300, 16);
    EXPECT_EQ(cell.titleRectForBounds(small), r(0, 28 - t.height() / 2, t.width(), 16));

    // The text keeps its centre on the frame's and shows only the frame's height of it.
    QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    ScriptHost host(QSize(300, 60));
    cell.drawWithFrame(p, small, &host);
    p.end();
    // The smallest whole-pixel rectangle around the title's, so rows covered only in part count as
    // inside.
    const QRect shown = cell.titleRectForBounds(small).toAlignedRect();
    EXPECT_GT(cells_test::inkIn(image, shown), 50);
    EXPECT_EQ(cells_test::inkIn(image, QRect(0, 0, 300, shown.top())), 0);
    EXPECT_EQ(cells_test::inkIn(image, QRect(0, shown.bottom() + 1, 300, 60)), 0);
}

TEST(QuicklookCellTest, PreviewsTheFileUnderTheSystemRoot) {
    vb::test::FixtureRoot root;
    // The fixture root has to exist before the reload, so that /Users/tester is looked up inside
    // it and the URL points at the host's path for the file.
    vb::root::reload();
    QxQuicklookCell item =
        QxQuicklookCell::initForPreviewItem(QStringLiteral("/Users/tester/Desktop/a b.pdf"), QStringLiteral("a b"));
    EXPECT_EQ(item.previewItemURL(), QUrl::fromLocalFile(root.host(QStringLiteral("/Users/tester/Desktop/a b.pdf"))));
    EXPECT_EQ(item.previewItemTitle(), QStringLiteral("a b"));
    EXPECT_TRUE(QxQuicklookCell().previewItemURL().isEmpty());
}

}  // namespace
