#pragma once

namespace vb::tools {

// "QxImageTextCell" (a list of cells: plain, selected, renaming),
// "QxFWOutlineView" (the firewall list, with the pointer over a row) and
// "QxColorAnimationView" (the colour ring at four values).
void registerCellShots();

}  // namespace vb::tools
