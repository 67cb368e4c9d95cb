#include "VelbrinTarvonZd/QxHome/UserSystem/QxWindow.h"

QxWindow::QxWindow(const QRectF& contentRect, unsigned styleMask, QWidget* parent)
    : vb::ui::Window(contentRect, styleMask, parent) {
    setOpaque(false);
    setBackgroundColor(Qt::transparent);
    setMovableByWindowBackground(true);
    // Frameless windows take the focus like any other when they are shown.
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFocusPolicy(Qt::StrongFocus);
}
