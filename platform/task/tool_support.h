#pragma once
// Shared by the tool stand-ins (private to platform/task).

#include <QString>
#include <QStringList>

#include <optional>

#include "platform/task/task.h"

namespace vb::task::detail {

// Status 1 with "<tool>: <message>" on standard error.
Outcome fail(const char* tool, const QString& message);
Outcome usage(const char* tool);
// Takes `flag` off the front of `args` when it is there.
bool take(QStringList& args, const char* flag);
// The host path of an existing plain file at the Mac path; links resolved,
// and where they lead must lie under the root.
std::optional<QString> readableFile(const QString& macPath);
// The host path of the folder at the Mac path, its links resolved inside the
// root; with `create`, missing folders are made one by one, each checked.
std::optional<QString> folderUnderRoot(const QString& macPath, bool create);

}  // namespace vb::task::detail
