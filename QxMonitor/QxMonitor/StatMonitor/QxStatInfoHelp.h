#pragma once
// Whether the machine has a battery (a system battery, not a mouse's), for the
// sampler and the statistics pages. The monitor library and the statistics
// library (QxStat, for the main application's process) both build the class
// from this source; QxStat compiles it with QXSTAT_BUILDS_STATINFOHELP, which
// gives the class QxStat's export macro.

#if defined(QXSTAT_BUILDS_STATINFOHELP)
#include "qxstat_export.h"
#define QXSTATINFOHELP_EXPORT QXSTAT_EXPORT
#else
#include "qxmonitor_export.h"
#define QXSTATINFOHELP_EXPORT QXMONITOR_EXPORT
#endif

namespace vb::readings {
class Readings;
}

class QXSTATINFOHELP_EXPORT QxStatInfoHelp {
public:
    // YES when the readings (by default the machine's) have a battery.
    static bool checkBatteryExist();
    static bool checkBatteryExist(vb::readings::Readings& readings);
};
