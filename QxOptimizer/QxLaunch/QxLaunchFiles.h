#pragma once
// Reading the property lists of startup items, which come from outside: only
// plain files are read (never through a link at the last component, never a
// pipe or a device), and only up to a size no such list reaches.

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace qxlaunch {

// The property list at a Mac path; invalid when it is missing, no plain file,
// too large or malformed.
QVariant readPlainPlist(const QString& macPath, qint64* bytesRead = nullptr);
// The same when it is a dictionary; empty otherwise.
QVariantMap readPlainDict(const QString& macPath);
// Something (a file, folder or link with a target) is at the Mac path.
bool existsAt(const QString& macPath);

}  // namespace qxlaunch
