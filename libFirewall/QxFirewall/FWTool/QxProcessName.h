#pragma once
// Names of applications and processes as the firewall shows them.
//
//   stringWithDisplayProcess("/Applications/Mail.app", "/usr/bin/curl")  -> "Mail (curl)"
//   stringWithDisplayProcess("/Applications/Mail.app", null)             -> "Mail"
//   stringWithRunningProcess(mailPid, curlPid)                           -> "Mail (curl)"

#include <QString>
#include <cstdint>
#include "qxfirewall_export.h"

// The name the file manager shows for a Mac path: an application bundle's
// localized name, else the last path component. Empty for an empty path.
QXFIREWALL_EXPORT QString qxDisplayNameAtPath(const QString& path);

// The name of an application (or plain executable) path, followed by the name
// of a child executable in brackets when one is given and it is not the
// application's own main executable.
QXFIREWALL_EXPORT QString stringWithDisplayProcess(const QString& path, const QString& child);

// The same from running processes: the localized name of the running
// application with the pid `process`, and the child's executable name when the
// child is another process. Null when `process` runs no application.
QXFIREWALL_EXPORT QString stringWithRunningProcess(int32_t process, int32_t child);
