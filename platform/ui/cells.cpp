/*
 * Draws and operates texts, headers and buttons as cells, light objects that are not widgets and
 * borrow one through a CellHost. CellView hosts a single cell, CellDelegate serves the items of a
 * list, and CellHeaderView the sections of a header; the last two work on copies of a stored cell,
 * filled from the model for each use. A press runs through hitTestForEvent, beginTracking,
 * continueTracking and endTracking in that order, fed by the host's mouse events or by the loop in
 * trackMouse. The tracking state lives in the cell, so the same cell object must last from press
 * to release.
 */
#include "platform/ui/cells.h"

#include "platform/ui/geometry.h"
#include "platform/ui/look.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>
#include <cmath>

namespace vb::cells {

using vb::ui::AttributedString;
using vb::ui::Event;
using vb::ui::TextAttributes;

// Natural alignment and the remaining values fall under the default and are drawn from the left.
AttributedString::Alignment drawingAlignment(int alignment) {
    switch (alignment) {
    case TextAlignmentRight: return AttributedString::Right;
    case TextAlignmentCenter: return AttributedString::Center;
    default: return AttributedString::Left;
    }
}

// Rounds the four numbers separately, so the right edge is not rounded itself: x 1.4 with width
// 2.4 becomes 1 and 2, ending at 3 although the old edge was at 3.8.
QRectF roundedRect(const QRectF& r) {
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
}

// --- CellHost -----------------------------------------------------------------------------

QPointF CellHost::convertPointFromWindow(QPointF windowPoint) const {
    QWidget* host = hostWidget();
    // Without a widget there is nothing to convert against, and the point comes back unchanged.
    if (!host) return windowPoint;
    QWidget* top = host->window();
    // Window points count y upward from the bottom, Qt counts it downward from the top. In a
    // window 300 high, y = 280 becomes 20.
    const QPointF inTop(windowPoint.x(), top->height() - windowPoint.y());
    return host->mapFrom(top, inTop);
}

QPointF CellHost::mouseLocation() const {
    QWidget* host = hostWidget();
    return host ? QPointF(host->mapFromGlobal(QCursor::pos())) : QPointF();
}

QRectF CellHost::visibleRect() const {
    QWidget* host = hostWidget();
    return host ? QRectF(host->visibleRegion().boundingRect()) : QRectF();
}

void CellHost::setNeedsDisplayInRect(const QRectF& rect) {
    // toAlignedRect widens to whole pixels, so edges at 0.5 and 10.5 repaint 0 to 11 and no partly
    // covered pixel keeps old content.
    if (QWidget* host = hostWidget()) host->update(rect.toAlignedRect());
}

void CellHost::updateCell(Cell* cell) {
    (void)cell;
    // The host does not know here where the cell lies, so the entire widget is repainted.
    if (QWidget* host = hostWidget()) host->update();
}

namespace {
// Ends a wait for events when the watched window hides or the host goes away.
class WaitGuard : public QObject {
public:
    WaitGuard(QEventLoop* loop, QWidget* window) : loop_(loop) {
        if (window) window->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // A hidden window may get no further mouse events, which would leave the wait without an
        // end.
        if (event->type() == QEvent::Hide) loop_->quit();
        // The guard just watches; the window still handles its events itself.
        return false;
    }

private:
    QEventLoop* loop_;
};
}  // namespace

// Runs a nested event loop until a matching event arrives for the host's window, that window
// hides, or the host is destroyed. An empty result means the wait ended without an event, and
// callers have to treat it as a broken-off track.
std::optional<Event> CellHost::nextEventMatchingMask(vb::ui::EventMask mask) {
    QPointer<QWidget> host = hostWidget();
    if (!host || !host->isVisible()) return std::nullopt;
    QPointer<QWidget> window = host->window();
    std::optional<Event> next;
    QEventLoop loop;
    const auto id = vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(mask, [&](Event* e) -> Event* {
        // Events of other windows pass through untouched, and so do further matches once one is
        // held, since the loop may still deliver some before it quits.
        if (next || e->window() != window) return e;
        next = *e;
        loop.quit();
        // Returning null keeps the event from normal delivery; the caller of this function handles
        // it instead.
        return nullptr;
    });
    WaitGuard guard(&loop, window);
    QObject::connect(host, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    // The monitor's lambda refers to next, loop and window on this stack, so it has to be removed
    // before they go.
    vb::ui::EventMonitor::removeMonitor(id);
    // An event caught before the host went away is dropped, because the caller would go on to use
    // that host.
    if (!host) return std::nullopt;
    return next;
}

// --- Cell -----------------------------------------------------------------------------------

Cell::Cell() : font_(vb::ui::look::font(vb::ui::look::Body)) {}
Cell::Cell(const QString& text) : Cell() { value_ = text; }
Cell::~Cell() = default;

// Any attributed text is dropped, since attributedStringValue prefers it and would go on showing
// the old text.
void Cell::setStringValue(const QString& text) {
    value_ = text;
    attributed_.reset();
}

void Cell::clearValue() {
    value_.reset();
    attributed_.reset();
}

// Plain text is given its attributes at the time of the call, so later changes of font or colour
// show without setting the text again. Subclasses choose the look by overriding textAttributes.
AttributedString Cell::attributedStringValue() const {
    if (attributed_) return *attributed_;
    return AttributedString(stringValue(), textAttributes());
}

TextAttributes Cell::textAttributes() const { return TextAttributes(font_, vb::ui::look::color(vb::ui::look::Text)); }

void Cell::setAttributedStringValue(const AttributedString& text) {
    // The plain value is kept in step, so stringValue and the editor see the same characters as
    // the attributed text.
    value_ = text.string();
    attributed_ = text;
}

QSizeF Cell::attributedSize() const {
    if (!hasValue()) return QSizeF(0, 0);
    return attributedStringValue().size();
}

void Cell::setTarget(QObject* target) {
    target_ = target;
    // Remembers that a target was set, which sendAction needs once target_ itself has become null.
    hasTarget_ = target != nullptr;
}

// An action without a target is sent, but one whose target has since gone is not. The result says
// whether the action was called.
bool Cell::sendAction(const Action& action, QObject* sender) const {
    if (!action || (hasTarget_ && !target_)) return false;
    action(sender);
    return true;
}

void Cell::drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    drawInteriorWithFrame(painter, frame, view);
}

void Cell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    (void)painter, (void)frame, (void)view;
}

std::optional<QColor> Cell::highlightColorWithFrame(const QRectF& frame, CellHost* view) const {
    (void)frame, (void)view;
    return vb::ui::look::color(vb::ui::look::Accent);
}

// Centres the image at its own size without scaling. An image wider than the bounds sticks out on
// both sides: 20 wide in 16 starts 2 to the left.
QRectF Cell::imageRectForBounds(const QRectF& bounds) const {
    if (image_.isNull()) return QRectF();
    const QSizeF s = vb::ui::imagePointSize(image_);
    return QRectF(bounds.x() + (bounds.width() - s.width()) / 2, bounds.y() + (bounds.height() - s.height()) / 2,
                  s.width(), s.height());
}

QSizeF Cell::cellSize() const { return attributedSize(); }

QSizeF Cell::cellSizeForBounds(const QRectF& bounds) const {
    const QSizeF s = cellSize();
    return QSizeF(std::min(s.width(), bounds.width()), std::min(s.height(), bounds.height()));
}

// The view must not be null. This version does not report CellHitTrackableArea, so CellView and
// CellDelegate leave presses on such a cell alone unless a subclass adds that bit.
unsigned Cell::hitTestForEvent(const Event& event, const QRectF& frame, CellHost* view) const {
    const QPointF p = view->convertPointFromWindow(event.locationInWindow());
    if (!vb::ui::mouseInRect(p, frame, view->isFlipped())) return CellHitNone;
    unsigned hit = CellHitContentArea;
    if (editable_ && enabled_) hit |= CellHitEditableTextArea;
    return hit;
}

// Entering and leaving wake the loop in trackMouse as well, but continueTracking just asks to go
// on for them.
vb::ui::EventMask Cell::trackingEventMask() {
    return vb::ui::LeftMouseUpMask | vb::ui::LeftMouseDraggedMask | vb::ui::maskForType(vb::ui::MouseEntered) |
           vb::ui::maskForType(vb::ui::MouseExited);
}

bool Cell::pointInside(const Event& event, const QRectF& rect) const {
    CellHost* view = tracking_.view;
    // No view means no track is under way, as endTracking resets tracking_.
    if (!view) return false;
    return vb::ui::mouseInRect(view->convertPointFromWindow(event.locationInWindow()), rect, view->isFlipped());
}

// Blocks until the track is over and returns true when the button was released inside the frame. A
// host that receives the events itself calls the three steps directly instead.
bool Cell::trackMouse(const Event& event, const QRectF& frame, CellHost* view, bool untilMouseUp) {
    // beginTracking refuses when the event handed in is already the release; the button then
    // counts as up.
    if (!beginTracking(event, frame, view, untilMouseUp)) return endTracking(true);
    for (;;) {
        const std::optional<Event> next = view->nextEventMatchingMask(trackingEventMask());
        // The wait was broken off by a hidden window or a lost host, so this cannot count as a
        // click.
        if (!next) return endTracking(false);
        if (!continueTracking(*next)) return endTracking(next->type() == vb::ui::LeftMouseUp);
    }
}

bool Cell::beginTracking(const Event& event, const QRectF& frame, CellHost* view, bool untilMouseUp) {
    tracking_ = Tracking{frame, view, untilMouseUp, false};
    // Set after tracking_ has been filled, because pointInside reads the view from it.
    tracking_.inside = pointInside(event, frame);
    setHighlighted(tracking_.inside);
    view->updateCell(this);
    return event.type() != vb::ui::LeftMouseUp;
}

// Returns true while the track should go on. The highlight follows the pointer in and out of the
// frame, and a repaint is asked for just when that changes.
bool Cell::continueTracking(const Event& event) {
    if (event.type() != vb::ui::LeftMouseUp && event.type() != vb::ui::LeftMouseDragged) return true;
    const bool in = pointInside(event, tracking_.frame);
    if (in != tracking_.inside) {
        tracking_.inside = in;
        setHighlighted(in);
        if (tracking_.view) tracking_.view->updateCell(this);
    }
    // Tested after the position has been taken over, so endTracking judges the point of release
    // and not the last drag.
    if (event.type() == vb::ui::LeftMouseUp) return false;
    // Without untilMouseUp, dragging out of the frame ends the track at once; with it, the pointer
    // may leave and come back.
    return tracking_.untilMouseUp || in;
}

bool Cell::endTracking(bool mouseIsUp) {
    // Read before tracking_ is reset below, which would clear the answer.
    const bool upInside = mouseIsUp && tracking_.inside;
    setHighlighted(false);
    if (tracking_.view) tracking_.view->updateCell(this);
    tracking_ = Tracking{};
    return upInside;
}

void Cell::setUpFieldEditor(const QRectF& frame, CellHost* view, FieldEditor* editor) const {
    if (!editor) return;
    // Qt hides a widget that gets a new parent and moves it to the parent's origin, so this comes
    // before setFrame and show. An editor already in place keeps its parent.
    if (view && editor->parentWidget() != view->hostWidget()) editor->setParent(view->hostWidget());
    editor->setFont(font_);
    editor->setString(stringValue());
    editor->setFrame(frame);
    editor->show();
    editor->setFocus();
}

void Cell::editWithFrame(const QRectF& frame, CellHost* view, FieldEditor* editor, QObject* delegate,
                         const Event* event) {
    (void)delegate, (void)event;
    setUpFieldEditor(frame, view, editor);
    // Editing starts behind the last character with nothing selected, unlike selectWithFrame,
    // which selects a given range.
    if (editor) editor->moveCursor(QTextCursor::End);
}

void Cell::selectWithFrame(const QRectF& frame, CellHost* view, FieldEditor* editor, QObject* delegate, int start,
                           int length) {
    (void)delegate;
    setUpFieldEditor(frame, view, editor);
    if (editor) editor->setSelectedRange(start, length);
}

void Cell::endEditing(FieldEditor* editor) {
    // Goes through setStringValue, so any attributed text the cell had is replaced by plain text.
    if (editor) setStringValue(editor->string());
}

// --- TextFieldCell ----------------------------------------------------------------------------

TextFieldCell::TextFieldCell() : textColor_(vb::ui::look::color(vb::ui::look::Text)) {}
TextFieldCell::TextFieldCell(const QString& text) : TextFieldCell() { setStringValue(text); }

TextAttributes TextFieldCell::textAttributes() const { return TextAttributes(font(), textColor_); }

// Leaves 2 points free at either side and centres the text vertically. Bounds of 100 by 20 at the
// origin with text 14 high give (2, 3, 96, 14). Text taller than the bounds starts above them and
// is cut by the clip in drawValue.
QRectF TextFieldCell::titleRectForBounds(const QRectF& b) const {
    const QSizeF t = attributedSize();
    return QRectF(b.x() + 2, b.y() + (b.height() - t.height()) / 2, std::max<qreal>(0, b.width() - 4), t.height());
}

void TextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    if (drawsBackground_ && backgroundColor_.isValid()) painter.fillRect(frame, backgroundColor_);
    drawInteriorWithFrame(painter, frame, view);
}

void TextFieldCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    (void)view;
    // A cell without a value draws no text, though drawWithFrame has painted its background by
    // then.
    if (hasValue()) drawValue(painter, titleRectForBounds(frame), frame);
}

void TextFieldCell::drawValue(QPainter& painter, const QRectF& rect, const QRectF& clip) const {
    painter.save();
    // Clips to the full frame and not to the text rectangle; IntersectClip keeps any tighter clip
    // the caller has set, such as the one from CellDelegate::paint.
    painter.setClipRect(clip, Qt::IntersectClip);
    attributedStringValue().draw(painter, rect, drawingAlignment(alignment()), false);
    painter.restore();
}

QSizeF TextFieldCell::cellSize() const {
    const QSizeF t = attributedSize();
    // The 4 extra points are the two side margins of titleRectForBounds, so a cell of this size
    // has just enough width for its text.
    return QSizeF(t.width() + 4, t.height());
}

// --- TableHeaderCell ------------------------------------------------------------------------------

TableHeaderCell::TableHeaderCell() { setFont(vb::ui::look::font(vb::ui::look::Small)); }
TableHeaderCell::TableHeaderCell(const QString& title) : TableHeaderCell() { setStringValue(title); }

void TableHeaderCell::drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    (void)view;
    painter.fillRect(frame, vb::ui::look::color(vb::ui::look::HeaderLight));
    // The separator takes the lowest point of the frame and is painted after the background, which
    // would cover it.
    painter.fillRect(QRectF(frame.x(), frame.bottom() - 1, frame.width(), 1),
                     vb::ui::look::color(vb::ui::look::Separator));
    const AttributedString s = attributedStringValue();
    const QSizeF t = s.size();
    painter.save();
    painter.setClipRect(frame, Qt::IntersectClip);
    // Leaves 4 points at either side and centres the line by its measured height.
    s.draw(painter, QRectF(frame.x() + 4, frame.y() + (frame.height() - t.height()) / 2, frame.width() - 8, t.height()),
           drawingAlignment(alignment()), false);
    painter.restore();
}

// --- ButtonCell --------------------------------------------------------------------------------

ButtonCell::ButtonCell() { setAlignment(TextAlignmentCenter); }
ButtonCell::ButtonCell(const QString& title) : ButtonCell() { setStringValue(title); }

// Built from the plain title at each call, so the colour follows the enabled state and attributes
// set on the cell's text are not used.
AttributedString ButtonCell::attributedTitle() const {
    const QColor color =
        isEnabled() ? vb::ui::look::color(vb::ui::look::Text) : vb::ui::look::color(vb::ui::look::DisabledText);
    return AttributedString(title(), TextAttributes(font(), color));
}

void ButtonCell::setNextState() {
    switch (type_) {
    case PushOnPushOff:
    case Toggle:
    case Switch:
    // The mixed state goes to off, like the on state. Types not listed here keep their state when
    // clicked.
    case Radio: setState(state() == OffState ? OnState : OffState); break;
    default: break;
    }
}

unsigned ButtonCell::hitTestForEvent(const Event& event, const QRectF& frame, CellHost* view) const {
    const QPointF p = view->convertPointFromWindow(event.locationInWindow());
    if (!vb::ui::mouseInRect(p, frame, view->isFlipped())) return CellHitNone;
    // A disabled button still reports a hit on its content but not the trackable area, so its host
    // does not start a track.
    return isEnabled() ? (CellHitContentArea | CellHitTrackableArea) : CellHitContentArea;
}

QImage ButtonCell::displayedImage() const {
    // The mixed state counts as on here. A MomentaryPushIn button ignores its state and shows the
    // alternate image just while pressed.
    const bool on = state() != OffState && type_ != MomentaryPushIn;
    if (!alternateImage_.isNull() && (on || isHighlighted())) return alternateImage_;
    return image();
}

// The margins of 6 and 2 points keep the content off the bezel. cellSize adds them back as 12 and
// 4, so the two have to change together.
QRectF ButtonCell::contentRect(const QRectF& frame) const { return bordered_ ? frame.adjusted(6, 2, -6, -2) : frame; }

// Works from the normal image, so swapping in the alternate one does not alter the layout. In a
// room of 16 by 20, a 32 by 32 image becomes 16 by 16 with either proportional setting, while an 8
// by 8 one is enlarged to 16 by 16 by UpOrDown and kept by Down.
QSizeF ButtonCell::imageDrawSize(const QSizeF& room) const {
    const QSizeF own = vb::ui::imagePointSize(image());
    // An empty size would leave no proportions to scale by.
    if (own.isEmpty()) return QSizeF(0, 0);
    switch (imageScaling_) {
    case ScaleNone: return own;
    case ScaleAxesIndependently: return room;
    case ScaleProportionallyUpOrDown: return own.scaled(room, Qt::KeepAspectRatio);
    case ScaleProportionallyDown:
    default:
        if (own.width() <= room.width() && own.height() <= room.height()) return own;
        return own.scaled(room, Qt::KeepAspectRatio);
    }
}

namespace {
// Shared by the image rectangle, the title rectangle and cellSize, so that the size a button asks
// for fits what it draws.
constexpr qreal kImageTitleGap = 3;
}

// Beside or above a title, the image is placed as if image, gap and title were one block centred
// in the content. With 100 points of width, a 16 wide image and a 40 wide title, ImageLeft starts
// at (100 - 16 - 3 - 40) / 2 = 20.5. When the block is too large, the maximum with 0 holds the
// image at its edge and the title loses room.
QRectF ButtonCell::imageRectForBounds(const QRectF& frame) const {
    if (image().isNull() || imagePosition_ == NoImage) return QRectF();
    const QRectF c = contentRect(frame);
    const QSizeF s = imageDrawSize(c.size());
    // A title that is not drawn, or is drawn across the image, takes no room of its own.
    const QSizeF t = (imagePosition_ == ImageOnly || imagePosition_ == ImageOverlaps || title().isEmpty())
                         ? QSizeF(0, 0)
                         : attributedTitle().size();
    const qreal gap = t.isEmpty() ? 0 : kImageTitleGap;
    qreal x = c.x() + (c.width() - s.width()) / 2;
    qreal y = c.y() + (c.height() - s.height()) / 2;
    switch (imagePosition_) {
    case ImageLeft: x = c.x() + std::max<qreal>(0, (c.width() - s.width() - gap - t.width()) / 2); break;
    case ImageRight:
        x = c.right() - s.width() - std::max<qreal>(0, (c.width() - s.width() - gap - t.width()) / 2);
        break;
    case ImageAbove: y = c.y() + std::max<qreal>(0, (c.height() - s.height() - gap - t.height()) / 2); break;
    case ImageBelow:
        y = c.bottom() - s.height() - std::max<qreal>(0, (c.height() - s.height() - gap - t.height()) / 2);
        break;
    default: break;
    }
    return QRectF(QPointF(x, y), s);
}

// The title gets what the image and the gap leave free, and drawTitle aligns the text inside it.
// With the image from 20.5 to 36.5 in a content width of 100, the rectangle runs from 39.5 to 100.
// Widths and heights stop at 0 when the image fills the content.
QRectF ButtonCell::titleRectForBounds(const QRectF& frame) const {
    const QRectF c = contentRect(frame);
    const QRectF i = imageRectForBounds(frame);
    // With no image to avoid, or with one meant to lie under the text, the title may use the full
    // content area.
    if (i.isEmpty() || imagePosition_ == ImageOverlaps) return c;
    switch (imagePosition_) {
    case ImageLeft:
        return QRectF(i.right() + kImageTitleGap, c.y(), std::max<qreal>(0, c.right() - i.right() - kImageTitleGap),
                      c.height());
    case ImageRight: return QRectF(c.x(), c.y(), std::max<qreal>(0, i.left() - kImageTitleGap - c.x()), c.height());
    case ImageAbove:
        return QRectF(c.x(), i.bottom() + kImageTitleGap, c.width(),
                      std::max<qreal>(0, c.bottom() - i.bottom() - kImageTitleGap));
    case ImageBelow: return QRectF(c.x(), c.y(), c.width(), std::max<qreal>(0, i.top() - kImageTitleGap - c.y()));
    default: return c;
    }
}

void ButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    // The bezel is filled, so it has to be painted before the image and the title.
    if (bordered_) drawBezelWithFrame(painter, frame, view);
    drawInteriorWithFrame(painter, frame, view);
}

void ButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    const QImage img = displayedImage();
    if (!img.isNull() && imagePosition_ != NoImage) drawImage(painter, img, imageRectForBounds(frame), view);
    if (!title().isEmpty() && imagePosition_ != ImageOnly)
        drawTitle(painter, attributedTitle(), titleRectForBounds(frame), view);
}

void ButtonCell::drawBezelWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) {
    (void)view;
    // A button that stays on looks pressed just for the PushOnPushOff and Toggle types; the others
    // show their state by other means, such as the alternate image.
    const bool down = isHighlighted() || (state() != OffState && (type_ == PushOnPushOff || type_ == Toggle));
    // Half a point inward puts the one-point outline on pixel centres, where antialiasing does not
    // smear it across two rows.
    const QRectF r = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = vb::ui::roundedRectPath(r, 4);
    vb::ui::fillGradient(painter, path,
                         down ? vb::ui::gradientStops({QColor(200, 200, 200), QColor(220, 220, 220)})
                              : vb::ui::gradientStops({QColor(235, 235, 235), QColor(255, 255, 255)}),
                         90, true);
    painter.setPen(QColor(170, 170, 170));
    painter.drawPath(path);
    painter.restore();
}

void ButtonCell::drawImage(QPainter& painter, const QImage& image, const QRectF& frame, CellHost* view) {
    (void)view;
    if (image.isNull() || frame.isEmpty()) return;
    // Half opacity marks a disabled button, unless dimming was switched off for it.
    const qreal opacity = (!isEnabled() && dimsWhenDisabled_) ? 0.5 : 1.0;
    vb::ui::drawImage(painter, image, frame, opacity);
}

// Returns the rectangle the text covers, which may be smaller than the frame or, for a long title,
// stick out of it. A text 40 wide centred in a frame of 100 starts 30 points in.
QRectF ButtonCell::drawTitle(QPainter& painter, const AttributedString& title, const QRectF& frame, CellHost* view) {
    (void)view;
    const QSizeF t = title.size();
    qreal x = frame.x();
    switch (alignment()) {
    case TextAlignmentRight: x = frame.right() - t.width(); break;
    case TextAlignmentLeft:
    case TextAlignmentNatural: break;
    default: x = frame.x() + (frame.width() - t.width()) / 2; break;
    }
    const QRectF used(x, frame.y() + (frame.height() - t.height()) / 2, t.width(), t.height());
    // The alignment is already worked into used, so the text is drawn from its left edge.
    title.draw(painter, used, AttributedString::Left, false);
    return used;
}

// A bordered button with a 16 by 16 image at the left of a 40 by 14 title needs 16 + 3 + 40 + 12 =
// 71 by 16 + 4 = 20. Stacked layouts add up heights instead, and overlapping ones take the larger
// of each measure.
QSizeF ButtonCell::cellSize() const {
    const QSizeF i = imagePosition_ == NoImage ? QSizeF(0, 0) : vb::ui::imagePointSize(image());
    const QSizeF t = imagePosition_ == ImageOnly || title().isEmpty() ? QSizeF(0, 0) : attributedTitle().size();
    const qreal pad = bordered_ ? 12 : 0;
    const qreal gap = (!i.isEmpty() && !t.isEmpty()) ? kImageTitleGap : 0;
    if (imagePosition_ == ImageAbove || imagePosition_ == ImageBelow)
        return QSizeF(std::max(i.width(), t.width()) + pad, i.height() + gap + t.height() + (bordered_ ? 4 : 0));
    if (imagePosition_ == ImageOverlaps || imagePosition_ == ImageOnly)
        return QSizeF(std::max(i.width(), t.width()) + pad, std::max(i.height(), t.height()) + (bordered_ ? 4 : 0));
    return QSizeF(i.width() + gap + t.width() + pad, std::max(i.height(), t.height()) + (bordered_ ? 4 : 0));
}

// --- CellView ------------------------------------------------------------------------------------

CellView::CellView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}
CellView::~CellView() = default;

// Takes ownership of the cell. Null is allowed and leaves a view that draws nothing.
void CellView::setCell(std::unique_ptr<Cell> cell) {
    cell_ = std::move(cell);
    if (cell_) {
        cell_->setControlView(this);
        // A new cell knows nothing of the view's state yet; later changes reach it through
        // changeEvent.
        cell_->setEnabled(QWidget::isEnabled());
    }
    // Cursor and tracking areas were made for the previous cell, so they are thrown away and built
    // again from the new one.
    discardCursorRects();
    updateTrackingAreas();
    setNeedsDisplay();
}

QPointF CellView::convertPointFromWindow(QPointF windowPoint) const {
    return View::convertPointFromWindow(windowPoint);
}

QRectF CellView::visibleRect() const { return viewRectFromQt(QRectF(visibleRegion().boundingRect())); }

void CellView::updateCell(Cell* cell) {
    (void)cell;
    setNeedsDisplay();
}

void CellView::addTrackingArea(const QRectF& rect, unsigned options, const QVariant& userInfo) {
    View::addTrackingArea(rect, options, this, userInfo);
}

void CellView::changeEvent(QEvent* event) {
    // Qt sends this change also when a parent widget is enabled or disabled, so the cell follows
    // the effective state.
    if (event->type() == QEvent::EnabledChange && cell_) {
        cell_->setEnabled(QWidget::isEnabled());
        setNeedsDisplay();
    }
    View::changeEvent(event);
}

void CellView::setTag(qint64 tag) {
    if (cell_) cell_->setTag(tag);
}

void CellView::setTarget(QObject* target) {
    if (cell_) cell_->setTarget(target);
}

void CellView::setAction(Action action) {
    if (cell_) cell_->setAction(std::move(action));
}

bool CellView::performAction() { return cell_ && cell_->sendAction(cell_->action(), this); }

void CellView::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    (void)dirtyRect;
    if (cell_) cell_->drawWithFrame(painter, bounds(), this);
}

void CellView::mouseDown(Event& event) {
    // A further press during a track is turned away, so it cannot reset the state of the one under
    // way.
    if (!cell_ || tracking_) {
        event.ignore();
        return;
    }
    const unsigned hit = cell_->hitTestForEvent(event, bounds(), this);
    if (!(hit & CellHitTrackableArea)) {
        event.ignore();
        return;
    }
    tracking_ = true;
    // beginTracking returns false when there is nothing to follow, and the track is then closed in
    // the same call.
    if (!cell_->beginTracking(event, bounds(), this, cell_->prefersTrackingUntilMouseUp())) finishTracking(true);
}

void CellView::mouseDragged(Event& event) {
    if (!tracking_) return event.ignore();
    // The track can end here when the pointer leaves a cell that does not track until release. The
    // button is still down, so no click follows.
    if (!cell_->continueTracking(event)) finishTracking(false);
}

void CellView::mouseUp(Event& event) {
    if (!tracking_) return event.ignore();
    if (!cell_->continueTracking(event)) finishTracking(true);
}

// tracking_ is cleared before the click is passed on, because an action may open a dialog or run
// for long, and the next press must find the view ready. endTracking has removed the highlight by
// then.
void CellView::finishTracking(bool mouseIsUp) {
    tracking_ = false;
    if (cell_ && cell_->endTracking(mouseIsUp)) cellWasClicked();
}

void CellView::cellWasClicked() {}

void CellView::mouseEntered(const Event& event) {
    if (cell_) cell_->mouseEntered(event);
}

void CellView::mouseExited(const Event& event) {
    if (cell_) cell_->mouseExited(event);
}

// Areas are removed before they are added again, so repeated calls do not pile them up.
void CellView::updateTrackingAreas() {
    removeAllTrackingAreas();
    if (cell_) cell_->addTrackingAreasForView(this, bounds(), QVariant(), mouseLocation());
}

void CellView::resetCursorRects() {
    if (cell_) cell_->addCursorRectForView(this, bounds());
}

// --- Button ------------------------------------------------------------------------------------------

Button::Button(const QRectF& frame, QWidget* parent) : CellView(frame, parent) {
    setCell(std::make_unique<ButtonCell>());
}

// Null when another kind of cell has been set; the setters for type, border and image placement
// then change nothing.
ButtonCell* Button::buttonCell() const { return dynamic_cast<ButtonCell*>(cell()); }

QImage Button::image() const { return cell() ? cell()->image() : QImage(); }
void Button::setImage(const QImage& image) {
    if (!cell()) return;
    cell()->setImage(image);
    setNeedsDisplay();
}
QString Button::title() const { return cell() ? cell()->stringValue() : QString(); }
void Button::setTitle(const QString& title) {
    if (!cell()) return;
    cell()->setStringValue(title);
    setNeedsDisplay();
}
int Button::state() const { return cell() ? cell()->state() : 0; }
void Button::setState(int state) {
    if (!cell()) return;
    cell()->setState(state);
    setNeedsDisplay();
}
void Button::setButtonType(ButtonCell::ButtonType type) {
    if (auto* c = buttonCell()) c->setButtonType(type);
}
void Button::setBordered(bool bordered) {
    if (auto* c = buttonCell()) c->setBordered(bordered);
    setNeedsDisplay();
}
void Button::setImageScaling(ButtonCell::ImageScaling scaling) {
    if (auto* c = buttonCell()) c->setImageScaling(scaling);
    setNeedsDisplay();
}
void Button::setImagePosition(ButtonCell::ImagePosition position) {
    if (auto* c = buttonCell()) c->setImagePosition(position);
    setNeedsDisplay();
}

// The state advances before the action runs, so the handler already reads the new one.
void Button::cellWasClicked() {
    if (auto* c = buttonCell()) c->setNextState();
    setNeedsDisplay();
    // The action may delete this button, and the signal must not be sent from an object that is
    // gone.
    QPointer<Button> self(this);
    performAction();
    if (self) emit clicked(this);
}

// --- FieldEditor -------------------------------------------------------------------------------------

FieldEditor::FieldEditor(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::Box);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next widget instead of being typed into the text.
    setTabChangesFocus(true);
    // Without the document's own margin the text starts right at the edge of the area that
    // setFrame gives it.
    document()->setDocumentMargin(0);
    setWrapping(false);
}

void FieldEditor::setString(const QString& text) { setPlainText(text); }

void FieldEditor::setFrame(const QRectF& frame) {
    frame_ = frame;
    // The text gets the whole frame; the editor's thin border lies around it.
    const qreal border = frameWidth();
    setGeometry(vb::ui::pixelRect(frame.adjusted(-border, -border, border, border)));
}

void FieldEditor::setWrapping(bool wraps) { setLineWrapMode(wraps ? WidgetWidth : NoWrap); }

bool FieldEditor::isWrapping() const { return lineWrapMode() != NoWrap; }

// Ranges beyond the text are cut to fit: in a text of 5 characters, start 3 with length 10 selects
// the last 2. A start past the end yields an empty selection there.
void FieldEditor::setSelectedRange(int start, int length) {
    const int size = int(toPlainText().size());
    start = std::clamp(start, 0, size);
    length = std::clamp(length, 0, size - start);
    QTextCursor c = textCursor();
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

QPair<int, int> FieldEditor::selectedRange() const {
    const QTextCursor c = textCursor();
    // Counted from the lower end, so a selection made backwards gives the same pair.
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

// Return and Enter report a commit, Escape a cancel. They are not passed on, so no line break
// enters the text; the receiver of the signal decides what happens to the editor.
void FieldEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit editingEnded(true);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        emit editingEnded(false);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// --- CellDelegate -------------------------------------------------------------------------------------

class CellDelegate::Host : public CellHost {
public:
    explicit Host(CellDelegate* owner) : owner_(owner) {}
    // Frames handed to the cells are in viewport coordinates, so the viewport is the widget to
    // convert and repaint with. Null once the view has gone.
    QWidget* hostWidget() const override { return owner_->view_ ? owner_->view_->viewport() : nullptr; }
    QRectF visibleRect() const override {
        QWidget* w = hostWidget();
        return w ? QRectF(w->rect()) : QRectF();
    }
    void addTrackingArea(const QRectF& rect, unsigned options, const QVariant& userInfo) override {
        // Areas are kept just while pointerMoved is asking for them; calls at other times leave no
        // trace.
        if (collecting) areas.append({rect, options, userInfo});
    }
    void addCursorRect(const QRectF& rect, const QCursor& cursor) override {
        if (collecting) cursors.append({rect, cursor});
    }

    struct Area {
        QRectF rect;
        unsigned options;
        QVariant userInfo;
    };
    struct CursorArea {
        QRectF rect;
        QCursor cursor;
    };
    bool collecting = false;
    QList<Area> areas;
    QList<CursorArea> cursors;

private:
    CellDelegate* owner_;
};

CellDelegate::CellDelegate(std::unique_ptr<Cell> prototype, QAbstractItemView* view)
    : QStyledItemDelegate(view),
      prototype_(std::move(prototype)),
      view_(view),
      viewObject_(view),
      viewport_(view ? view->viewport() : nullptr),
      host_(std::make_unique<Host>(this)) {
    if (view_) {
        view_->viewport()->installEventFilter(this);
        // Without this Qt reports moves only while a button is held, and pointerMoved would not
        // hear of plain hovering.
        view_->viewport()->setMouseTracking(true);
    }
}

CellDelegate::~CellDelegate() = default;

CellHost* CellDelegate::host() const { return host_.get(); }

bool CellDelegate::handlesColumn(const QModelIndex& index) const {
    // A view may use other delegates for some rows or columns, and their items must not react to
    // this delegate's mouse handling.
    return view_ && index.isValid() && view_->itemDelegateForIndex(index) == this;
}

namespace {
// Images and pixmaps are taken at their own size, while an icon is rendered at the list's icon
// size, or 16 by 16 when none is set. At a pixel ratio of 2 that asks for 32 by 32 pixels. Other
// kinds of value give a null image, and preparedCell then keeps the prototype's.
QImage imageFromDecoration(const QVariant& v, QSize iconSize, qreal dpr) {
    if (v.canConvert<QImage>() && v.typeId() == QMetaType::QImage) return v.value<QImage>();
    if (v.typeId() == QMetaType::QPixmap) return v.value<QPixmap>().toImage();
    if (v.typeId() == QMetaType::QIcon) {
        const QIcon icon = v.value<QIcon>();
        if (icon.isNull()) return {};
        if (!iconSize.isValid() || iconSize.isEmpty()) iconSize = QSize(16, 16);
        return icon.pixmap(iconSize, dpr).toImage();
    }
    return {};
}
}  // namespace

// Makes a fresh copy of the prototype for one item, so nothing set for one row shows up in
// another. Roles without a valid value leave the prototype's setting in place, and an invalid
// index gives the plain copy.
std::unique_ptr<Cell> CellDelegate::preparedCell(const QModelIndex& index) const {
    std::unique_ptr<Cell> cell = prototype_->copy();
    cell->setControlView(host_.get());
    if (!index.isValid()) return cell;
    const QVariant display = index.data(Qt::DisplayRole);
    if (display.isValid()) cell->setStringValue(display.toString());
    const qreal dpr = view_ ? view_->devicePixelRatioF() : 1.0;
    const QImage image = imageFromDecoration(index.data(Qt::DecorationRole), view_ ? view_->iconSize() : QSize(), dpr);
    if (!image.isNull()) cell->setImage(image);
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid()) {
        const auto s = check.value<Qt::CheckState>();
        cell->setState(s == Qt::Checked ? OnState : s == Qt::Unchecked ? OffState : MixedState);
    }
    const Qt::ItemFlags flags = index.flags();
    cell->setEnabled(flags & Qt::ItemIsEnabled);
    cell->setEditable(flags & Qt::ItemIsEditable);
    // Runs after the model's values have been filled in, so the hook can override them; the
    // highlight is set later and is not the hook's to decide.
    if (willDisplay_) willDisplay_(*cell, index);
    bool selected = false;
    if (view_ && view_->selectionModel()) {
        // When the list selects by rows the whole row is asked for, otherwise the single item.
        selected = view_->selectionBehavior() == QAbstractItemView::SelectRows
                       ? view_->selectionModel()->isRowSelected(index.row(), index.parent())
                       : view_->selectionModel()->isSelected(index);
    }
    cell->setHighlighted(selected);
    return cell;
}

QRectF CellDelegate::cellFrame(const QModelIndex& index) const {
    return view_ ? QRectF(view_->visualRect(index)) : QRectF();
}

void CellDelegate::drawBackground(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The row's background and selection are the list's; the cell draws its content.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    drawBackground(painter, option, index);
    std::unique_ptr<Cell> cell = preparedCell(index);
    painter->save();
    // Keeps a cell that draws past its frame from painting over its neighbours.
    painter->setClipRect(option.rect, Qt::IntersectClip);
    cell->drawWithFrame(*painter, QRectF(option.rect), host_.get());
    painter->restore();
}

QSize CellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSizeF s = preparedCell(index)->cellSize();
    // A fixed row height overrides both the style's and the cell's height; 22.5 is rounded up to
    // 23.
    if (rowHeight_ > 0) return QSize(int(std::ceil(s.width())), int(std::ceil(rowHeight_)));
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // Otherwise the taller of the two heights wins, so neither the style's row nor the cell's
    // content is cut short.
    return QSize(int(std::ceil(s.width())), std::max(base.height(), int(std::ceil(s.height()))));
}

QWidget* CellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    (void)option, (void)index;
    auto* editor = new FieldEditor(parent);
    auto* self = const_cast<CellDelegate*>(this);
    connect(editor, &FieldEditor::editingEnded, self, [self, editor](bool committed) {
        // The text is committed before the editor is closed, as closing gives it up. A cancel
        // writes nothing and asks the view to revert.
        if (committed) emit self->commitData(editor);
        emit self->closeEditor(editor, committed ? NoHint : RevertModelCache);
    });
    return editor;
}

namespace {
// Name of the property that marks an editor whose text and place have been set once by
// updateEditorGeometry.
constexpr const char* kPlacedByCell = "vbPlacedByCell";
}

void CellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* field = qobject_cast<FieldEditor*>(editor);
    if (!field) return QStyledItemDelegate::setEditorData(editor, index);
    // Once the cell has placed the editor, the text and selection are the user's.
    if (field->property(kPlacedByCell).toBool()) return;
    field->setString(index.data(Qt::EditRole).toString());
}

void CellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* field = qobject_cast<FieldEditor*>(editor);
    if (!field) return QStyledItemDelegate::setModelData(editor, model, index);
    model->setData(index, field->string(), Qt::EditRole);
}

void CellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    auto* field = qobject_cast<FieldEditor*>(editor);
    if (!field) return QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    // selectWithFrame below sets the text and selects it, so a second run would overwrite what the
    // user has typed.
    if (field->property(kPlacedByCell).toBool()) return;
    std::unique_ptr<Cell> cell = preparedCell(index);
    const QString text = index.data(Qt::EditRole).toString();
    // The editor is filled from the cell's string, so the edit text has to replace the display
    // text first; a model may give different values for the two.
    cell->setStringValue(text);
    cell->selectWithFrame(QRectF(option.rect), host_.get(), field, const_cast<CellDelegate*>(this), 0,
                          int(text.size()));
    field->setProperty(kPlacedByCell, true);
}

bool CellDelegate::eventFilter(QObject* watched, QEvent* event) {
    // The watched pointer is compared by address first. The cast then asks for the object's
    // present type, so events arriving while the view is being torn down, when it is no longer an
    // item view, go to the base class.
    if (watched == viewport_ && qobject_cast<QAbstractItemView*>(viewObject_.data()) && view_ &&
        watched == view_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            // Presses of any button are swallowed during a track, so the list does not change its
            // selection meanwhile.
            if (tracked_) return true;
            if (me->button() == Qt::LeftButton && trackPress(me)) return true;
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (tracked_) return trackFollowing(me);
            if (me->buttons() == Qt::NoButton) pointerMoved(me->position());
            break;
        }
        case QEvent::MouseButtonRelease:
            if (tracked_) return trackFollowing(static_cast<QMouseEvent*>(event));
            break;
        // A point far outside the items makes pointerMoved find none, which ends the hover and
        // takes back the cursor.
        case QEvent::Leave: pointerMoved(QPointF(-1e6, -1e6)); break;
        default: break;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

// Returns true when the press belongs to a cell and the view must not see it. False leaves the
// list to select or edit as usual.
bool CellDelegate::trackPress(QMouseEvent* qt) {
    if (tracked_) return true;
    const QModelIndex index = view_->indexAt(qt->position().toPoint());
    if (!handlesColumn(index)) return false;
    Event event;
    if (!Event::fromQt(qt, view_->window(), &event)) return false;
    std::unique_ptr<Cell> cell = preparedCell(index);
    const QRectF frame = cellFrame(index);
    if (!(cell->hitTestForEvent(event, frame, host_.get()) & CellHitTrackableArea)) return false;
    // This copy is kept for the track because it holds the tracking state; a freshly prepared one
    // would know nothing of the press.
    tracked_ = std::move(cell);
    trackedIndex_ = index;
    if (!tracked_->beginTracking(event, frame, host_.get(), tracked_->prefersTrackingUntilMouseUp()))
        finishTracking(true);
    return true;
}

// The result tells eventFilter whether to swallow the event. During a track that includes events
// that cannot be converted and releases of other buttons.
bool CellDelegate::trackFollowing(QMouseEvent* qt) {
    if (!tracked_) return false;
    Event event;
    if (!Event::fromQt(qt, view_->window(), &event)) return true;
    if (qt->type() == QEvent::MouseMove) {
        // A move without the left button is not part of the drag and is left to the view.
        if (!(qt->buttons() & Qt::LeftButton)) return false;
        if (!tracked_->continueTracking(event)) finishTracking(false);
        return true;
    }
    if (qt->type() == QEvent::MouseButtonRelease && qt->button() == Qt::LeftButton) {
        if (!tracked_->continueTracking(event)) finishTracking(true);
        return true;
    }
    return true;
}

void CellDelegate::finishTracking(bool mouseIsUp) {
    // The members are emptied before anything else runs, because setting model data or sending the
    // action can lead back into this delegate.
    std::unique_ptr<Cell> cell = std::move(tracked_);
    const QPersistentModelIndex at = trackedIndex_;
    trackedIndex_ = QPersistentModelIndex();
    QPointer<QAbstractItemView> view(view_);
    const bool upInside = cell->endTracking(mouseIsUp);
    if (!view) return;
    // The index is persistent and may have turned invalid if its row was removed during the track;
    // then nothing is changed or sent.
    if (auto* button = dynamic_cast<ButtonCell*>(cell.get()); button && upInside && at.isValid()) {
        // This advances the state of the copy, which is thrown away afterwards. The change lasts
        // when the item is user-checkable and the model stores it.
        button->setNextState();
        if (at.flags() & Qt::ItemIsUserCheckable) {
            const Qt::CheckState s = button->state() == OnState    ? Qt::Checked
                                     : button->state() == OffState ? Qt::Unchecked
                                                                   : Qt::PartiallyChecked;
            const_cast<QAbstractItemModel*>(at.model())->setData(at, s, Qt::CheckStateRole);
        }
        // The model is written first, so the action finds the new state there. The view is tested
        // again because listeners to that change may have deleted it.
        if (view) button->sendAction(button->action(), view);
    }
    if (view) view->viewport()->update();
}

// Builds the cell under the pointer, collects its cursor and tracking areas through the host, and
// from them sets the cursor and sends enter and leave to the cells. The areas are made anew at
// each move, so none has to be kept up to date while the list scrolls.
void CellDelegate::pointerMoved(QPointF point) {
    if (!view_) return;
    const QModelIndex index = view_->indexAt(point.toPoint());
    std::unique_ptr<Cell> cell;
    host_->areas.clear();
    host_->cursors.clear();
    if (handlesColumn(index)) {
        cell = preparedCell(index);
        const QRectF frame = cellFrame(index);
        host_->collecting = true;
        cell->addTrackingAreasForView(host_.get(), frame, QVariant::fromValue(QPersistentModelIndex(index)), point);
        cell->addCursorRectForView(host_.get(), frame);
        host_->collecting = false;
    }
    QWidget* viewport = view_->viewport();
    const QCursor* cursor = nullptr;
    // The search does not stop at the first match, so where areas overlap the one added last
    // decides.
    for (const auto& c : host_->cursors)
        if (vb::ui::mouseInRect(point, c.rect, true)) cursor = &c.cursor;
    if (cursor)
        viewport->setCursor(*cursor);
    else if (viewport->testAttribute(Qt::WA_SetCursor))
        viewport->unsetCursor();

    bool inside = false;
    for (const auto& a : host_->areas)
        if ((a.options & vb::ui::TrackingMouseEnteredAndExited) && vb::ui::mouseInRect(point, a.rect, true))
            inside = true;
    QWidget* window = view_->window();
    const QPointF inWindow = viewport->mapTo(window, point);
    // Cells expect window points that count from the bottom, so y is turned round as in
    // convertPointFromWindow.
    const QPointF windowPoint(inWindow.x(), window->height() - inWindow.y());
    // Leaving is sent before entering. When the pointer goes from one row to the next, the old
    // cell gets its exit here and the new one its entry below, in the same call.
    if (hovered_ && (!inside || QModelIndex(hoveredIndex_) != index)) {
        std::unique_ptr<Cell> old = std::move(hovered_);
        hoveredIndex_ = QPersistentModelIndex();
        old->mouseExited(Event(vb::ui::MouseExited, window, windowPoint));
    }
    if (inside && !hovered_ && cell) {
        // The cell is kept while hovered, so the exit goes to the same object that got the entry.
        // Moves within the same item then send nothing more.
        hovered_ = std::move(cell);
        hoveredIndex_ = index;
        hovered_->mouseEntered(Event(vb::ui::MouseEntered, window, windowPoint));
    }
}

// --- CellHeaderView -------------------------------------------------------------------------------------

class CellHeaderView::Host : public CellHost {
public:
    explicit Host(CellHeaderView* owner) : owner_(owner) {}
    QWidget* hostWidget() const override { return owner_->viewport(); }

private:
    CellHeaderView* owner_;
};

CellHeaderView::CellHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent), host_(std::make_unique<Host>(this)) {}

CellHeaderView::~CellHeaderView() = default;

// Takes ownership of the cell and replaces one already set for this section. Null removes it, and
// the section goes back to a default cell.
void CellHeaderView::setHeaderCell(int logicalIndex, std::unique_ptr<TableHeaderCell> cell) {
    if (cell)
        cells_[logicalIndex] = std::move(cell);
    else
        cells_.erase(logicalIndex);
    viewport()->update();
}

TableHeaderCell* CellHeaderView::headerCell(int logicalIndex) const {
    auto it = cells_.find(logicalIndex);
    return it == cells_.end() ? nullptr : it->second.get();
}

// Works on a copy, so a title read from the model is not stored in the section's own cell and
// follows the model at the next painting.
std::unique_ptr<TableHeaderCell> CellHeaderView::preparedHeaderCell(int logicalIndex) const {
    std::unique_ptr<TableHeaderCell> cell;
    if (TableHeaderCell* own = headerCell(logicalIndex)) {
        // The cast relies on copy() of a header cell returning a TableHeaderCell; a subclass that
        // overrides it has to keep to that.
        cell.reset(static_cast<TableHeaderCell*>(own->copy().release()));
    } else {
        cell = std::make_unique<TableHeaderCell>();
    }
    // A title set on the cell itself goes before the model's header text.
    if (!cell->hasValue() && model())
        cell->setStringValue(model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString());
    cell->setControlView(host_.get());
    return cell;
}

void CellHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    std::unique_ptr<TableHeaderCell> cell = preparedHeaderCell(logicalIndex);
    painter->save();
    // Long titles are cut at the section's edge, within any clip the header has already set.
    painter->setClipRect(rect, Qt::IntersectClip);
    cell->drawWithFrame(*painter, QRectF(rect), host_.get());
    painter->restore();
}

}  // namespace vb::cells
