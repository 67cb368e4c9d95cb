#include "Common/QxClickTextFiled.h"

#include "platform/dispatch/dispatch.h"
#include "platform/ui/drawing.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <cmath>

namespace {

// Blur, offset and strength of the edit box's shadow: a soft shade that falls
// right and down into the margin the box leaves free (a solid black shadow
// read as a second, heavier border).
constexpr qreal kShadowRadius = 3;
constexpr QPointF kShadowOffset(2, 2);  // in Qt's terms (y down)
constexpr qreal kShadowOpacity = 0.3;
// The text keeps this distance from the box's left and right edges.
constexpr int kTextInset = 4;
const QColor kBorderColor = QColor::fromRgbF(220 / 255.0f, 220 / 255.0f, 220 / 255.0f, 1.0f);

// The white box with its grey border.
class EditBoxView : public vb::ui::View {
public:
    using vb::ui::View::View;

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        const QRectF box = qtRect(bounds());
        painter.fillRect(box, Qt::white);
        painter.setPen(QPen(kBorderColor, 1));
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// Holds the edit box and draws its shadow, which falls outside the box.
class EditBoxContainer : public vb::ui::View {
public:
    using vb::ui::View::View;
    vb::ui::View* box = nullptr;

protected:
    void drawRect(QPainter& painter, const QRectF&) override {
        if (!box || box->isHidden()) return;
        const QRectF boxRect = QRectF(box->geometry());
        const int margin = int(std::ceil(kShadowRadius * 3));
        const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QImage shadow((boxRect.size() + QSizeF(2 * margin, 2 * margin)).toSize() * scale,
                      QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(scale);
        shadow.fill(Qt::transparent);
        {
            QPainter sp(&shadow);
            sp.fillRect(QRectF(QPointF(margin, margin), boxRect.size()), Qt::black);
        }
        vb::ui::blurImage(shadow, kShadowRadius * scale);
        painter.save();
        painter.setOpacity(kShadowOpacity);
        painter.drawImage(boxRect.topLeft() + kShadowOffset - QPointF(margin, margin), shadow);
        painter.restore();
    }
};

QRectF integralRect(const QRectF& r) {
    const qreal left = std::floor(r.left()), top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

}  // namespace

QxClickTextFiled::QxClickTextFiled(const QRectF& frame, QWidget* parent) : vb::ui::View(frame, parent) {
    const QRectF bounds = this->bounds();

    // The text editor (the field's own text), a label until editing starts.
    editor_ = new QLineEdit(this);
    editor_->setFrame(false);
    editor_->setTextMargins(kTextInset, 0, kTextInset, 0);
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);  // focus ring none
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    editor_->setPalette(palette);
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::returnPressed, this, [this] { textDidEndEditing(); });

    // The cursor changes over the field.
    addTrackingArea(bounds, vb::ui::TrackingMouseEnteredAndExited | vb::ui::TrackingActiveAlways, this);

    // Left and right mouse-downs of the whole application.
    QPointer<QxClickTextFiled> weak(this);
    eventHandler_ = vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(
        vb::ui::LeftMouseDownMask | vb::ui::RightMouseDownMask, [weak](vb::ui::Event* event) {
            if (weak && event) weak->mouseDownAnywhere(*event);
            return event;
        });

    // The edit box: a container over the field's bounds, resizing with it,
    // below the text; in it the box at (0, 8) of the field's size less 8.
    auto* container = new EditBoxContainer(bounds, this);
    container->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable);
    container_ = container;
    shadowView_ =
        new EditBoxView(QRectF(0, kBoxInset, bounds.width() - kBoxInset, bounds.height() - kBoxInset), container_);
    shadowView_->setAutoresizingMask(vb::ui::ViewWidthSizable | vb::ui::ViewHeightSizable | vb::ui::ViewMaxXMargin |
                                     vb::ui::ViewMinYMargin);
    container->box = shadowView_;
    container_->lower();
    shadowView_->hide();

    placeEditor();
    applyEditorState();
}

QxClickTextFiled::~QxClickTextFiled() {
    vb::ui::EventMonitor::removeMonitor(eventHandler_);
    if (editor_) editor_->removeEventFilter(this);
}

QString QxClickTextFiled::stringValue() const { return editor_->text(); }
void QxClickTextFiled::setStringValue(const QString& text) { editor_->setText(text); }

void QxClickTextFiled::setTextColor(const QColor& color) {
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Text, color);
    editor_->setPalette(palette);
}

void QxClickTextFiled::setAlignment(Qt::Alignment alignment) { editor_->setAlignment(alignment); }

void QxClickTextFiled::setEditable(bool editable) {
    editable_ = editable;
    if (editable) selectable_ = true;
    applyEditorState();
}

void QxClickTextFiled::setSelectable(bool selectable) {
    selectable_ = selectable;
    applyEditorState();
}

void QxClickTextFiled::applyEditorState() {
    editor_->setReadOnly(!editable_);
    const bool interactive = editable_ || selectable_;
    editor_->setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
    editor_->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    if (!interactive) editor_->deselect();
}

void QxClickTextFiled::startEditing() {
    shadowView_->show();
    container_->update();
    setEditable(true);
    editingSession_ = true;
    editor_->setFocus(Qt::MouseFocusReason);
    wantsLayer_ = true;
}

void QxClickTextFiled::endEditing() {
    shadowView_->hide();
    container_->update();
    editable_ = false;
    selectable_ = false;
    applyEditorState();
    wantsLayer_ = false;
    if (QWidget* top = window())
        if (QWidget* focus = top->focusWidget()) focus->clearFocus();
    // Losing the focus ends the text editing, which sends the action; a window
    // in the background sends no focus-out, so end it here then.
    if (editingSession_) textDidEndEditing();
}

void QxClickTextFiled::textDidEndEditing() {
    // One end per editing session: ending clears the focus, which ends it again.
    if (!editingSession_) return;
    editingSession_ = false;
    endEditing();
    if (action_) action_(this);
}

QRectF QxClickTextFiled::activeArea() const {
    const QRectF f = frame();
    return QRectF(0, 0, f.width(), f.height() - kInactiveBottom);
}

void QxClickTextFiled::mouseDownAnywhere(const vb::ui::Event& event) {
    // A click in another window is outside the field.
    bool inside = false;
    if (event.window() && event.window() == window())
        inside = mouse(convertPointFromWindow(event.locationInWindow()), activeArea());
    if (!inside && editable_) {
        endEditing();
    } else if (inside && !editable_) {
        QPointer<QxClickTextFiled> weak(this);
        vb::dispatch::asyncMain([weak] {
            if (weak) weak->startEditing();
        });
    }
}

void QxClickTextFiled::viewFrameChanged(vb::ui::View* object) {
    if (object != this) return;
    shadowView_->setFrame(integralRect(shadowView_->frame()));
    placeEditor();
}

void QxClickTextFiled::placeEditor() {
    // The text sits in the edit box's place, label or not.
    editor_->setGeometry(shadowView_->geometry().translated(container_->pos()));
}

void QxClickTextFiled::updateTrackingAreas() {
    // The kit calls this once the field's size has changed and its subviews
    // have been resized: the field's frame-change notice.
    viewFrameChanged(this);
}

bool QxClickTextFiled::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::FocusOut) {
        // The window going to the background keeps the field editing.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) textDidEndEditing();
    }
    return vb::ui::View::eventFilter(watched, event);
}

void QxClickTextFiled::mouseEntered(const vb::ui::Event& event) {
    (void)event;
    setCursor(Qt::PointingHandCursor);
    editor_->setCursor(Qt::PointingHandCursor);
}

void QxClickTextFiled::mouseExited(const vb::ui::Event& event) {
    (void)event;
    setCursor(Qt::ArrowCursor);
    editor_->setCursor(Qt::ArrowCursor);
}
