/*
 * Watches key-downs through a local event monitor and turns the editing shortcuts into slot calls
 * on the focused widget. The monitor's callback asks performEditingShortcut, which gets the slot's
 * name from editingAction and looks it up at run time.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxEditerWindow.h"

#include <QMetaMethod>
#include <QMetaObject>

QxEditerWindow::QxEditerWindow(const QRectF& contentRect, unsigned styleMask, QWidget* parent)
    : vb::ui::Window(contentRect, styleMask, parent) {
    // Keys reach the focused widget directly; the monitor sees them first.
    monitor_ = vb::ui::EventMonitor::addLocalMonitorForEventsMatchingMask(
        vb::ui::KeyDownMask, [this](vb::ui::Event* event) -> vb::ui::Event* {
            // The monitor also sees events of other windows, which pass through untouched.
            // Returning null is what stops a handled key.
            if (event->window() != this) return event;
            return performEditingShortcut(*event) ? nullptr : event;
        });
}

// The callback holds this window's pointer, so it must not outlive the window.
QxEditerWindow::~QxEditerWindow() { vb::ui::EventMonitor::removeMonitor(monitor_); }

const char* QxEditerWindow::editingAction(const vb::ui::Event& event) {
    if (event.type() != vb::ui::KeyDown) return nullptr;
    constexpr unsigned kDeviceIndependent =
        vb::ui::ShiftKeyMask | vb::ui::ControlKeyMask | vb::ui::AlternateKeyMask | vb::ui::CommandKeyMask;
    // Only these four modifiers are compared, and Command must be the only one among them that is
    // down.
    if ((event.modifierFlags() & kDeviceIndependent) != vb::ui::CommandKeyMask) return nullptr;
    switch (event.keyCode()) {
    case Qt::Key_A: return "selectAll()";
    case Qt::Key_C: return "copy()";
    case Qt::Key_X: return "cut()";
    case Qt::Key_V: return "paste()";
    default: return nullptr;
    }
}

bool QxEditerWindow::performEditingShortcut(const vb::ui::Event& event) {
    const char* action = editingAction(event);
    if (!action) return false;
    QWidget* responder = focusWidget();
    if (!responder) return false;
    const QMetaObject* meta = responder->metaObject();
    // The lookup goes by signature, so any widget class with such a slot works. A result of -1
    // lets the key travel on.
    const int index = meta->indexOfMethod(action);
    if (index < 0) return false;
    return meta->method(index).invoke(responder, Qt::DirectConnection);
}
