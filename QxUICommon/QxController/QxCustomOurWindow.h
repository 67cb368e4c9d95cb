#pragma once
// QxCustomOurWindow: a borderless, see-through window (not opaque), for
// windows shaped by their content such as the bubble.
//
//   auto* w = new QxCustomOurWindow({300, 400, 240, 100});

#include "qxuicommon_export.h"

#include "platform/ui/window.h"

class QXUICOMMON_EXPORT QxCustomOurWindow : public vb::ui::Window {
    Q_OBJECT
public:
    enum BackingStoreType { BackingStoreRetained = 0, BackingStoreNonretained = 1, BackingStoreBuffered = 2 };

    // `contentRect` in screen coordinates (bottom-left origin). The style and
    // defer arguments are ignored: the window is always borderless, buffered,
    // made at once and not opaque.
    explicit QxCustomOurWindow(const QRectF& contentRect, unsigned styleMask = vb::ui::BorderlessWindowMask,
                               BackingStoreType backing = BackingStoreBuffered, bool defer = false,
                               QWidget* parent = nullptr);
};
