#pragma once
// The kit's demo window: every helper of platform/ui in one window, registered
// for the screenshot tool as "demo" in several states.

namespace vb::tools {

void registerDemoShots();

}  // namespace vb::tools
