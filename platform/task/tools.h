#pragma once
// Stand-ins for the Mac's command-line tools that this system lacks, registered
// with the task runner from the start (see task.h). Each takes Mac paths and
// acts under the system root (vb::root); each accepts exactly the argument
// forms below and answers any other with exit code 1 and a line on standard
// error. None of them runs a shell or a host program.
//
//   /usr/bin/ditto -x -k [--rsrc] ARCHIVE FOLDER
//       unpacks the zip ARCHIVE into FOLDER (created when missing)
//   /usr/bin/ditto -c -k [-X] [--rsrc] [--noacl] SOURCE ARCHIVE
//       writes a zip of the contents of the folder SOURCE
//   /usr/bin/bsdtar -x [-z] -f ARCHIVE -C FOLDER
//       unpacks ARCHIVE (any format libarchive reads) into the existing FOLDER
//   /bin/rm -r -d -f PATH
//       removes PATH (a folder with its contents; a link as itself); exit 0
//       also when nothing was there. Refuses the root itself and any path that
//       leads out of the root.
//   /bin/cp -r -d -f SOURCE DESTINATION
//       copies SOURCE (links as links) to DESTINATION, or into it when it is a
//       folder, every entry made relative to its pinned folder
//       (vb::removal::copy); never writes outside the root, also when a
//       folder on the way is swapped for a link meanwhile
//   /usr/bin/killall NAME
//       ends (SIGTERM) the processes of this user whose program is exactly NAME,
//       never this process nor the suite's own programs (Velbrin*, velbrin-*,
//       QxDaemon, this executable run again); exit 1 when none ran
//
// Unpacking follows extract.h: nothing lands outside the destination and a
// refused archive leaves nothing.

#include "platform_task_export.h"

#include <QStringList>

#include "platform/task/task.h"

namespace vb::task {

PLATFORM_TASK_EXPORT Outcome ditto(const Request& request);
PLATFORM_TASK_EXPORT Outcome bsdtar(const Request& request);
PLATFORM_TASK_EXPORT Outcome rm(const Request& request);
PLATFORM_TASK_EXPORT Outcome cp(const Request& request);
PLATFORM_TASK_EXPORT Outcome killall(const Request& request);

}  // namespace vb::task
