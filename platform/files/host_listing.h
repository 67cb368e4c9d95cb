#pragma once
// The one way to list a folder of the host: each entry's name by its bytes, as
// escaped text (host_names.h), so a name that is not valid UTF-8 is listed, and
// a path joined from it still names that entry. QDir and QDirIterator leave
// such entries out without a word; every engine and page that walks a user's
// or the system's folders lists through here.
//
//   if (const auto entries = vb::listHostFolder(vb::root::hostPath(folder)))
//       for (const vb::HostEntry& e : *entries)
//           if (e.isFolder()) visit(folder + u'/' + e.name);   // escaped join
//
// The folder is given as a host path in escaped text; so are the paths that
// hostEntryKind() takes.

#include "platform_files_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vb {

struct PLATFORM_FILES_EXPORT HostEntry {
    enum class Kind { File, Folder, Link, Other };
    QString name;                // escaped text
    Kind kind = Kind::Other;     // the entry itself: a link is a Link
    bool linksToFolder = false;  // a link whose target (followed) is a folder

    bool isFolder() const { return kind == Kind::Folder; }
    bool isFile() const { return kind == Kind::File; }
    bool isLink() const { return kind == Kind::Link; }
    // A folder, or a link to one (what a listing that follows links sees as a folder).
    bool reachesFolder() const { return isFolder() || linksToFolder; }
};

enum class ListOrder { Unsorted, ByName };

// The entries of the host folder ("." and ".." left out, hidden ones
// included); nullopt when it is not a folder that can be read. ByName sorts by
// the names' bytes.
PLATFORM_FILES_EXPORT std::optional<QList<HostEntry>> listHostFolder(const QString& hostFolder,
                                                                     ListOrder order = ListOrder::Unsorted);

// The names of the entries of the folder open as `folderFd` ("." and ".."
// left out) as the file system holds them (bytes), read through a descriptor
// of its own; nullopt when it cannot be read. For code that walks a tree it
// holds open.
PLATFORM_FILES_EXPORT std::optional<QList<QByteArray>> folderNames(int folderFd);

// Every entry below the host folder as a host path (escaped text), each
// folder before what it holds; links are listed, never entered. Unreadable
// folders are passed over.
PLATFORM_FILES_EXPORT QStringList listHostTree(const QString& hostFolder);

// The kind of the item at a host path (escaped text), links not followed;
// nullopt when nothing is there.
PLATFORM_FILES_EXPORT std::optional<HostEntry::Kind> hostEntryKind(const QString& hostPath);

}  // namespace vb
