#pragma once
// A window without a title bar that still becomes the key window, shows
// through where nothing is drawn and moves when its background is dragged:
// the account area's hint bubble and the user centre.
//
//   auto* bubble = new QxWindow({0, 0, 220, 80});
//   main->addChildWindow(bubble);
//   bubble->makeKeyAndOrderFront();

#include "platform/ui/window.h"

class QxWindow : public vb::ui::Window {
    Q_OBJECT
public:
    explicit QxWindow(const QRectF& contentRect = QRectF(0, 0, 480, 360),
                      unsigned styleMask = vb::ui::BorderlessWindowMask, QWidget* parent = nullptr);

    // Key status is not tied to having a title bar.
    virtual bool canBecomeKeyWindow() const { return true; }

    // Whether what a window leaves undrawn shows what lies under it: on an X
    // display only while a compositing manager runs (elsewhere the undrawn
    // part is black, and such windows are drawn opaque there).
    static bool desktopComposites();
    // Non-opaque with a clear background where the desktop composites;
    // opaque with `fallback` behind its drawing where it does not.
    static void makeSeeThrough(vb::ui::Window* window, const QColor& fallback);
};
