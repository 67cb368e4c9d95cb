#pragma once
// Private to platform/ui: the application event filter behind event monitors,
// click counts, tracking areas and cursor rectangles.

#include "platform_ui_export.h"

#include "platform/ui/event.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <memory>
#include <vector>

class QMouseEvent;

namespace vb::ui {

class View;
class TrackingArea;

struct PLATFORM_UI_EXPORT InputRouter : QObject {
    static InputRouter& instance();
    void install();
    bool eventFilter(QObject* watched, QEvent* event) override;
    int clickCount() const { return clicks; }

    bool routeInput(QWindow* window, QInputEvent* event);
    void countClick(QMouseEvent* event);
    void track(QWidget* topLevel, QPointF scenePos, QInputEvent* event);
    void exitAll(QWidget* topLevel);

    struct Monitor {
        EventMonitor::Id id;
        EventMask mask;
        std::shared_ptr<EventMonitor::Handler> handler;
    };
    std::vector<Monitor> monitors;
    EventMonitor::Id nextMonitorId = 0;
    QList<View*> views;  // every live View

    bool installed = false;
    int clicks = 0;
    Qt::MouseButton lastButton = Qt::NoButton;
    ulong lastPressTime = 0;
    QPointF lastPressPos;
    bool lastPressSwallowed = false;
    quint64 pressSerial = 0;  // counts presses seen at window level
};

}  // namespace vb::ui
