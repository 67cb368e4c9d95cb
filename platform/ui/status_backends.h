#pragma once
// Private to platform/ui: the desktop's tray back-ends of StatusItem.

#include "platform/ui/status_item.h"

#include <memory>

namespace vb::ui::tray {

// A StatusNotifierWatcher owns its name on the session bus.
bool watcherPresent();
// The StatusNotifierItem of an item, on a bus connection of its own;
// registers with the watcher now and whenever one appears.
std::unique_ptr<StatusItemBackend> makeNotifierItem();
// The X11 tray's icon (QSystemTrayIcon).
bool legacyTrayAvailable();
std::unique_ptr<StatusItemBackend> makeLegacyTrayItem();

}  // namespace vb::ui::tray
