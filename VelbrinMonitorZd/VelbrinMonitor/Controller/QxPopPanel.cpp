/*
 * Passes loss of window activation to an optional callback.
 */
#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxPopPanel.h"

#include <QEvent>

QxPopPanel::QxPopPanel(const QRectF& contentRect, QWidget* parent)
    : QxBaseWindow(contentRect, vb::ui::BorderlessWindowMask, parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void QxPopPanel::changeEvent(QEvent* event) {
    QxBaseWindow::changeEvent(event);
    // ActivationChange arrives on gain and loss alike; isActiveWindow() keeps only the loss.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && windowDidResignKey) windowDidResignKey();
}
