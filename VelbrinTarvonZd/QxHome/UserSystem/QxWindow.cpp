/*
 * Sets up a window whose undrawn parts show the desktop where that is possible. The constructor
 * passes itself to makeSeeThrough(), which asks desktopComposites() at that moment, so a
 * compositing manager started or stopped later has no effect until makeSeeThrough() runs again.
 */
#include "VelbrinTarvonZd/QxHome/UserSystem/QxWindow.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

#include "platform/ui/look.h"

QxWindow::QxWindow(const QRectF& contentRect, unsigned styleMask, QWidget* parent)
    : vb::ui::Window(contentRect, styleMask, parent) {
    makeSeeThrough(this, vb::ui::look::color(vb::ui::look::WindowBackground));
    setMovableByWindowBackground(true);
    // Frameless windows take the focus like any other when they are shown.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFocusPolicy(Qt::StrongFocus);
}

bool QxWindow::desktopComposites() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // A failed query counts as compositing; only a definite answer from the X server gives false.
    if (!connection) return true;
    // A compositing manager owns the selection "_NET_WM_CM_S<screen>".
    const char name[] = "_NET_WM_CM_S0";
    // The 1 means only-if-exists: an unknown name yields XCB_ATOM_NONE instead of a new atom. The
    // length, 14 - 1 = 13, leaves out the terminating zero.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom) return true;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner) return true;
    // The atom outlives a manager that has quit, so the current owner decides.
    const bool composites = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return composites;
}

void QxWindow::makeSeeThrough(vb::ui::Window* window, const QColor& fallback) {
    const bool clear = desktopComposites();
    window->setOpaque(!clear);
    window->setBackgroundColor(clear ? QColor(Qt::transparent) : fallback);
}
