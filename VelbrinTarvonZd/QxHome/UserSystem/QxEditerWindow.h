#pragma once
// A window whose text fields get the four editing shortcuts even when no menu
// carries them: Command-A, -C, -X and -V go to the focused widget as
// selectAll(), copy(), cut() and paste() when it has that slot, and stop
// there. Every other key (Command-Shift-V too) goes its usual way.
//
//   auto* editor = new QxEditerWindow({0, 0, 400, 300});
//   auto* field = new QLineEdit(editor->contentView());

#include "platform/ui/event.h"
#include "platform/ui/window.h"

class QxEditerWindow : public vb::ui::Window {
    Q_OBJECT
public:
    explicit QxEditerWindow(const QRectF& contentRect = QRectF(0, 0, 480, 360),
                            unsigned styleMask = vb::ui::TitledWindowMask | vb::ui::ClosableWindowMask,
                            QWidget* parent = nullptr);
    ~QxEditerWindow() override;

    // The editing action a key-down of this window stands for ("copy()"...),
    // or null when the event is not one of the four shortcuts.
    static const char* editingAction(const vb::ui::Event& event);
    // Sends the event's editing action to the focused widget; true when it
    // was sent (the event then goes no further).
    bool performEditingShortcut(const vb::ui::Event& event);

private:
    vb::ui::EventMonitor::Id monitor_ = 0;
};
