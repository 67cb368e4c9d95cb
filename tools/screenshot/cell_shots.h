#pragma once

namespace vb::tools {

// "QxImageTextCell" (a list of cells: plain, selected, renaming),
// "QxFWOutlineView" (the firewall list, with the pointer over a row), the
// single cells "QxSwitchButtonCell" (on, off, mixed), "QxHomeSwitchButtonCell"
// (on, off), "QxCenterTextFieldCell", "QxTextCell" and
// "QxFWControlButtonCell" (normal, pressed), and "QxColorAnimationView" (the
// colour ring at four values).
void registerCellShots();

}  // namespace vb::tools
