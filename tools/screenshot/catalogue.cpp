// Every subject the screenshot tool knows. A UI library that wants pictures
// of its views adds its registration call here and links into the tool.
#include "tools/screenshot/catalogue.h"

#include "tools/screenshot/cell_shots.h"
#include "tools/screenshot/demo.h"
#include "tools/screenshot/header_shots.h"
#include "tools/screenshot/switch_gauge_shots.h"
#include "tools/screenshot/track_outline_shots.h"
#include "tools/screenshot/window_shots.h"

namespace vb::tools {

void registerAllShots() {
    registerDemoShots();
    registerCellShots();
    registerSwitchAndGaugeShots();
    registerTrackOutlineShots();
    registerHeaderShots();
    registerWindowShots();
}

}  // namespace vb::tools
