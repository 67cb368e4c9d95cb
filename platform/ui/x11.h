#pragma once
// Private to platform/ui: the few X11 requests the kit makes of the window
// manager directly (Qt has no call for them). Every function does nothing
// and answers nothing when the application does not run on X11.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace vb::ui::x11 {

bool available();
// Puts the window on every virtual desktop (or back on the current one).
void setOnAllDesktops(QWidget* window, bool on);
// The root window's active window (_NET_ACTIVE_WINDOW); none when unset.
std::optional<std::uint32_t> activeWindow();
// Whether the window's _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN.
bool isFullScreen(std::uint32_t window);
// The process that owns the window (_NET_WM_PID); 0 when unknown.
std::uint32_t windowPid(std::uint32_t window);
// Asks for property changes of the root window to be delivered.
void watchRootProperties();
// True when the native event is a property change of the root's active
// window or of a window's state.
bool isActiveOrStateChange(const void* xcbEvent);

}  // namespace vb::ui::x11
