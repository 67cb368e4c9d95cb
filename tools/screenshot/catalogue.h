#pragma once

namespace vb::tools {

// Registers every subject of the screenshot tool (vb::ui::registerShot).
void registerAllShots();

}  // namespace vb::tools
