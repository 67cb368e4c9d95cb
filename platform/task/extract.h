#pragma once
// Unpacking an archive (zip, tar and its compressed forms, xar, cpio, ISO 9660)
// into a folder on the host, for the tool stand-ins that unpack.
//
//   QString error = vb::task::extractArchive(hostArchive, hostFolder);
//   if (!error.isEmpty()) ... nothing was written
//
// Extraction never writes outside the folder: an entry with an absolute name
// or a ".." component, a link whose target is absolute or leads out of the
// tree, and any entry reached through a link fail the whole extraction. Every
// entry is made relative to its folder's descriptor, each folder opened from
// the one above without following a link (a folder swapped for a link on the
// way stops the extraction rather than writing through it), new files made
// with O_EXCL; names are the entries' bytes. The entries are first unpacked
// into a private folder inside the destination and moved into place only when
// every one landed, so a refused archive leaves nothing behind; what stands in
// the way of an entry is replaced as itself (a folder removed through the
// pinned removal, a link never entered), and an entry that cannot be moved
// into place is named in the error while the others land. Device files, pipes
// and sockets are dropped; set-id and sticky bits are cleared. An archive past
// the limits (total bytes, entry count) fails as soon as the limit is passed,
// so an archive bomb stops early.

#include "platform_task_export.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vb::task {

struct PLATFORM_TASK_EXPORT ExtractionLimits {
    std::int64_t totalBytes = std::int64_t(8) << 30;  // 8 GiB of file contents
    std::int64_t entries = 1'000'000;
};

// The limits in force (defaults above) and, for tests, a way to lower them.
PLATFORM_TASK_EXPORT ExtractionLimits extractionLimits();
PLATFORM_TASK_EXPORT void setExtractionLimits(const ExtractionLimits& limits);

// Unpacks the archive file into `hostFolder` (made when missing, in a folder
// that exists; a link there is refused). Answers an empty string on success,
// else what went wrong.
PLATFORM_TASK_EXPORT QString extractArchive(const QString& hostArchive, const QString& hostFolder);
// The same for an archive held in memory.
PLATFORM_TASK_EXPORT QString extractArchiveData(const QByteArray& archive, const QString& hostFolder);
// Unpacks the archive file into the folder open as `folderFd`, which the
// caller has pinned (vb::removal::openFolder): the destination is never
// looked up by its path.
PLATFORM_TASK_EXPORT QString extractArchiveInto(const QString& hostArchive, int folderFd);

// Writes a zip archive of the folder's contents (entry names relative to the
// folder; links stored as links, never followed). Written to a temporary file
// and renamed. Empty on success, else what went wrong.
PLATFORM_TASK_EXPORT QString createZipArchive(const QString& hostFolder, const QString& hostArchive);

}  // namespace vb::task
