#pragma once
// The Mac's preference files that launch services rewrite (the login items,
// the handlers), read and written through the removal pinned to the root: a
// folder on the path swapped for a link never leads the read or the write out
// of the root, and the rewrite keeps the file's owner, group, mode and times.

#include <QByteArray>
#include <QString>

#include <optional>

#include "platform/files/pinned_removal.h"

namespace vb::launchservices {

struct PreferenceFile {
    std::optional<QByteArray> bytes;         // none when it could not be read
    bool missing = false;                    // nothing is there
    std::optional<removal::Identity> found;  // the file read
    QString error;                           // why it could not be read
};

// Reads the plain file at the host path, at most `maxBytes`.
PreferenceFile readPreferenceFile(const QString& hostPath, qint64 maxBytes);

// Writes `bytes` over the file: only while it is `found` when it was there; a
// missing one is made (mode 0644) with its missing folders. False with *error.
bool writePreferenceFile(const QString& hostPath, const QByteArray& bytes,
                         const std::optional<removal::Identity>& found, QString* error);

}  // namespace vb::launchservices
