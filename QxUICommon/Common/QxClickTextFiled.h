#pragma once
// QxClickTextFiled: a text field that looks like a plain label until it is
// clicked, then turns into an editable box (white, thin grey border, drop
// shadow) and goes back to a label when editing ends or the user clicks
// elsewhere in the application. Its action is sent when editing ends.
//
//   auto* speed = new QxClickTextFiled({10, 4, 60, 24}, fanView);
//   speed->setStringValue("2000");
//   speed->setAction([this](QxClickTextFiled* f) { applySpeed(f->stringValue()); });
//
// The field is flipped (y grows downwards). A left or right mouse-down anywhere
// in the application is watched: inside the active area (the field's bounds
// less its lowest 10 points) a label starts editing once the click has been
// handled; anywhere else an editing field goes back to a label. The click is
// always passed on.
//
// The field starts as a label: neither editable nor selectable, no border and
// no background of its own.

#include "platform/ui/event.h"
#include "platform/ui/view.h"

#include <QPointer>
#include <functional>

class QLineEdit;

class QxClickTextFiled : public vb::ui::View {
    Q_OBJECT
public:
    // Lowest strip of the field that does not start editing.
    static constexpr qreal kInactiveBottom = 10;
    // The edit box leaves this much of the width and height for its shadow.
    static constexpr qreal kBoxInset = 8;

    explicit QxClickTextFiled(const QRectF& frame = QRectF(0, 0, 80, 24), QWidget* parent = nullptr);
    ~QxClickTextFiled() override;

    bool isFlipped() const override { return true; }

    QString stringValue() const;
    void setStringValue(const QString& text);
    void setTextColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    // Sent when editing ends (return key, loss of focus, a click elsewhere).
    void setAction(std::function<void(QxClickTextFiled* sender)> action) { action_ = std::move(action); }

    // Shows the edit box, makes the field editable and the focus of its window.
    void startEditing();
    // Hides the edit box, makes the field neither editable nor selectable and
    // clears its window's focus.
    void endEditing();
    // End of text editing: endEditing(), then the action.
    void textDidEndEditing();
    // A view's frame changed; for the field itself the edit box is put back
    // on whole points.
    void viewFrameChanged(vb::ui::View* object);

    void mouseEntered(const vb::ui::Event& event) override;
    void mouseExited(const vb::ui::Event& event) override;

    // The edit box (hidden while not editing) and the text editor.
    vb::ui::View* shadowView() const { return shadowView_; }
    QLineEdit* fieldEditor() const { return editor_; }
    // True while editing (the box is composited as a layer then).
    bool wantsLayer() const { return wantsLayer_; }
    // The rectangle whose clicks start editing, in the field's coordinates.
    QRectF activeArea() const;

protected:
    void updateTrackingAreas() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mouseDownAnywhere(const vb::ui::Event& event);
    void applyEditorState();
    void placeEditor();

    vb::ui::View* container_ = nullptr;
    vb::ui::View* shadowView_ = nullptr;
    QLineEdit* editor_ = nullptr;
    vb::ui::EventMonitor::Id eventHandler_ = 0;
    bool editable_ = false;
    bool selectable_ = false;
    bool wantsLayer_ = false;
    bool editingSession_ = false;
    std::function<void(QxClickTextFiled*)> action_;
};
