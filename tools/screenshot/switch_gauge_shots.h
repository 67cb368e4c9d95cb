#pragma once
// Pictures of the shared controls' switch, panel gauge and click-to-edit field.

namespace vb::tools {

void registerSwitchAndGaugeShots();

}  // namespace vb::tools
