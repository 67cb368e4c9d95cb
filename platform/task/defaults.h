#pragma once
// The stand-in for the Mac's defaults tool (registered with the task runner as
// "defaults" and "/usr/bin/defaults"). It edits the user's preference files
// "~/Library/Preferences/<domain>.plist" under the system root through
// vb::UserDefaults::forDomain (merged with what others wrote, written
// atomically):
//
//   defaults write DOMAIN KEY -bool yes|no|true|false|1|0
//   defaults write DOMAIN KEY -int N          (also -integer)
//   defaults write DOMAIN KEY -float X
//   defaults write DOMAIN KEY -string TEXT    (TEXT is one argument, blanks and all)
//   defaults delete DOMAIN KEY                exit 1 when the key is not there
//   defaults delete DOMAIN                    removes every key of the domain
//   defaults read DOMAIN KEY                  prints the value and a newline
//
// A domain must be a plain name (no "/", not "." or ".."). Anything else, and
// a value that does not read as its type, answers exit code 1 and a line on
// standard error, changing nothing.

#include "platform_task_export.h"

#include <QStringList>

#include "platform/task/task.h"

namespace vb::task {

PLATFORM_TASK_EXPORT Outcome defaultsTool(const QStringList& arguments);

}  // namespace vb::task
