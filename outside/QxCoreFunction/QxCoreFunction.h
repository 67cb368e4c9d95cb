#pragma once
// The core library's one object, through which the suite asks for privileged
// and system-level work. It is created on first use and lives until the
// process ends; each service area adds its operations here.
//
//   QxCoreFunction::shareCoreFuction()->startClean(paths, {}, nullptr, 3);
//
// Paths are Mac paths: every operation works under the system root
// (vb::root). A path whose folder leads out of the root (through ".." or a
// symbolic link) is refused; a symbolic link given as the path is acted on as
// the link, never followed. Removals and moves act through descriptors
// (platform/files/pinned_removal.h): a path changed while they run (a folder
// swapped for a link) fails and nothing is touched. No operation goes through
// a shell.

#include "qxcorefunction_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

#include "outside/QxCoreFunction/QxCleanDelegate.h"
#include "outside/QxCoreFunction/QxProcessInfo.h"
#include "platform/files/pinned_removal.h"
#include "platform/log/result.h"
#include "platform/task/task.h"

class QXCOREFUNCTION_EXPORT QxCoreFunction {
public:
    // The process-wide object (thread-safe, created on first use).
    static QxCoreFunction* shareCoreFuction();

    // Running processes (QxProcessInfo.h) with the machine's processor load
    // (0..1) and its memory in bytes; nothing when the processes cannot be read.
    std::optional<QList<QxProcessInfoDataRef>> processInfo(float* totalCpu, std::uint64_t* totalMemory);
    // The minimum speed of fan `index` in rpm; 0 hands the fan back to the
    // machine. False (and logged) when the fan cannot be set.
    bool setFanMinSpeeds(int index, float minSpeed);

    // Unloads the kernel extension whose bundle is at `kextPath`; its name
    // tells which of the kernel host's monitors: "QxFileMonDrv" the file
    // monitor (the host goes on with the firewall), "QxNetMonDrv" the network
    // monitor (and with it the host). Only the host of this account on this
    // system root is asked, and it refuses while the extension's device is
    // open. True when the device is gone (also when it was not loaded).
    bool unLoadKext(const QString& kextPath);

    QxCoreFunction(const QxCoreFunction&) = delete;
    QxCoreFunction& operator=(const QxCoreFunction&) = delete;

    // --- removal -----------------------------------------------------------
    // Removal modes: 0 and 1 move each path into the user's Trash
    // ("~/.Trash", under a free name); 2 and 3 delete it for good (a folder
    // with everything in it). Any other mode deletes as 3 does. Executables in
    // `cutBinary` are thinned to the slice this machine runs (x86-64, else
    // i386); a file with nothing to thin is left as it is and counts as done.
    //
    // Removes the paths on the caller's thread and answers what happened to
    // each. A path with a name that is not valid UTF-8, escaped as the
    // cleaner's listings give it (platform/files/host_names.h), is removed by
    // its bytes, as are moves; the other operations refuse such a path. The
    // delegate (may be null) gets cleanProgressRate() after each path and
    // cleanEnd() once before the call returns.
    QxCleanReport startClean(const QStringList& paths, const QStringList& cutBinary, QxCleanDelegate* delegate,
                             int removeType);
    // The same on a thread of its own; returns at once (main thread). The
    // delegate's calls come on the main thread: each step waits for its answer,
    // the end is queued. A delegate that is a QObject (a page) closed meanwhile
    // is not called and the removal goes on; any other must stay until cleanEnd().
    void startCleanWithThread(const QStringList& paths, const QStringList& cutBinary, QxCleanDelegate* delegate,
                              int removeType);
    // startClean() for items known by their host paths' bytes, as the file
    // finders report them: a name that is not valid UTF-8 has no exact Mac path
    // (its text shows U+FFFD and may name another file), so each item is
    // removed exactly as these bytes name it. Only items inside the system
    // root are removed; the results carry the host paths as text. `found`
    // (when given, one for each path; zeros: not known) is the file each
    // search saw: another file standing there now is not removed and is
    // reported failed.
    QxCleanReport startCleanHostPaths(const QList<QByteArray>& hostPaths, QxCleanDelegate* delegate, int removeType,
                                      const QList<vb::removal::Identity>& found = {});

    // --- single operations -------------------------------------------------
    // Moves a file or folder to `to` (the new path of the item itself). True
    // when it now lies at `to` and no longer at `from`; false when nothing
    // moved: `from` missing, something already at `to`, `to`'s folder missing,
    // or a folder on either path changed meanwhile. Escaped paths (names that
    // are not valid UTF-8) move by their bytes.
    // When `expected` is given, only that file (device and inode) is moved.
    // With a `mode` (0 or more) a plain file gets these permission bits where
    // it arrives; one with other links is copied there instead and its name
    // at `from` removed (see vb::removal::move).
    [[nodiscard]] bool moveFileItem(const QString& from, const QString& to,
                                    const std::optional<vb::removal::Identity>& expected = std::nullopt, int mode = -1);
    // Ends the process (SIGKILL). Refuses ids below 1 (which would signal a
    // whole process group or every process), this process itself and, as the
    // Mac runs it with the user's rights, a process of another user than the
    // one the suite serves (vb::process::mayEnd).
    vb::Result<void> killProcessByID(std::int32_t pid);
    // Runs a command given as an argument vector (program first) through the
    // task runner (platform/task): never a shell.
    vb::Result<vb::task::Outcome> systemCommand(const QStringList& argv);
    // Removes one top-level key from the property list at `path`, keeping its
    // format (XML or binary); the file is rewritten atomically. Succeeds
    // without writing when the key is not there; fails when the file is no
    // dictionary, is a symbolic link or cannot be written.
    vb::Result<void> fixPlistFile(const QString& path, const QString& key);
    // Set one top-level key of the property list at `path` to a dictionary, a
    // number (a boolean counts as one) or a string, with the checks and the
    // atomic rewrite in the file's own format of fixPlistFile(). Setting the
    // value a key already holds writes nothing.
    vb::Result<void> modifyPlistFileByDic(const QString& path, const QString& key, const QVariantMap& obj);
    vb::Result<void> modifyPlistFileByNumber(const QString& path, const QString& key, const QVariant& obj);
    vb::Result<void> modifyPlistFileByString(const QString& path, const QString& key, const QString& obj);

    // Copies the plain file at `from` over one of the system files the
    // optimizer replaces (systemFilesToCopyOnto(): the login window's
    // preferences, the system artwork file, the early login background). The
    // source is read from a descriptor opened here (never through a link, never
    // a pipe or device) into a temporary file beside the destination, which is
    // then renamed over it. False for any other destination (also one reached
    // through a link), a missing source or a failed write.
    bool copyFileItem(const QString& from, const QString& to);
    static QStringList systemFilesToCopyOnto();

    // --- the product itself ------------------------------------------------
    // Removes the suite's own items under the system root, each by removal
    // mode 3 with its outcome logged: the main application's bundle in
    // "/Applications" (identifier "com.velbrin.tarvon"), the product folder,
    // the preference files named "com.velbrin.*", the cache folders "Velbrin"
    // and "com.velbrin.*" and the login items starting a removed bundle. Items
    // reached through a link, and links themselves, are left alone; the tools
    // in "/Applications/VelbrinTools" are not the product and stay. Last, the
    // main application and the monitor running on this root are asked to quit
    // (the calling process excepted: it quits by itself).
    QxCleanReport unInstallVelbrin();
    // The items unInstallVelbrin removes (Mac paths), found afresh.
    QStringList velbrinItems() const;

    // Sorts processes in place, stably: order 1 by name (case-insensitive), 2
    // by processor share, 4 by resident memory; any other order leaves the list
    // as it is.
    static void sortProcess(QList<QxProcessInfoDataRef>& processes, int orderEnum, bool isAsc);

private:
    QxCoreFunction() = default;
};
