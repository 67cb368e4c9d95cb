#pragma once
// Whether the machine has a battery (a system battery, not a mouse's), for the
// sampler and the statistics pages; the statistics library builds the same
// class from this source.

#include "qxmonitor_export.h"

namespace vb::readings {
class Readings;
}

class QXMONITOR_EXPORT QxStatInfoHelp {
public:
    // YES when the readings (by default the machine's) have a battery.
    static bool checkBatteryExist();
    static bool checkBatteryExist(vb::readings::Readings& readings);
};
