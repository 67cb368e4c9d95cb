#pragma once
// Pictures of the shared controls' navigation tree.

namespace vb::tools {

void registerTrackOutlineShots();

}  // namespace vb::tools
