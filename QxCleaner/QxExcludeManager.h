#pragma once
// Which found paths may be offered for cleaning. The cleaner manager passes
// every log, cache, browser and leftover finding through here before it becomes
// a result item.
//
// Two lists decide:
//  - the user's exclude list, edited on the exclude-list page, kept in the
//    main application's user defaults under "kQxCleanerExcludeListKey" (read
//    once when the manager is made, written after every change). An entry
//    excludes the path itself and everything below it, by whole path
//    components: "/a/Foo" excludes "/a/Foo" and "/a/Foo/x", not "/a/Foobar".
//  - a built-in filter list of game and tool caches that are never offered.
//    Its entries are plain string prefixes, tested first: "…/Caches/Axure-"
//    covers every cache folder whose name begins with "Axure-", and
//    "…/Caches/com.glu.macos.ckzombies2" also covers
//    "…/Caches/com.glu.macos.ckzombies2.helper".
// ".DS_Store" files are never offered, and neither is anything of size 0.
//
// Paths are Mac paths ("/Users/<login>/Library/Caches/..."); a file URL given
// to addNewFilePath() carries a Mac path too. A name that is not valid UTF-8 is
// escaped text (platform/files/host_names.h), as the scan reads it; the
// defaults keep such a path as the file URL of its bytes, read back exactly.
//
// Every call but snapshot() is made on the main thread; "ExcludePathDidChange"
// is posted on the default notification centre after each change, its object
// being the exclude list (the identity of excludePaths()).

#include "qxcleaner_export.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <mutex>

namespace vb {
class NotificationCenter;
class UserDefaults;
}  // namespace vb

inline constexpr const char* kQxCleanerExcludeListKey = "kQxCleanerExcludeListKey";
inline constexpr const char* kQxExcludePathDidChangeNotification = "ExcludePathDidChange";

class QXCLEANER_EXPORT QxExcludeManager {
public:
    // The process-wide manager over the standard user defaults and the default
    // notification centre, made once (thread-safely) on first use.
    static QxExcludeManager* sharedManager();

    // A manager over the given defaults and centre (tests; both must outlive
    // it). Reads the stored list and builds the filter list for the current
    // login name.
    QxExcludeManager(vb::UserDefaults& defaults, vb::NotificationCenter& center);
    QxExcludeManager(const QxExcludeManager&) = delete;
    QxExcludeManager& operator=(const QxExcludeManager&) = delete;

    // The user's exclude list, in the order added (the live list).
    const QStringList& excludePaths() const { return excludeList_; }
    // The built-in filter list, each entry once.
    const QStringList& filterList() const { return filterList_; }

    // Adds paths to the exclude list. Each element is a path string or a file
    // URL; paths already listed are not added again. Then the list is stored
    // and "ExcludePathDidChange" posted, even when nothing was new. When any
    // element is neither a non-empty string nor a file URL with a path, the
    // call changes nothing, stores nothing and posts nothing.
    void addNewFilePath(const QVariantList& paths);
    // Removes the path; then stores and posts as above. A path not in the list
    // changes nothing and posts nothing.
    void removeExcludePath(const QString& path);

    // False when the filter list or the exclude list covers the path.
    bool checkCanRemove(const QString& path) const;

    // Both lists as they stood after the last change, for threads other than
    // the main one (a scan thread skips what is excluded before it measures;
    // the main thread decides with the live lists).
    struct QXCLEANER_EXPORT Snapshot {
        QStringList filterList, excludeList;
        bool checkCanRemove(const QString& path) const;
    };
    // Any thread.
    std::shared_ptr<const Snapshot> snapshot() const;
    // The path when it may be offered (not ".DS_Store", not covered, size > 0),
    // else a null string.
    QString flitPathWithExclude(const QString& path) const;
    // The full paths of the entries that may be offered, in order. An entry is
    // taken as is when `parantPath` is null or empty, when it equals
    // `parantPath`, or when it is an absolute path where something exists;
    // otherwise it is a name inside `parantPath`.
    QStringList flitPathArrayWithExclude(const QStringList& entries, const QString& parantPath) const;

    // The first half of flitPathArrayWithExclude, which reads no list and so
    // may run on any thread: the full paths of the entries that are not
    // ".DS_Store" and stay inside `parantPath`, in order. The prefix rule
    // (checkCanRemove) and the size are left to the caller.
    static QStringList candidatePaths(const QStringList& entries, const QString& parantPath);

private:
    void storeAndPost();
    void takeSnapshot();

    vb::UserDefaults& defaults_;
    vb::NotificationCenter& center_;
    QStringList excludeList_;
    QStringList filterList_;
    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const Snapshot> snapshot_;
};
