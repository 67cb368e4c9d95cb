#pragma once
// The stand-in for the Mac's system profiler (registered with the task runner
// as "/usr/sbin/system_profiler"):
//
//   /usr/sbin/system_profiler -xml
//       prints the whole report as an XML property list: an array with one
//       dictionary per data type, its name under "_dataType" and its items
//       under "_items"
//
// When the fixture folder of the system root holds the report file
// (kSystemProfilerReport), its bytes are printed as they stand (tests, demos).
// Otherwise the report describes this machine in eight data types:
//
//   SPHardwareDataType     model (the readings' machine), processor (the
//                          readings' brand; speed, cores and packages from
//                          /sys and /proc/cpuinfo), memory size
//   SPMemoryDataType       one entry with the readings' memory size
//   SPSerialATADataType    the disks of /sys/block with the readings' volumes
//   SPDiscBurningDataType  the optical drives of /sys/block (sr*) and
//                          /proc/sys/dev/cdrom/info
//   SPBluetoothDataType    the first controller of /sys/class/bluetooth, its
//                          power from /sys/class/rfkill
//   SPDisplaysDataType     the first graphics card of /sys/class/drm and its
//                          connected outputs (modes, the year of the EDID)
//   SPSoftwareDataType     the root's SystemVersion.plist, the login, the host
//                          name and the volume holding the system root
//   SPPowerDataType        the readings' battery (no items without one)
//
// A fact the machine does not tell is left out, never made up: serial numbers
// appear only where the host lets them be read. Any other arguments answer
// exit code 1 and a line on standard error.

#include "platform_task_export.h"

#include <QString>
#include <QVariantList>

#include "platform/task/task.h"

namespace vb::task {

// Mac path of the report file in the root's fixture folder.
inline constexpr const char* kSystemProfilerReport = "/Library/Velbrin/system_profiler.xml";

PLATFORM_TASK_EXPORT Outcome systemProfiler(const Request& request);

// The report of this machine as the stand-in builds it without a report file.
// `hostTop` is the folder that stands for the host's "/" when /sys and /proc
// are read (tests give a folder of their own); the readings, the host name
// and the root's files are the process's.
PLATFORM_TASK_EXPORT QVariantList machineProfile(const QString& hostTop = QStringLiteral("/"));

}  // namespace vb::task
