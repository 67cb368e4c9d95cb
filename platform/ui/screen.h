#pragma once
// Facts of the screen the monitor's windows are placed against, in the Mac's
// screen coordinates (origin at the bottom-left of the primary screen):
//
//   QRectF v = vb::ui::screen::visibleFrame();     // below the menu-bar strip
//   QRectF strip = vb::ui::screen::menuBarStrip(); // where a drop means "menu bar"
//
// The visible frame is the primary screen's available area. A desktop with a
// top panel keeps its own (the panel is the menu bar); where nothing is
// reserved at the top (a bare virtual display with the stand-in tray host)
// the visible frame starts one status-bar thickness below the screen's top,
// so that the strip is the top band of the screen. Without any screen the
// visible frame is an empty rectangle at (0, 0).
//
// Tests replace the facts for a scope:
//
//   vb::ui::screen::ScopedFacts facts({{0, 0, 1440, 878}, 22});

#include "platform_ui_export.h"

#include <QRectF>
#include <optional>

namespace vb::ui::screen {

struct Facts {
    QRectF visibleFrame;
    qreal statusBarThickness = 22;
};

// The status bar's thickness (22 points).
PLATFORM_UI_EXPORT qreal statusBarThickness();
PLATFORM_UI_EXPORT QRectF visibleFrame();
// The band of the status bar's thickness right above the visible frame, as
// wide as the visible frame and starting at x 0, grown by one point above and
// below.
PLATFORM_UI_EXPORT QRectF menuBarStrip();
// The same from given facts.
PLATFORM_UI_EXPORT QRectF menuBarStrip(const Facts& facts);
// The visible frame for a screen of `geometry` whose free area is `available`
// (both in Qt's top-left coordinates of the primary screen), in Mac
// coordinates: the rule above.
PLATFORM_UI_EXPORT QRectF visibleFrameFor(const QRectF& geometry, const QRectF& available, qreal thickness);

// Replaces the facts until destroyed; nests.
class PLATFORM_UI_EXPORT ScopedFacts {
public:
    explicit ScopedFacts(const Facts& facts);
    ~ScopedFacts();
    ScopedFacts(const ScopedFacts&) = delete;
    ScopedFacts& operator=(const ScopedFacts&) = delete;

private:
    std::optional<Facts> previous_;
};

}  // namespace vb::ui::screen
