#pragma once
// Work split in parts that run side by side: the calling thread and the global
// queue's workers take the parts, and the call returns once every part has
// ended, also when one of them throws.
//
//   vb::dispatch::parallelFor(parts, [&](int part) { std::sort(bound(part), bound(part + 1)); });

#include "platform_dispatch_export.h"

#include "platform/dispatch/dispatch.h"

#include <functional>

namespace vb::dispatch {

// Runs part(0) .. part(count - 1), each once, the calling thread taking parts
// too, the others on the global queue of `priority`. A part not yet begun is
// never waited for (the calling thread runs it), so the call also ends from a
// global queue's worker when every worker is busy. It returns when every part
// has ended; when parts threw, it then rethrows the exception of the
// lowest-numbered one. A count of 0 or less runs nothing.
PLATFORM_DISPATCH_EXPORT void parallelFor(int count, const std::function<void(int)>& part,
                                          Priority priority = Priority::Default);

}  // namespace vb::dispatch
