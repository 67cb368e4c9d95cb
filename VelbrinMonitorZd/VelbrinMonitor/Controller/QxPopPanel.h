#pragma once
// QxPopPanel: the pop window under the readings' status item; borderless,
// yet it takes the keyboard focus, and tells when it loses it.

#include "VelbrinMonitorZd/VelbrinMonitor/Controller/QxBaseWindow.h"

#include <functional>

class QxPopPanel : public QxBaseWindow {
    Q_OBJECT
public:
    explicit QxPopPanel(const QRectF& contentRect = QRectF(0, 0, 300, 340), QWidget* parent = nullptr);
    bool canBecomeKeyWindow() const { return true; }
    // Called when the panel stops being the active window.
    std::function<void()> windowDidResignKey;

protected:
    void changeEvent(QEvent* event) override;
};
