// Calls into the engine libraries the probe links (declared here: their
// symbols are exported by the attribute, whatever header they come from).
__attribute__((visibility("default"))) int probeEngine();
#ifdef PROBE_SECOND
__attribute__((visibility("default"))) int probeSecond();
#endif
#ifdef PROBE_BASE
#include "lib/base.h"
#endif

int main() {
    int sum = probeEngine();
#ifdef PROBE_SECOND
    sum += probeSecond();
#endif
#ifdef PROBE_BASE
    sum += probeBase();
#endif
    return sum > 0 ? 0 : 1;
}
