#pragma once
// Removal, move, move to the Trash and rewriting of one item under the system
// root, done only through descriptors, so that no file outside the root can be reached by
// another program swapping a folder on the path for a link while it runs.
//
//   const auto out = vb::removal::remove(vb::removal::hostBytes("/Users/me/Library/Caches/app"));
//   if (out.state == vb::removal::State::Failed) log(out.error);
//
// Each operation opens the system root once and every folder of the path
// relative to the one above it, never following a link by name: a link met on
// the way is read and followed only while it stays inside the root. The item
// itself (the last component) is never followed: a link is removed or moved as
// the link. Just before acting, every folder and link passed on the way is
// checked to be still the one that was opened (device and inode); a path that
// changed meanwhile fails and nothing is touched. A folder is deleted with
// everything in it, entry by entry relative to its own descriptor, without
// following links, at any depth and in batches of names (a bounded number of
// descriptors and bounded memory whatever the tree). A folder that is a mount
// point or holds one anywhere below it (also a bind mount of the same file
// system: the mount is compared, not only the device) is refused before
// anything in it is removed.
//
// Paths are host paths as bytes (names need not be valid UTF-8); each must lie
// under the system root (vb::root).

#include "platform_files_export.h"

#include "platform/system/unique_fd.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vb::removal {

// What a file is: its device and inode, as a scan saw it.
struct PLATFORM_FILES_EXPORT Identity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Identity&) const = default;
};

enum class State {
    Done,     // removed or moved
    Missing,  // nothing there (nor the folder that would hold it)
    Failed,   // nothing removed or moved; `error` says why
    Partial,  // part of a folder's contents removed, the rest kept from `keptAt`; `error` says why
};

struct PLATFORM_FILES_EXPORT Outcome {
    State state = State::Failed;
    QString error;
    QByteArray placedAt;  // host path the item was moved to (moves and the Trash)
    QByteArray keptAt;    // host path of the first entry a Partial removal kept
    bool done() const { return state == State::Done; }
    // Nothing is left there (removed, moved, or nothing was there).
    bool gone() const { return state == State::Done || state == State::Missing; }
};

// The host path (bytes) of a Mac path; escaped text (platform/files/host_names.h)
// gives the bytes it stands for.
PLATFORM_FILES_EXPORT QByteArray hostBytes(const QString& macPath);

// The identity of what is at `hostPath` now (a link as itself); none when
// nothing is there.
PLATFORM_FILES_EXPORT std::optional<Identity> identityOf(const QByteArray& hostPath);

// Deletes the item at `hostPath`: a folder with everything in it. When
// `expected` is given and the item is another file, nothing is removed. A
// mount, another item than `expected` or a path that changed is refused before
// the first removal (Failed); a folder whose contents could be removed only in
// part (an entry that cannot be deleted, a folder swapped meanwhile) is Partial.
PLATFORM_FILES_EXPORT Outcome remove(const QByteArray& hostPath, const std::optional<Identity>& expected = {});

// Moves the item into the folder `trashHostPath` (made when missing, in a
// folder that exists) under a
// free name: "name", "name 2.ext", "name 3.ext"... Refused for an item that
// holds the Trash or lies in it. Between file systems a plain file or a link is
// copied through descriptors (a plain file with its owner, group, mode and
// times) and the original then removed; a folder is not moved.
PLATFORM_FILES_EXPORT Outcome moveToTrash(const QByteArray& hostPath, const QByteArray& trashHostPath,
                                          const std::optional<Identity>& expected = {});

// Moves the item at `fromHostPath` to `toHostPath` (the item's new path), never
// replacing what is there; `to`'s folder must exist. Refused into the item
// itself. Between file systems as moveToTrash(). With a `mode` (0 or more) a
// plain file gets these permission bits through its new folder's descriptor;
// one with other links (a hard link) is copied there with them instead and
// this name of it removed, so the file its other names share keeps its mode.
// A mode that could not be set leaves the move Done with `error` saying so.
PLATFORM_FILES_EXPORT Outcome move(const QByteArray& fromHostPath, const QByteArray& toHostPath,
                                   const std::optional<Identity>& expected = {}, int mode = -1);

// Opens the plain file at `hostPath` for reading through its pinned folder
// (never through a link, never a pipe or a device); `*found` (when given) gets
// its identity. An invalid descriptor with `*error` set when it cannot.
PLATFORM_FILES_EXPORT UniqueFd openFile(const QByteArray& hostPath, QString* error, Identity* found = nullptr);

// Reads the plain file at `hostPath` as openFile() opens it, at most
// `maxBytes`; `*found` (when given) gets its identity. None with `*error` set
// when it cannot.
PLATFORM_FILES_EXPORT std::optional<QByteArray> readFile(const QByteArray& hostPath, qint64 maxBytes, QString* error,
                                                         Identity* found = nullptr);

// Replaces the plain file at `hostPath` with `bytes`: written to a temporary
// file in its pinned folder, then renamed over it, keeping its owner and group
// (where the process may give them), its times and its permissions (never
// set-id bits). A missing file is made with mode `newMode`, or the
// outcome is Missing when `newMode` is 0. When `expected` is given and the file
// is another one, nothing is written.
PLATFORM_FILES_EXPORT Outcome replaceFile(const QByteArray& hostPath, const QByteArray& bytes, int newMode = 0,
                                          const std::optional<Identity>& expected = {});

// Deletes the entry `name` of the folder open as `folderFd`, which the caller
// has pinned (opened through descriptors, as openFolder() does): a folder with
// everything in it, checked and removed as remove() does; `keptAt` is then
// relative to that folder. For callers that make or unpack a tree through a
// folder they hold, also outside the system root.
PLATFORM_FILES_EXPORT Outcome removeAt(int folderFd, const QByteArray& name,
                                       const std::optional<Identity>& expected = {});

// Opens the folder at `hostPath` through descriptors, as the removal walks a
// path (links on the way followed only inside the root), for making entries
// relative to it. With `make`, missing folders on the way are made (0755) one
// at a time, each relative to the one above; `*made` (when given) says whether
// the folder itself was made. An invalid descriptor with `*error` set when it
// cannot.
PLATFORM_FILES_EXPORT UniqueFd openFolder(const QByteArray& hostPath, bool make, QString* error, bool* made = nullptr);

// Copies the item at `fromHostPath` to `toHostPath` (the copy's own path; its
// folder must exist), never following a link: a folder with everything in it,
// a plain file with its bytes and permission bits (never set-id), a link as a
// link; pipes, devices and sockets are left out. Each copy is made relative to
// its pinned folder and never replaces what is there (O_EXCL): a folder
// already there receives the entries, and anything else in the way of a copy
// (a file, a link as itself, a folder in the way of a file) is first removed
// as remove() does. Refused into the item itself. Failed when nothing was
// made; Partial with the first entry not copied (`keptAt`) and why.
PLATFORM_FILES_EXPORT Outcome copy(const QByteArray& fromHostPath, const QByteArray& toHostPath);

// Test seam: called with 0, 1, 2... on the calling thread before each step of
// an operation (each folder opened on a path, then the final check and act,
// then each entry a copy makes inside a folder).
// An empty function removes it.
PLATFORM_FILES_EXPORT void setStepHookForTests(std::function<void(int step)> hook);

}  // namespace vb::removal
