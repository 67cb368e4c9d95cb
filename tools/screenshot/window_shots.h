#pragma once

namespace vb::tools {

// "QxFlyWindow" (at rest, fading out and fading in halfway along its flight),
// "QxAlertWindow" (a see-through alert over a window) and "QxPopButtonView"
// (popping, in place, the pointer over one button), each over a plain window
// so that their transparency shows.
void registerWindowShots();

}  // namespace vb::tools
