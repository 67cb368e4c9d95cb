/*
 * Draws the cells of the software lists: an icon with title and details, a score bar or price, and
 * a picture for an item's state. Rectangles are computed from the frame passed in, by functions
 * that drawing shares with hit testing or the list's cursor areas, so a change to one of them
 * moves both the picture and its clickable part. Texts end in drawMiddleTruncated(), which cuts
 * only what is too wide. Each constructor runs awakeFromNib() to set fonts, colours and images,
 * and a click reaches a cell's delegate only when the list has a selected row.
 */
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareCells.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QItemSelectionModel>
#include <QPainter>
#include <cmath>

#include "platform/bundles/resources.h"
#include "platform/ui/drawing.h"
#include "platform/ui/look.h"

namespace qxsoftware {

QImage bundleImage(const QString& name) { return vb::ui::imageNamed(QStringLiteral(VB_BUNDLE_ID), name, 2.0); }

QFont controlFont(qreal points) { return vb::ui::look::font(points); }

// The row comes from the list's selection; -1 stands for no list, no selection model or no
// selected row.
qint64 selectedRowOf(const vb::cells::CellHost* view) {
    QWidget* host = view ? view->hostWidget() : nullptr;
    // Expects the host widget to be a direct child of the list, as a viewport is. Deeper nesting
    // gives -1.
    auto* list = host ? qobject_cast<QAbstractItemView*>(host->parentWidget()) : nullptr;
    if (!list || !list->selectionModel()) return -1;
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const QModelIndex current = list->selectionModel()->currentIndex();
    // The current index can rest on a row that is not selected, so it counts only when its row is.
    // Otherwise the last entry of the selected rows is taken.
    if (current.isValid() && list->selectionModel()->isRowSelected(current.row(), current.parent()))
        return current.row();
    return rows.last().row();
}

void drawMiddleTruncated(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font,
                         const QColor& color, int alignment) {
    // Only a null text is refused here; an empty one passes.
    if (text.isNull() || rect.width() <= 0) return;
    const vb::ui::TextAttributes attributes(font, color);
    // Most texts fit: measured by the very layout that draws them, they are
    // shaped once; only a wider one is measured again to be cut.
    const bool fits = vb::ui::AttributedString(text, attributes).size().width() <= rect.width();
    vb::ui::drawText(painter, fits ? text : vb::ui::middleElided(text, font, rect.width()), rect, attributes,
                     vb::cells::drawingAlignment(alignment));
}

double clampedShare(double value) {
    if (!(value > 0)) return 0;  // below 0 and not a number
    return value > 1 ? 1 : value;
}

}  // namespace qxsoftware

using namespace qxsoftware;

namespace {

// Black merely completes the attributes; the colour has no bearing on the size.
QSizeF textSize(const QString& text, const QFont& font) {
    return vb::ui::AttributedString(text, vb::ui::TextAttributes(font, Qt::black)).size();
}

}  // namespace

// --- QxDisplayImageTextCell -------------------------------------------------------------------

QxDisplayImageTextCell::QxDisplayImageTextCell() { awakeFromNib(); }

void QxDisplayImageTextCell::awakeFromNib() {
    smallFont_ = controlFont(13);
    dataFont_ = controlFont(11);
    markerFont_ = vb::ui::look::font(9);
    highlistColor_ = Qt::black;
    iconAlpha_ = 1.0;
    setFont(smallFont_);
}

// Places the icon 6 from the left edge and centres it vertically: in a frame 44 high, an icon of
// 32 starts 6 below the top. Without an icon the result is empty, which addCursorRect() ignores.
QRectF QxDisplayImageTextCell::imageRectForBounds(const QRectF& bounds) const {
    if (icon_.isNull()) return QRectF();
    const QSizeF s = vb::ui::imagePointSize(icon_);
    return QRectF(bounds.x() + 6, bounds.y() + (bounds.height() - s.height()) / 2, s.width(), s.height());
}

// Worked through for bounds of 200 by 44 at the origin and an icon 32 wide: the icon spans x 6 to
// 38, so the title starts at 48, 4 below the top, and is 148 wide and 22 high. It ends at 196,
// inside the column. The detail and marker rectangles build on this one.
QRectF QxDisplayImageTextCell::titleRectForBounds(const QRectF& bounds) const {
    const QRectF i = imageRectForBounds(bounds);
    return QRectF(i.x() + i.width() + 10, bounds.y() + bounds.height() / 2 - 18, bounds.width() - (i.width() + 20),
                  bounds.height() / 2);
}

QSizeF QxDisplayImageTextCell::titleFontSize() const {
    if (titleValue_.isEmpty()) return QSizeF(0, 0);
    return textSize(titleValue_, smallFont_);
}

// Takes the measured size as it is, without limiting it to the title rectangle, so a long title
// gives a rectangle wider than the text drawn.
QRectF QxDisplayImageTextCell::realTitleRectForBounds(const QRectF& bounds) const {
    return QRectF(titleRectForBounds(bounds).topLeft(), titleFontSize());
}

// The marker stands 5 to the right of the title text, whose width counts for at most 0.8 of the
// cell's. With a title of 90 starting at x 48, it begins at 143.
QRectF QxDisplayImageTextCell::inactiveImageRect(const QRectF& bounds) const {
    if (inactiveImage_.isNull()) return QRectF();
    const QRectF r = realTitleRectForBounds(bounds);
    const QSizeF s = vb::ui::imagePointSize(inactiveImage_);
    return QRectF(r.x() + std::min(0.8 * bounds.width(), r.width()) + 5, r.y() + 5, s.width(), s.height());
}

QRectF QxDisplayImageTextCell::inactiveDataRect(const QRectF& bounds) const {
    const QRectF t = titleRectForBounds(bounds);
    const qreal clipped = std::min(t.width(), 0.8 * bounds.width());
    QRectF marker = inactiveImageRect(bounds);
    // Cut to whole coordinates just as drawWithFrame() does before drawing the marker. Both have
    // to round alike, or the gap between marker and text changes.
    marker.moveTo(std::trunc(marker.x()), std::trunc(marker.y()));
    const QSizeF own = textSize(dataValue1_, markerFont_);
    const qreal room = qreal(float(bounds.width() - imageRectForBounds(bounds).width() - clipped - marker.width() - 5));
    // The text's own width is the lower limit, so a crowded row does not shorten it: where 3 are
    // left and the text needs 40, the rectangle is 40 wide.
    return QRectF(marker.x() + marker.width() + 5, t.y(), std::max(room, own.width()), own.height());
}

void QxDisplayImageTextCell::drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text,
                                               const QColor& color, int alignment) const {
    if (text.isNull()) return;
    // Later tests win: the inactive colour replaces the highlight colour, which replaces the one
    // passed in.
    QColor c = color;
    if (isHighlighted()) c = highlistColor_;
    if (inactiveFlag_) c = inactiveColor_;
    // The font follows from the text itself, so a title that equals one of the data values is
    // drawn in the data font too. The null tests are needed because QString treats a null and an
    // empty string as equal.
    const bool data = (!dataValue_.isNull() && text == dataValue_) || (!dataValue1_.isNull() && text == dataValue1_);
    drawMiddleTruncated(painter, text, frame, data ? dataFont_ : smallFont_, c, alignment);
}

void QxDisplayImageTextCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    // The whole layout hangs on the icon's rectangle, so without an icon the texts are left out as
    // well.
    if (icon_.isNull()) return;
    vb::ui::drawImage(painter, icon_, imageRectForBounds(frame), iconAlpha_);
    const QRectF t = titleRectForBounds(frame);
    QRectF title = t;
    // Leaves room for the marker. In a frame 400 wide with an icon of 32, the title rectangle
    // shrinks from 348 to 320.
    if (inactiveFlag_) title.setWidth(std::min(t.width(), 0.8 * frame.width()));
    drawTextWithFrame(painter, title, titleValue_, Qt::black, vb::cells::TextAlignmentLeft);
    if (inactiveFlag_) {
        QRectF marker = inactiveImageRect(frame);
        marker.moveTo(std::trunc(marker.x()), std::trunc(marker.y()));
        if (!inactiveImage_.isNull()) vb::ui::drawImage(painter, inactiveImage_, marker, iconAlpha_);
        if (!dataValue1_.isNull())
            drawMiddleTruncated(painter, dataValue1_, inactiveDataRect(frame), markerFont_, dataValueColor1_,
                                vb::cells::TextAlignmentLeft);
    }
    drawTextWithFrame(painter, dataRectForBounds(frame), dataValue_, dataValueColor_, vb::cells::TextAlignmentLeft);
    // Null when there is no second value or the cell is inactive; in the inactive case that value
    // was already drawn next to the marker.
    const QRectF beside = dataRect1ForBounds(frame);
    if (!beside.isNull())
        drawTextWithFrame(painter, beside, dataValue1_, dataValueColor_, vb::cells::TextAlignmentLeft);
}

// The detail line starts where half the height ends. With bounds of 200 by 44 and an icon of 32 it
// begins at (48, 22) and is 148 wide, or 74 when a second value shares the line.
QRectF QxDisplayImageTextCell::dataRectForBounds(const QRectF& bounds) const {
    const QRectF t = titleRectForBounds(bounds);
    QRectF detail(t.x(), bounds.y() + t.height(), std::min(t.width(), bounds.width()), bounds.height());
    if (!dataValue1_.isNull() && !inactiveFlag_) detail.setWidth(t.width() / 2);
    return detail;
}

QRectF QxDisplayImageTextCell::dataRect1ForBounds(const QRectF& bounds) const {
    // The same condition decides in dataRectForBounds() whether the width is halved, so the two
    // have to change together.
    if (dataValue1_.isNull() || inactiveFlag_) return QRectF();
    const QRectF t = titleRectForBounds(bounds);
    QRectF detail = dataRectForBounds(bounds);
    // Only the left edge moves; width and height stay. In the example of 200 by 44 the second
    // value begins at 48 + 74 + 10 = 132.
    detail.moveLeft(t.x() + t.width() / 2 + 10);
    return detail;
}

// Tests neither the event's type nor the point: the delegate gets the frame and the point and
// decides which part was meant. Without a host, a selected row or a delegate there is no hit.
unsigned QxDisplayImageTextCell::hitTestForEvent(const vb::ui::Event& event, const QRectF& frame,
                                                 vb::cells::CellHost* view) const {
    if (!view) return vb::cells::CellHitNone;
    const QPointF point = view->convertPointFromWindow(event.locationInWindow());
    const qint64 row = selectedRowOf(view);
    if (row < 0 || !delegate_) return vb::cells::CellHitNone;
    delegate_->displayStateCellClicked(const_cast<QxDisplayImageTextCell*>(this), row, frame, point);
    // Content only: the press stays the list's, which selects the row.
    return vb::cells::CellHitContentArea;
}

// --- QxScoreTextCell ------------------------------------------------------------------------------

QxScoreTextCell::QxScoreTextCell() { awakeFromNib(); }

void QxScoreTextCell::awakeFromNib() {
    scoreImageBg_ = bundleImage(QStringLiteral("poor"));
    scoreImage_ = bundleImage(QStringLiteral("good"));
    // Read from the background just loaded, so it has to follow that line; scoreBarRect() centres
    // the bar with it.
    imageWidth_ = vb::ui::imagePointSize(scoreImageBg_).width();
    scoreValueTextColor_ = QColor(66, 156, 207);
    freeColor_ = QColor(118, 182, 133);
    freeText_ = QXLOCALESTRING(QStringLiteral("Software-1-8"));
    captionColor_ = QColor(94, 94, 94);
    highlistColor_ = Qt::black;
    smallFont_ = controlFont(13);
    priceFont_ = controlFont(15);
    captionFont_ = controlFont(10);
    isDrawImage_ = true;
    iconAlpha_ = 1.0;
    setFont(smallFont_);
}

// A frame narrower than the bar gets none at all instead of a cut one. A bar 70 wide in a frame of
// 100 starts 15 from the left.
QRectF QxScoreTextCell::scoreBarRect(const QRectF& frame) const {
    if (scoreImageBg_.isNull() || frame.width() < imageWidth_) return QRectF();
    const QSizeF s = vb::ui::imagePointSize(scoreImageBg_);
    return QRectF(frame.x() + (frame.width() - imageWidth_) / 2, frame.y() + frame.height() / 2 - 18, s.width(),
                  s.height());
}

// Repeats the place and font that drawWithFrame() uses for the old price, so both have to change
// together. For a frame 44 high and a text 12 high, the text starts at 17 and the line runs at 23.
QLineF QxScoreTextCell::strikeLine(const QRectF& frame) const {
    const QSizeF d = textSize(dataValue_, captionFont_);
    const qreal captionY = frame.y() + frame.height() / 2 - 5;
    const qreal x = frame.x() + frame.width() / 2;
    return QLineF(x, captionY + d.height() / 2, x + d.width(), captionY + d.height() / 2);
}

void QxScoreTextCell::drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text,
                                        const QColor& color, int alignment, const QFont& font) const {
    if (text.isNull()) return;
    QColor c = color;
    // The inactive colour is applied here only to a highlighted cell; otherwise the caller's
    // colour stands, and the caller has to choose it.
    if (isHighlighted()) c = inactiveFlag_ ? inactiveColor_ : highlistColor_;
    drawMiddleTruncated(painter, text, frame, font, c, alignment);
}

void QxScoreTextCell::drawIamgeWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) const {
    (void)view;
    const QRectF bar = scoreBarRect(frame);
    if (bar.isEmpty()) return;
    vb::ui::drawImage(painter, scoreImageBg_, bar, iconAlpha_);
    if (scoreImage_.isNull()) return;
    const QSizeF good = vb::ui::imagePointSize(scoreImage_);
    // The share sets how much of the filled image shows: 0.6 of an image 70 wide gives 42. Both
    // rectangles passed below have this width, so the image is cut and not squeezed.
    const qreal w = clampedShare(fillWidthPercent_) * good.width();
    if (w <= 0) return;
    vb::ui::drawImage(painter, scoreImage_, QRectF(bar.x(), bar.y(), w, good.height()), iconAlpha_,
                      QRectF(0, 0, w, good.height()));
}

// One of three layouts is drawn: the score bar with the title below, a price beside an old price,
// or a single caption. The bar has precedence, so a data value is not shown while isDrawImage_ is
// set.
void QxScoreTextCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    const qreal x = frame.x(), y = frame.y(), W = frame.width(), H = frame.height();
    if (isDrawImage_) {
        drawIamgeWithFrame(painter, frame, view);
        drawTextWithFrame(painter, QRectF(x, y + H / 2, W, H), titleValue_, Qt::black, vb::cells::TextAlignmentCenter,
                          smallFont_);
        return;
    }
    if (!dataValue_.isEmpty()) {
        // The price and the old price keep their colours when the row is selected.
        const QFont& titleFont = priceFont_;
        // Found by comparing with the localized text loaded at the start, so a title worded
        // differently gets the price colour.
        const QColor titleColor = titleValue_ == freeText_ ? freeColor_ : scoreValueTextColor_;
        const qreal th = textSize(titleValue_, titleFont).height();
        // The price is right-aligned in the left half and the old price starts at the middle, so
        // the two meet there whatever their lengths.
        drawMiddleTruncated(painter, titleValue_, QRectF(x, y + (H - th) / 2, W / 2, H), titleFont, titleColor,
                            vb::cells::TextAlignmentRight);
        const QFont& captionFont = captionFont_;
        if (strikethrough_) {
            // Saved and restored so that the pen does not carry over into what is painted next.
            painter.save();
            painter.setPen(QPen(captionColor_, 1));
            painter.drawLine(strikeLine(frame));
            painter.restore();
        }
        drawMiddleTruncated(painter, dataValue_, QRectF(x + W / 2, y + H / 2 - 5, W, H), captionFont, captionColor_,
                            vb::cells::TextAlignmentLeft);
        return;
    }
    // Without a data value the caption goes through drawTextWithFrame(), so unlike the prices it
    // changes colour with the highlight.
    drawTextWithFrame(painter, QRectF(x, y + H / 2 - 10, W, H / 2), titleValue_,
                      inactiveFlag_ ? inactiveColor_ : captionColor_, vb::cells::TextAlignmentRight, priceFont_);
}

// --- QxDisplayStateCell --------------------------------------------------------------------------

QxDisplayStateCell::QxDisplayStateCell() { awakeFromNib(); }

void QxDisplayStateCell::awakeFromNib() {
    // Matches none of the states tested below: until another is set, the cell draws nothing and
    // takes no click.
    cellState_ = -1;
    smallFont_ = controlFont(13);
    iconAlpha_ = 1.0;
    toDownLoadImage_ = bundleImage(QStringLiteral("downloadInCell"));
    upgradeImage_ = bundleImage(QStringLiteral("UpgradeInCell"));
    uninstallImage_ = bundleImage(QStringLiteral("uninstallInCell"));
    downloadingImage_ = bundleImage(QStringLiteral("downloadingInCell"));
    installedImage_ = bundleImage(QStringLiteral("InstalledInCell"));
    setBordered(false);
}

// A state outside 1 to 5 gives a null image, for which imageRectForBounds() answers an empty
// rectangle.
QImage QxDisplayStateCell::imageForState(int state) const {
    switch (state) {
    case 1: return upgradeImage_;
    case 2: return toDownLoadImage_;
    case 3: return downloadingImage_;
    case 4: return installedImage_;
    case 5: return uninstallImage_;
    default: return QImage();
    }
}

QRectF QxDisplayStateCell::imageRectForBounds(const QRectF& bounds) const {
    const QImage image = imageForState(cellState_);
    if (image.isNull()) return QRectF();
    const QSizeF s = vb::ui::imagePointSize(image);
    // The offsets are cut to whole numbers: an image 24 wide in a cell of 75 is moved by 25, not
    // 25.5.
    return QRectF(bounds.x() + std::trunc((bounds.width() - s.width()) / 2),
                  bounds.y() + std::trunc(bounds.height() / 2 - s.height() / 2), s.width(), s.height());
}

void QxDisplayStateCell::drawIamgeWithFrame(QPainter& painter, const QRectF& frame, const QImage& image) const {
    if (image.isNull()) return;
    vb::ui::drawImage(painter, image, imageRectForBounds(frame), iconAlpha_);
}

void QxDisplayStateCell::drawTextWithFrame(QPainter& painter, const QRectF& frame, const QString& text) const {
    if (text.isNull()) return;
    drawMiddleTruncated(painter, text,
                        QRectF(frame.x(), frame.y() + frame.height() / 2 - 8, frame.width(), frame.height()),
                        smallFont_, isHighlighted() ? Qt::white : Qt::black, vb::cells::TextAlignmentCenter);
}

void QxDisplayStateCell::drawWithFrame(QPainter& painter, const QRectF& frame, vb::cells::CellHost* view) {
    (void)view;
    if (cellState_ >= 1 && cellState_ <= 5)
        drawIamgeWithFrame(painter, frame, imageForState(cellState_));
    else if (cellState_ == 0)
        drawTextWithFrame(painter, frame, QString(QLatin1String("")));
}

unsigned QxDisplayStateCell::hitTestForEvent(const vb::ui::Event& event, const QRectF& frame,
                                             vb::cells::CellHost* view) const {
    if (!view || event.type() != vb::ui::LeftMouseDown) return vb::cells::CellHitNone;
    // Only the upgrade, download and uninstall pictures act as buttons; the downloading and
    // installed ones merely show a state.
    if (cellState_ != 1 && cellState_ != 2 && cellState_ != 5) return vb::cells::CellHitNone;
    const QPointF point = view->convertPointFromWindow(event.locationInWindow());
    // The press has to fall on the picture itself, measured by the rectangle it is drawn in, and
    // not just in the cell.
    if (!vb::ui::mouseInRect(point, imageRectForBounds(frame), view->isFlipped())) return vb::cells::CellHitNone;
    // The row is the selected one and is not worked out from the point; with none selected the
    // press is no hit.
    const qint64 row = selectedRowOf(view);
    if (row < 0) return vb::cells::CellHitNone;
    if (delegate_) delegate_->displayStateCellClicked(const_cast<QxDisplayStateCell*>(this), row, cellState_);
    // Reported as a hit even when no delegate is set.
    return vb::cells::CellHitContentArea;
}
