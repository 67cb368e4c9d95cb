#pragma once
// Pictures of the main window's header bar and each of its message views.

namespace vb::tools {

// "QxImageHeaderView", "QxDialogHeaderView", "QxTemperatureUnitHeaderView",
// "QxLocatedConfirmHeaderView" (with its tip), "QxProgressHeaderView",
// "QxWeatherHeaderView" (its texts, loading state and pictures) and
// "QxHeaderViewController" (the bar at rest and in mid-slide).
void registerHeaderShots();

}  // namespace vb::tools
