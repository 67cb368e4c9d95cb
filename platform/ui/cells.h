#pragma once
// Cells: light drawing objects that a control or a list asks to draw, hit-test,
// track the mouse over and edit one value inside a frame. A list keeps one
// prototype cell per column and copies it for each row it draws, so a cell
// carries its whole state by value (copy()).
//
//   auto* list = new QTreeView(page);
//   auto* cells = new vb::cells::CellDelegate(std::make_unique<vb::cells::TextFieldCell>(), list);
//   cells->setWillDisplayCell([](vb::cells::Cell& c, const QModelIndex&) {
//       static_cast<vb::cells::TextFieldCell&>(c).setTextColor(Qt::darkGray);
//   });
//   list->setItemDelegateForColumn(0, cells);
//
//   auto* toggle = new vb::cells::Button({20, 20, 80, 24}, page);    // a control
//   toggle->setButtonType(vb::cells::ButtonCell::Toggle);
//
// Coordinates: a cell's frame is given in its control view's coordinates, and
// every view that holds cells is flipped (y grows downwards, as in Qt), so the
// frames are the painter's coordinates too.
//
// Target and action: an action is a function that gets the sender (the control
// view). It is sent when a target is alive or when no target was ever given.

#include "platform_ui_export.h"

#include "platform/ui/drawing.h"
#include "platform/ui/event.h"
#include "platform/ui/view.h"

#include <QCursor>
#include <QHeaderView>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAbstractItemView;

namespace vb::cells {

// Text alignment numbers as the cells store them.
enum TextAlignment : int {
    TextAlignmentLeft = 0,
    TextAlignmentRight = 1,
    TextAlignmentCenter = 2,
    TextAlignmentJustified = 3,
    TextAlignmentNatural = 4,
};
PLATFORM_UI_EXPORT vb::ui::AttributedString::Alignment drawingAlignment(int alignment);

// What a point of a cell is for (hitTestForEvent).
enum CellHitResult : unsigned {
    CellHitNone = 0,
    CellHitContentArea = 1,
    CellHitEditableTextArea = 2,
    CellHitTrackableArea = 4,
};

enum CellStateValue : int { MixedState = -1, OffState = 0, OnState = 1 };

using Action = std::function<void(QObject* sender)>;

// Rounds each value of a rectangle to the nearest whole point, halves away
// from zero.
PLATFORM_UI_EXPORT QRectF roundedRect(const QRectF& rect);

class Cell;
class FieldEditor;

// The view a cell draws in and tracks the mouse over: a control holding one
// cell (CellView) or a list's viewport (CellDelegate). Frames and points are in
// its coordinates.
class PLATFORM_UI_EXPORT CellHost {
public:
    virtual ~CellHost() = default;
    virtual QWidget* hostWidget() const = 0;
    virtual bool isFlipped() const { return true; }
    // A point of the host's window (y up from its bottom-left) in the host's
    // coordinates.
    virtual QPointF convertPointFromWindow(QPointF windowPoint) const;
    // The pointer now, in the host's coordinates.
    virtual QPointF mouseLocation() const;
    // The part of the host that shows (the viewport of a list).
    virtual QRectF visibleRect() const;
    virtual void setNeedsDisplayInRect(const QRectF& rect);
    // Redraws the cell (the whole host unless the host knows its frame).
    virtual void updateCell(Cell* cell);
    // The next event of the host's window matching `mask`, taken from the
    // event stream (nobody else sees it); nothing when the host went away
    // before one came. Keeps the main loop turning while it waits.
    virtual std::optional<vb::ui::Event> nextEventMatchingMask(vb::ui::EventMask mask);
    // Hands an event to the application's own handling (tracking-area enter
    // and exit events met during a tracking loop). The kit already delivers
    // those to their owners, so the default does nothing.
    virtual void dispatchEvent(const vb::ui::Event& event) { (void)event; }
    // A tracking area over `rect` whose events go to the host; with
    // TrackingAssumeInside the pointer starts inside.
    virtual void addTrackingArea(const QRectF& rect, unsigned options, const QVariant& userInfo) {
        (void)rect, (void)options, (void)userInfo;
    }
    virtual void addCursorRect(const QRectF& rect, const QCursor& cursor) { (void)rect, (void)cursor; }
};

// --- cells ------------------------------------------------------------------------

class PLATFORM_UI_EXPORT Cell {
public:
    Cell();
    explicit Cell(const QString& text);
    virtual ~Cell();
    // The whole state, for a list that draws a copy per row.
    virtual std::unique_ptr<Cell> copy() const = 0;

    // --- value ---------------------------------------------------------------
    // A cell without a value (never set, or cleared) differs from one holding
    // an empty string.
    bool hasValue() const { return value_.has_value(); }
    QString stringValue() const { return value_.value_or(QString()); }
    void setStringValue(const QString& text);
    void clearValue();
    // The value styled with textAttributes(), unless one was set as it is.
    virtual vb::ui::AttributedString attributedStringValue() const;
    // The style of a plain value: the cell's font, black.
    virtual vb::ui::TextAttributes textAttributes() const;
    void setAttributedStringValue(const vb::ui::AttributedString& text);
    // Size of the styled value on one line.
    QSizeF attributedSize() const;

    QFont font() const { return font_; }
    void setFont(const QFont& font) { font_ = font; }
    int alignment() const { return alignment_; }
    void setAlignment(int alignment) { alignment_ = alignment; }

    QImage image() const { return image_; }
    virtual void setImage(const QImage& image) { image_ = image; }

    int state() const { return state_; }
    virtual void setState(int state) { state_ = state; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    qint64 tag() const { return tag_; }
    void setTag(qint64 tag) { tag_ = tag; }

    QObject* target() const { return target_; }
    void setTarget(QObject* target);
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    // Sends `action` to the target, from `sender`; false when it was not sent.
    bool sendAction(const Action& action, QObject* sender) const;

    CellHost* controlView() const { return controlView_; }
    void setControlView(CellHost* view) { controlView_ = view; }

    // --- drawing ---------------------------------------------------------------
    // Draws the cell into `frame` (the host's coordinates = the painter's).
    virtual void drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view);
    virtual void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, CellHost* view);
    // The colour the cell paints its highlight in; none leaves it to the host.
    virtual std::optional<QColor> highlightColorWithFrame(const QRectF& frame, CellHost* view) const;
    virtual QRectF titleRectForBounds(const QRectF& bounds) const { return bounds; }
    virtual QRectF imageRectForBounds(const QRectF& bounds) const;
    virtual QSizeF cellSize() const;
    virtual QSizeF cellSizeForBounds(const QRectF& bounds) const;

    // --- mouse ------------------------------------------------------------------
    virtual unsigned hitTestForEvent(const vb::ui::Event& event, const QRectF& frame, CellHost* view) const;
    // Whether trackMouse should follow the pointer until the button goes up
    // even after it left the frame.
    virtual bool prefersTrackingUntilMouseUp() const { return false; }
    // Follows the pointer from the mouse-down `event` until the button goes
    // up (or, unless untilMouseUp, until it leaves `frame`), pulling the events
    // from view->nextEventMatchingMask(); the base cell is highlighted while
    // the pointer is inside and answers whether the button went up inside.
    // It runs the three steps below, which the lists and controls here drive
    // themselves as the events arrive, so nothing waits in a nested loop.
    bool trackMouse(const vb::ui::Event& event, const QRectF& frame, CellHost* view, bool untilMouseUp);
    // The mouse-down; false when tracking is already over.
    virtual bool beginTracking(const vb::ui::Event& event, const QRectF& frame, CellHost* view, bool untilMouseUp);
    // Each following left-mouse-dragged, mouse-entered, mouse-exited and the
    // left-mouse-up; false when tracking is over.
    virtual bool continueTracking(const vb::ui::Event& event);
    // Once at the end: mouseIsUp is false when the events stopped coming (the
    // host went away) or the pointer left a frame tracked without
    // untilMouseUp. Answers trackMouse's answer.
    virtual bool endTracking(bool mouseIsUp);
    static vb::ui::EventMask trackingEventMask();
    virtual void addCursorRectForView(CellHost* view, const QRectF& frame) { (void)view, (void)frame; }
    virtual void addTrackingAreasForView(CellHost* view, const QRectF& frame, const QVariant& userInfo,
                                         QPointF mouseLocation) {
        (void)view, (void)frame, (void)userInfo, (void)mouseLocation;
    }
    virtual void mouseEntered(const vb::ui::Event& event) { (void)event; }
    virtual void mouseExited(const vb::ui::Event& event) { (void)event; }

    // --- editing ------------------------------------------------------------------
    // Puts the field editor over `frame` with the cell's text and starts editing.
    virtual void editWithFrame(const QRectF& frame, CellHost* view, FieldEditor* editor, QObject* delegate,
                               const vb::ui::Event* event);
    // The same, selecting `length` characters from `start`.
    virtual void selectWithFrame(const QRectF& frame, CellHost* view, FieldEditor* editor, QObject* delegate, int start,
                                 int length);
    virtual void endEditing(FieldEditor* editor);

protected:
    Cell(const Cell&) = default;
    Cell& operator=(const Cell&) = default;
    // The tracking under way (frame and view of beginTracking).
    struct Tracking {
        QRectF frame;
        CellHost* view = nullptr;
        bool untilMouseUp = false;
        bool inside = false;
    };
    Tracking& tracking() { return tracking_; }
    bool pointInside(const vb::ui::Event& event, const QRectF& rect) const;
    // Applies the cell's text and the frame to the editor.
    void setUpFieldEditor(const QRectF& frame, CellHost* view, FieldEditor* editor) const;

private:
    std::optional<QString> value_;
    std::optional<vb::ui::AttributedString> attributed_;
    QFont font_;
    int alignment_ = TextAlignmentNatural;
    QImage image_;
    int state_ = OffState;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool editable_ = false;
    qint64 tag_ = 0;
    QPointer<QObject> target_;
    bool hasTarget_ = false;
    Action action_;
    CellHost* controlView_ = nullptr;
    Tracking tracking_;
};

// A cell that shows and edits text.
class PLATFORM_UI_EXPORT TextFieldCell : public Cell {
public:
    TextFieldCell();
    explicit TextFieldCell(const QString& text);
    std::unique_ptr<Cell> copy() const override { return std::make_unique<TextFieldCell>(*this); }

    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color) { textColor_ = color; }
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color) { backgroundColor_ = color; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws) { drawsBackground_ = draws; }

    // The cell's font in its text colour.
    vb::ui::TextAttributes textAttributes() const override;
    // Two points in from the sides, the text's height centred.
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    void drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) override;
    QSizeF cellSize() const override;

    TextFieldCell(const TextFieldCell&) = default;
    TextFieldCell& operator=(const TextFieldCell&) = default;

protected:
    // Draws the styled value from the top of `rect`, on one line, clipped to `clip`.
    void drawValue(QPainter& painter, const QRectF& rect, const QRectF& clip) const;

private:
    QColor textColor_;
    QColor backgroundColor_;
    bool drawsBackground_ = false;
};

// A column header's cell.
class PLATFORM_UI_EXPORT TableHeaderCell : public TextFieldCell {
public:
    TableHeaderCell();
    explicit TableHeaderCell(const QString& title);
    std::unique_ptr<Cell> copy() const override { return std::make_unique<TableHeaderCell>(*this); }
    // A plain header: light fill, bottom line, the title inset by 4.
    void drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) override;

    TableHeaderCell(const TableHeaderCell&) = default;
    TableHeaderCell& operator=(const TableHeaderCell&) = default;
};

// A push, toggle or switch button's cell: a bezel, an image and a title.
class PLATFORM_UI_EXPORT ButtonCell : public Cell {
public:
    enum ButtonType { MomentaryPushIn = 0, PushOnPushOff = 1, Toggle = 2, Switch = 3, Radio = 4 };
    enum ImagePosition {
        NoImage = 0,
        ImageOnly = 1,
        ImageLeft = 2,
        ImageRight = 3,
        ImageBelow = 4,
        ImageAbove = 5,
        ImageOverlaps = 6
    };
    enum ImageScaling {
        ScaleProportionallyDown = 0,
        ScaleAxesIndependently = 1,
        ScaleNone = 2,
        ScaleProportionallyUpOrDown = 3
    };

    ButtonCell();
    explicit ButtonCell(const QString& title);
    std::unique_ptr<Cell> copy() const override { return std::make_unique<ButtonCell>(*this); }

    QString title() const { return stringValue(); }
    void setTitle(const QString& title) { setStringValue(title); }
    // The title styled with the cell's font, black (or grid grey while
    // disabled), centred.
    virtual vb::ui::AttributedString attributedTitle() const;

    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType type) { type_ = type; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered) { bordered_ = bordered; }
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition position) { imagePosition_ = position; }
    ImageScaling imageScaling() const { return imageScaling_; }
    void setImageScaling(ImageScaling scaling) { imageScaling_ = scaling; }
    bool imageDimsWhenDisabled() const { return dimsWhenDisabled_; }
    void setImageDimsWhenDisabled(bool dims) { dimsWhenDisabled_ = dims; }
    QImage alternateImage() const { return alternateImage_; }
    void setAlternateImage(const QImage& image) { alternateImage_ = image; }
    // Toggle-like types switch between on and off after a click.
    void setNextState();
    // Inside the frame: content and trackable area (while enabled).
    unsigned hitTestForEvent(const vb::ui::Event& event, const QRectF& frame, CellHost* view) const override;
    bool prefersTrackingUntilMouseUp() const override { return true; }

    void drawWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) override;
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, CellHost* view) override;
    virtual void drawBezelWithFrame(QPainter& painter, const QRectF& frame, CellHost* view);
    virtual void drawImage(QPainter& painter, const QImage& image, const QRectF& frame, CellHost* view);
    // Draws the title centred vertically in `frame`; answers the rectangle used.
    virtual QRectF drawTitle(QPainter& painter, const vb::ui::AttributedString& title, const QRectF& frame,
                             CellHost* view);
    // Where the image and the title go inside `frame` (the bezel's inside).
    QRectF imageRectForBounds(const QRectF& frame) const override;
    QRectF titleRectForBounds(const QRectF& frame) const override;
    QSizeF cellSize() const override;
    // The image of the current state: the alternate image while on or pressed
    // when there is one.
    QImage displayedImage() const;

    ButtonCell(const ButtonCell&) = default;
    ButtonCell& operator=(const ButtonCell&) = default;

private:
    QSizeF imageDrawSize(const QSizeF& room) const;
    QRectF contentRect(const QRectF& frame) const;

    ButtonType type_ = MomentaryPushIn;
    bool bordered_ = true;
    ImagePosition imagePosition_ = ImageLeft;
    ImageScaling imageScaling_ = ScaleProportionallyDown;
    bool dimsWhenDisabled_ = true;
    QImage alternateImage_;
};

// --- controls and lists ------------------------------------------------------------------

// A control: a flipped view that holds one cell and lets it draw and track.
class PLATFORM_UI_EXPORT CellView : public vb::ui::View, public CellHost {
    Q_OBJECT
public:
    explicit CellView(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ~CellView() override;

    Cell* cell() const { return cell_.get(); }
    void setCell(std::unique_ptr<Cell> cell);

    bool isFlipped() const override { return true; }
    QWidget* hostWidget() const override { return const_cast<CellView*>(this); }
    QPointF convertPointFromWindow(QPointF windowPoint) const override;
    QPointF mouseLocation() const override { return View::mouseLocation(); }
    QRectF visibleRect() const override;
    void setNeedsDisplayInRect(const QRectF& rect) override { View::setNeedsDisplayInRect(rect); }
    void updateCell(Cell* cell) override;
    void addTrackingArea(const QRectF& rect, unsigned options, const QVariant& userInfo) override;
    void addCursorRect(const QRectF& rect, const QCursor& cursor) override { View::addCursorRect(rect, cursor); }

    // The widget's enabled state is the cell's (setEnabled()).
    qint64 tag() const { return cell_ ? cell_->tag() : 0; }
    void setTag(qint64 tag);
    void setTarget(QObject* target);
    void setAction(Action action);
    // Sends the cell's action from this control.
    bool performAction();

    void mouseDown(vb::ui::Event& event) override;
    void mouseDragged(vb::ui::Event& event) override;
    void mouseUp(vb::ui::Event& event) override;
    bool isTracking() const { return tracking_; }
    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;
    void updateTrackingAreas() override;
    void resetCursorRects() override;

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void changeEvent(QEvent* event) override;
    // After a tracking that ended with the button up inside.
    virtual void cellWasClicked();

private:
    void finishTracking(bool mouseIsUp);

    std::unique_ptr<Cell> cell_;
    bool tracking_ = false;
};

// A button: a control with a ButtonCell (or a cell derived from it). A click
// (press and release inside) moves toggle types to their next state and
// sends the action.
class PLATFORM_UI_EXPORT Button : public CellView {
    Q_OBJECT
public:
    explicit Button(const QRectF& frame = QRectF(), QWidget* parent = nullptr);
    ButtonCell* buttonCell() const;

    QImage image() const;
    void setImage(const QImage& image);
    QString title() const;
    void setTitle(const QString& title);
    int state() const;
    void setState(int state);
    void setButtonType(ButtonCell::ButtonType type);
    void setBordered(bool bordered);
    void setImageScaling(ButtonCell::ImageScaling scaling);
    void setImagePosition(ButtonCell::ImagePosition position);

signals:
    void clicked(vb::cells::Button* sender);

protected:
    void cellWasClicked() override;
};

// The editor a list puts over a cell to edit its text in place. Return ends
// editing (committed), Escape cancels it.
class PLATFORM_UI_EXPORT FieldEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit FieldEditor(QWidget* parent = nullptr);

    QString string() const { return toPlainText(); }
    void setString(const QString& text);
    // The text's rectangle in the host's coordinates (the editor's parent);
    // the editor's one-point border lies around it.
    void setFrame(const QRectF& frame);
    QRectF frame() const { return frame_; }
    void setWrapping(bool wraps);
    bool isWrapping() const;
    void setSelectedRange(int start, int length);
    // (start, length) of the selection.
    QPair<int, int> selectedRange() const;

signals:
    void editingEnded(bool committed);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF frame_;
};

// Draws the items of a list's column with copies of one prototype cell.
// For each index the copy takes the display text, the decoration image (an
// image, a pixmap or an icon at the view's icon size), the check state as its
// state, the selection as its highlight, then the will-display hook runs.
// Presses in a cell's trackable area are tracked by the cell (a click on a
// button cell flips the check state in the model and sends the cell's
// action); edits go through a FieldEditor placed by the cell
// (selectWithFrame, the whole text passed as the caller's selection).
class PLATFORM_UI_EXPORT CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using WillDisplay = std::function<void(Cell& cell, const QModelIndex& index)>;

    CellDelegate(std::unique_ptr<Cell> prototype, QAbstractItemView* view);
    ~CellDelegate() override;

    Cell* prototype() const { return prototype_.get(); }
    // The rows' height (0: the cell's preferred height, at least the style's).
    qreal rowHeight() const { return rowHeight_; }
    void setRowHeight(qreal height) { rowHeight_ = height; }
    void setWillDisplayCell(WillDisplay fn) { willDisplay_ = std::move(fn); }
    QAbstractItemView* view() const { return view_; }
    CellHost* host() const;

    // A copy of the prototype dressed for `index` (as drawn).
    std::unique_ptr<Cell> preparedCell(const QModelIndex& index) const;
    // The cell's frame for `index`, in the viewport's coordinates.
    QRectF cellFrame(const QModelIndex& index) const;
    // The cell the pointer is in a tracking area of, and its index.
    Cell* hoveredCell() const { return hovered_.get(); }
    QModelIndex hoveredIndex() const { return hoveredIndex_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The row's background and selection under the cell of `index`, as the list draws them.
    void drawBackground(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    class Host;
    bool handlesColumn(const QModelIndex& index) const;
    bool trackPress(QMouseEvent* event);
    bool trackFollowing(QMouseEvent* event);
    void finishTracking(bool mouseIsUp);
    void pointerMoved(QPointF point);

    std::unique_ptr<Cell> prototype_;
    QPointer<QAbstractItemView> view_;
    // The same view and its viewport as plain objects: while the view is being
    // destroyed its viewport still sends events, and the view must then not be
    // touched as an item view any more.
    QPointer<QObject> viewObject_;
    const QObject* viewport_ = nullptr;
    std::unique_ptr<Host> host_;
    WillDisplay willDisplay_;
    std::unique_ptr<Cell> hovered_;
    QPersistentModelIndex hoveredIndex_;
    std::unique_ptr<Cell> tracked_;
    QPersistentModelIndex trackedIndex_;
    qreal rowHeight_ = 0;
};

// A header that draws its sections with header cells, one per column; a
// column without one is drawn by a TableHeaderCell made from the model's
// header data.
class PLATFORM_UI_EXPORT CellHeaderView : public QHeaderView {
    Q_OBJECT
public:
    explicit CellHeaderView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    ~CellHeaderView() override;

    void setHeaderCell(int logicalIndex, std::unique_ptr<TableHeaderCell> cell);
    TableHeaderCell* headerCell(int logicalIndex) const;
    // The cell drawn for a section: its own, or one made from the header data.
    std::unique_ptr<TableHeaderCell> preparedHeaderCell(int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    class Host;
    std::map<int, std::unique_ptr<TableHeaderCell>> cells_;
    std::unique_ptr<Host> host_;
};

}  // namespace vb::cells
