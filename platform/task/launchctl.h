#pragma once
// The stand-in for the Mac's launchctl (registered with the task runner as
// "launchctl" and "/bin/launchctl"). It keeps the launch service's state of
// this session in the process and reads launch items under the system root:
//
//   launchctl setenv NAME VALUE   sets a variable of the session's environment
//   launchctl unsetenv NAME       removes it (exit 0 also when it was not set)
//   launchctl getenv NAME         prints its value and a newline (exit 1 when unset)
//   launchctl unload PATH...      forgets the jobs of the launch items at these
//                                 Mac paths; exit 1 when one cannot be read as a
//                                 launch item (a property-list dictionary)
//
// Anything else answers exit code 1 and a line on standard error.

#include "platform_task_export.h"

#include <QStringList>

#include "platform/task/task.h"

namespace vb::task {

PLATFORM_TASK_EXPORT Outcome launchctl(const QStringList& arguments);
// The launch items unloaded so far in this process (Mac paths as given).
PLATFORM_TASK_EXPORT QStringList launchctlUnloadedItems();
// Forgets the session's environment and unloaded items (for tests).
PLATFORM_TASK_EXPORT void resetLaunchctl();

}  // namespace vb::task
