/*
 * A list cell with an icon, a title, an optional detail line above it and an optional eject button
 * after it. Drawing, hit testing, tracking and editing all take their places from the same
 * rectangle methods, with the title's rectangle as the base for the detail line, the button and
 * the editor, so a change there moves them all. A mouse press runs through beginTracking,
 * continueTracking and endTracking, which share trackedEject_ and clickBtn_; the action is sent at
 * the end if the pointer was last on the button.
 */
#include "QxCell/QxImageTextCell.h"

#include "platform/ui/geometry.h"
#include "platform/ui/look.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

using vb::cells::CellHost;
using vb::cells::roundedRect;
using vb::ui::AttributedString;
using vb::ui::Event;
using vb::ui::TextAttributes;

namespace {

constexpr qreal kEjectSide = 32;
constexpr qreal kTitlePadding = 12;

// Draws `text` into `rect` on one line; a text wider than the rectangle loses
// characters (at the end or in the middle) for an ellipsis.
void drawOneLine(QPainter& painter, const AttributedString& text, const QRectF& rect, int alignment,
                 Qt::TextElideMode elide) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    AttributedString shown = text;
    // The shortened text takes the attributes of the first character for its whole length, so
    // mixed styling is lost once a text is too wide.
    if (text.size().width() > rect.width() && text.length() > 0) {
        const TextAttributes a = text.attributesAt(0);
        const QFontMetricsF metrics(a.font.value_or(vb::ui::look::font(vb::ui::look::Body)));
        shown = AttributedString(metrics.elidedText(text.string(), elide, rect.width()), a);
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    shown.draw(painter, rect, vb::cells::drawingAlignment(alignment), false);
    painter.restore();
}

}  // namespace

QxImageTextCell::QxImageTextCell() = default;
QxImageTextCell::QxImageTextCell(const QString& text) : QxImageTextCell() { setStringValue(text); }
QxImageTextCell::~QxImageTextCell() = default;

void QxImageTextCell::awakeFromNib() {
    useInTree_ = false;
    hasEjectBtn_ = false;
    needShadow_ = false;
    iconAlpha_ = 1.0;
    titleDetail_.reset();
}

// A cell with text but no image counts as a group heading.
bool QxImageTextCell::isGroupCell() const { return image().isNull() && stringValue().size() >= 1; }

QSizeF QxImageTextCell::iconSize() const { return image().isNull() ? QSizeF(0, 0) : vb::ui::imagePointSize(image()); }

// --- layout -------------------------------------------------------------------------------------

QRectF QxImageTextCell::imageRectForBounds(const QRectF& b) const {
    if (image().isNull()) return QRectF();
    const QSizeF i = iconSize();
    return roundedRect(QRectF(b.x() + offset(), b.y() + (b.height() - i.height()) / 2, i.width(), i.height()));
}

qreal QxImageTextCell::detailLineHeight() const {
    return QFontMetricsF(vb::ui::look::font(vb::ui::look::Small)).height();
}

QRectF QxImageTextCell::titleRectForBounds(const QRectF& b) const {
    if (!hasValue()) return QRectF();
    const QSizeF t = attributedSize();
    const qreal off = offset();
    // With a detail line the two lines are centred together, the title below.
    const qreal below = titleDetail_ ? detailLineHeight() / 2 : 0;
    // In bounds 40 high with a title of 16 and a detail line of 12, y is 12 + 6 = 18. The detail
    // line then starts at 6, and the pair fills 6 to 34, centred on 20.
    const qreal y = b.y() + (b.height() - t.height()) / 2 + below;
    if (image().isNull()) return QRectF(b.x() + 2 * off + 16, y, t.width() + kTitlePadding, t.height());
    const QSizeF i = iconSize();
    qreal width = t.width() + kTitlePadding;
    if (!useInTree_) {
        const qreal room = std::max<qreal>(0, b.width() - off - i.width());
        // Outside a tree the title must fit beside the icon. With bounds 200 wide, offset 5 and an
        // icon of 16, room is 179: a text of 100 keeps its 112, one of 170 is cut to 162. A room
        // below 17 gives a negative width, which drawOneLine skips. In a tree the full width
        // stays.
        if (!(room > t.width() + kTitlePadding)) width = room - 17;
    }
    return roundedRect(QRectF(b.x() + i.width() + 2 * off, y, width, t.height()));
}

QRectF QxImageTextCell::imageTextBound(const QRectF& b) const {
    if (image().isNull()) return b;
    const QSizeF i = iconSize();
    const QSizeF t = attributedSize();
    // Covers icon, title and the gaps around them but never more than the bounds; the hand cursor
    // uses this area.
    const qreal width = std::min(2 * offset() + i.width() + t.width() + kTitlePadding, b.width());
    return roundedRect(QRectF(b.x(), b.y(), width, b.height()));
}

// The button starts where the title's rectangle ends, so it moves with the title's length, and its
// top is level with the icon's.
QRectF QxImageTextCell::ejectButtonBound(const QRectF& b) const {
    const QRectF title = titleRectForBounds(b);
    const QRectF icon = imageRectForBounds(b);
    return roundedRect(QRectF(title.x() + title.width(), icon.y(), kEjectSide, kEjectSide));
}

QRectF QxImageTextCell::getDetailTitleRect(const QRectF& b) const {
    // One detail line straight above the title, as wide as the title.
    const QRectF title = titleRectForBounds(b);
    const qreal h = detailLineHeight();
    return roundedRect(QRectF(title.x(), title.y() - h, title.width(), h));
}

QSizeF QxImageTextCell::cellSize() const {
    QSizeF s = TextFieldCell::cellSize();
    s.rwidth() += iconSize().width() + offset() + kTitlePadding;
    if (hasEjectBtn_) s.rwidth() += kEjectSide;
    return s;
}

QSizeF QxImageTextCell::cellSizeForBounds(const QRectF& b) const {
    const QSizeF i = iconSize();
    qreal width = 2 * offset() + i.width() + attributedSize().width() + kTitlePadding;
    if (hasEjectBtn_) width += kEjectSide;
    // A tree cell may ask for more width than the bounds offer; elsewhere the bounds are the
    // limit.
    if (!useInTree_) width = std::min(width, b.width());
    return QSizeF(width, std::min(i.height(), b.height()));
}

std::optional<AttributedString> QxImageTextCell::getDetailFontAttributes() {
    if (!titleDetail_) return std::nullopt;
    // The default black is stored on first use, which is why this method is not const. A
    // highlighted cell shows black whatever colour was chosen, and the stored colour returns
    // afterwards.
    if (!titleDetailColor_) titleDetailColor_ = QColor(Qt::black);
    const QColor color = isHighlighted() ? QColor(Qt::black) : *titleDetailColor_;
    return AttributedString(*titleDetail_, TextAttributes(vb::ui::look::font(vb::ui::look::Small), color));
}

// --- drawing ------------------------------------------------------------------------------------

void QxImageTextCell::drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    (void)view;
    if (!image().isNull()) vb::ui::drawImage(painter, image(), imageRectForBounds(frame), iconAlpha_);

    AttributedString title = attributedStringValue();
    // On the selection the title reads as selected text does, unless the
    // grey scheme or the page chose a colour of its own.
    if (isHighlighted() && textColorEnum_ != 1 && title.length() > 0) {
        const std::optional<QColor> own = title.attributesAt(0).foregroundColor;
        // No colour, or the ordinary text colour, counts as not chosen and gives way to the
        // selection's. The first character speaks for the whole title.
        if (!own || *own == vb::ui::look::color(vb::ui::look::Text)) {
            TextAttributes selected;
            selected.foregroundColor = vb::ui::look::color(vb::ui::look::SelectedText);
            title.addAttributes(0, title.length(), selected);
        }
    }
    if (needShadow_) {
        TextAttributes shadow;
        QColor shade = QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.3f);
        shadow.shadow = vb::ui::Shadow{QPointF(0, -1), 0, shade};
        title.addAttributes(0, title.length(), shadow);
    }

    // Rebuilt at each drawing, since its colour depends on the highlight state.
    detailFontAttributes_ = getDetailFontAttributes();
    if (detailFontAttributes_)
        drawOneLine(painter, *detailFontAttributes_, getDetailTitleRect(frame), alignment(), Qt::ElideMiddle);

    if (hasValue()) drawOneLine(painter, title, titleRectForBounds(frame), alignment(), Qt::ElideRight);
}

std::optional<QColor> QxImageTextCell::highlightColorWithFrame(const QRectF& frame, CellHost* view) const {
    (void)frame, (void)view;
    return std::nullopt;
}

void QxImageTextCell::setHighlighted(bool highlighted) {
    TextFieldCell::setHighlighted(highlighted);
    // In scheme 1 the greys are set here, darker when highlighted, and drawWithFrame leaves that
    // scheme's title colour alone.
    if (textColorEnum_ == 1) setTextColor(highlighted ? QColor(51, 51, 51) : QColor(101, 101, 101));
}

// --- mouse ---------------------------------------------------------------------------------------

unsigned QxImageTextCell::hitTestForEvent(const Event& event, const QRectF& frame, CellHost* view) const {
    const QPointF p = view->convertPointFromWindow(event.locationInWindow());
    const bool flipped = view->isFlipped();
    // The title is tested first, then the icon, then the button, so where rectangles overlap the
    // earlier one wins. The button alone reports a trackable area.
    if (vb::ui::mouseInRect(p, titleRectForBounds(frame), flipped))
        return vb::cells::CellHitContentArea | vb::cells::CellHitEditableTextArea;
    if (vb::ui::mouseInRect(p, imageRectForBounds(frame), flipped)) return vb::cells::CellHitContentArea;
    if (hasEjectBtn_ && vb::ui::mouseInRect(p, ejectButtonBound(frame), flipped))
        return vb::cells::CellHitContentArea | vb::cells::CellHitTrackableArea;
    return vb::cells::CellHitNone;
}

void QxImageTextCell::followPointer(const Event& e) {
    const bool inside = pointInside(e, trackedEject_);
    // Redraws when the pointer crosses the button's edge, not on every move.
    if (inside != clickBtn_) {
        clickBtn_ = inside;
        if (CellHost* view = tracking().view) view->setNeedsDisplayInRect(tracking().frame);
    }
    if (e.type() == vb::ui::MouseEntered || e.type() == vb::ui::MouseExited)
        if (CellHost* view = tracking().view) view->dispatchEvent(e);
}

bool QxImageTextCell::beginTracking(const Event& event, const QRectF& frame, CellHost* view, bool untilMouseUp) {
    // Set before the early returns, so the tracking state describes this press even when no
    // tracking follows.
    tracking() = Tracking{frame, view, untilMouseUp, false};
    if (!hasEjectBtn_) return false;
    setControlView(view);
    // Fixed for the whole press: a title that changes meanwhile does not move the area being
    // followed.
    trackedEject_ = ejectButtonBound(frame);
    // A release cannot start a press, so clickBtn_ is left untouched.
    if (event.type() == vb::ui::LeftMouseUp) return false;
    followPointer(event);
    return true;
}

bool QxImageTextCell::continueTracking(const Event& event) {
    // Where the button goes up decides too, also when no drag reported the last move.
    followPointer(event);
    return event.type() != vb::ui::LeftMouseUp;
}

bool QxImageTextCell::endTracking(bool mouseIsUp) {
    // Copied out first, because the reset below clears both, and the redraw and the action still
    // need them.
    CellHost* view = tracking().view;
    const QRectF frame = tracking().frame;
    tracking() = Tracking{};
    // Events that stopped coming (the list went away) released nothing on the button.
    if (!mouseIsUp) clickBtn_ = false;
    if (clickBtn_) {
        // Cleared before the action is sent, so code run by the action finds the button already
        // released.
        clickBtn_ = false;
        if (view) view->setNeedsDisplayInRect(frame);
        if (ejectAction_) sendAction(ejectAction_, view ? view->hostWidget() : nullptr);
    }
    return true;
}

void QxImageTextCell::addCursorRectForView(CellHost* view, const QRectF& frame) {
    if (!cursorUpdate_) return;
    // Clipped to the visible part, so a row scrolled partly out of view claims no cursor area
    // beyond it.
    const QRectF r = imageTextBound(frame).intersected(view->visibleRect());
    if (!r.isEmpty()) view->addCursorRect(r, QCursor(Qt::PointingHandCursor));
}

void QxImageTextCell::addTrackingAreasForView(CellHost* view, const QRectF& frame, const QVariant& userInfo,
                                              QPointF mouseLocation) {
    if (!hasEjectBtn_) return;
    const QRectF r = ejectButtonBound(frame).intersected(view->visibleRect());
    if (r.isEmpty()) return;
    unsigned options =
        vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways | vb::ui::TrackingEnabledDuringMouseDrag;
    const bool inside = vb::ui::mouseInRect(mouseLocation, r, view->isFlipped());
    // With the pointer already inside there is no entry to wait for; this option lets the first
    // exit be reported.
    if (inside) options |= vb::ui::TrackingAssumeInside;
    view->addTrackingArea(r, options, userInfo);
    if (inside) view->setNeedsDisplayInRect(r);
}

void QxImageTextCell::mouseEntered(const Event& event) {
    (void)event;
    // The flag alone changes nothing on screen; the control view, if one is set, is asked to
    // update the cell.
    mouseOverBtn_ = true;
    if (controlView()) controlView()->updateCell(this);
}

void QxImageTextCell::mouseExited(const Event& event) {
    (void)event;
    mouseOverBtn_ = false;
    if (controlView()) controlView()->updateCell(this);
}

// --- editing ---------------------------------------------------------------------------------------

QRectF QxImageTextCell::editorFrame(const QRectF& frame) const {
    const QRectF t = titleRectForBounds(frame);
    QRectF r(t.x() - 2, t.y(), t.width() + 5, t.height());
    const qreal d = (r.x() - frame.x()) + 1;
    // Widens the editor towards the frame's right edge, leaving one point. In a frame 200 wide at
    // x 0, a title at 30 with width 60 gives an editor at 28, 65 wide; d is 29, so it grows to 171
    // and ends at 199. A wider editor is not shrunk.
    if (frame.width() - d > r.width()) r.setWidth(frame.width() - d);
    return r;
}

void QxImageTextCell::editWithFrame(const QRectF& frame, CellHost* view, vb::cells::FieldEditor* editor,
                                    QObject* delegate, const Event* event) {
    TextFieldCell::editWithFrame(editorFrame(frame), view, editor, delegate, event);
}

void QxImageTextCell::selectWithFrame(const QRectF& frame, CellHost* view, vb::cells::FieldEditor* editor,
                                      QObject* delegate, int start, int length) {
    QRectF r = editorFrame(frame);
    const qreal tw = attributedSize().width();
    // Makes room for wrapped lines, counting 6 points of the width as unusable. At width 106, a
    // text over 100 gets double height and one over 200 triple.
    if (tw > 2 * (r.width() - 6))
        r.setHeight(r.height() * 3);
    else if (tw > r.width() - 6)
        r.setHeight(r.height() * 2);
    const QString title = stringValue();
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    // Leaves the file extension out of the selection: "report.txt" gives length 6, and
    // "archive.tar.gz" gives 11. A name without a dot, or with its last dot in front as in
    // ".profile", keeps the caller's length.
    if (dot > 0) length = int(dot);
    TextFieldCell::selectWithFrame(r, view, editor, delegate, start, length);
    // The extra height above is of use only when the editor wraps its text.
    if (editor) editor->setWrapping(true);
}
