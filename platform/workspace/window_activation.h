#pragma once
// Bringing another program's windows to the front on the X display named by
// DISPLAY (X11, or XWayland for programs that use it).
//
// With a window manager (the root window lists its clients in
// _NET_CLIENT_LIST) the manager is asked through _NET_ACTIVE_WINDOW, as a
// pager asks, for the process's topmost client; without one, the process's
// shown top-level windows are raised in their stacking order and the topmost
// gets the input focus. A window belongs to the process that its _NET_WM_PID
// names.

#include <sys/types.h>

#include <QString>

namespace vb::workspace::detail {

// True when at least one window of the process was raised or its activation
// asked for; otherwise false with the reason in `why` (no display, no window).
bool activateWindowsOfProcess(pid_t pid, QString* why = nullptr);

}  // namespace vb::workspace::detail
