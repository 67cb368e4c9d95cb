/*
 * Answers whether the machine has a battery by testing if its readings yield one.
 */
#include "QxMonitor/QxMonitor/StatMonitor/QxStatInfoHelp.h"

#include "platform/readings/readings.h"

bool QxStatInfoHelp::checkBatteryExist() { return checkBatteryExist(vb::readings::shared()); }

bool QxStatInfoHelp::checkBatteryExist(vb::readings::Readings& readings) { return bool(readings.battery()); }
