#pragma once
// Where junk lies. For a group number, QxCacheFiles answers which folders to
// look in and which of their entries count as junk of that group:
//   0-21  logs and caches           (scan kind QxCleanerScanLogsCaches)
//   22-48 browser data              (QxCleanerScanBrowsers: 22-28 Chrome,
//         29-37 Safari, 38-43 Firefox, 44-48 Opera)
//   49-51 leftovers of absent applications, found by QxApplicationFiles
//         (QxCleanerScanPreferences); cacheFiles() answers nothing for them.
//
// Every path here is a Mac path ("/Users/<login>/Library/Caches"); the disk is
// read through vb::root::hostPath. "%@" in the table stands for the login name.
//
// An answer maps a base folder to its entries. An entry is a name inside the
// base folder, or an absolute Mac path (the sandbox caches of group 2 and the
// single-file groups 45 and 46, whose entry equals the key); fullPathForEntry()
// turns one into the path to offer. Entries that are symbolic links leading
// out of their base folder are never listed.
//
// Every path is offered by one group only: a group that lists the entries of a
// folder leaves to another group the folders that group lists itself (the user
// caches leave the browsers' cache folders to the browser groups, the Safari
// cache its previews, the system logs the directory service's logs).
//
// One instance serves the log-and-cache thread and the browser thread at the
// same time: only the log-and-cache thread calls initPrivateLogs() and the
// private-log groups; every other call reads the disk afresh and keeps nothing.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "libcleaner/QxCleanerDisplayStrings.h"
#include "libcleaner/QxCleanerScanFlag.h"
#include "libcleaner_export.h"
#include "platform/workspace/workspace.h"

// Base folder -> entries. std::nullopt stands for "no result for this group".
using QxPathDict = QMap<QString, QStringList>;

// One row of the group table: how a result group is shown. The cleaner manager
// names, pictures and checks its result groups after these rows.
struct QxCacheGroupInfo {
    int group;
    int kind;           // QxCleanerScanFlag bit of the scan that fills it
    const char* key;    // display-name key in the "Localizable_Cleaner" table
    int checked;        // check state the result group starts with: 1, 0, or -1 when not given (it then starts checked)
    const char* image;  // group image of the main application's bundle; for a browser group, its browser
};

class LIBCLEANER_EXPORT QxCacheFiles {
public:
    static constexpr int kGroupCount = 52;  // 0..51; 10 is unused

    // How one base folder of a group is read.
    enum class Source {
        None,              // the group has no answer
        Entries,           // every entry of the folder; no answer when it cannot be listed
        Prefix,            // entries beginning with `match` (then with `match2`); empty when unlistable
        PrivateContains,   // private logs whose names contain `match`
        PrivateExtension,  // private logs whose extension is `match`
        PrivatePrefix,     // private logs beginning with `match`
        UserCaches,        // userCacheFiles(); no answer when the folder cannot be listed
        SystemCaches,      // systemCacheFiles()
        FolderItself,      // one empty entry (the folder itself); no answer when unlistable
        FirefoxPrefix,     // the Firefox profile folder's entries beginning with `match`
        OperaCookies,      // entries beginning with "cookies" with the extension "dat"; none: no answer
        ExistingFile,      // {folder: [folder]} when that file exists
    };
    // One base folder of a group's row; a prefix part without `match` lists
    // no entries.
    struct Part {
        Source source = Source::None;
        const char* folder = nullptr;
        const char* match = nullptr;
        const char* match2 = nullptr;
    };
    // One base folder and its entries; nullopt for "no result".
    using Answer = std::optional<std::pair<QString, QStringList>>;

    QxCacheFiles();

    // The answer for a group, read from the disk now; nullopt when the group
    // has no result (unused numbers, numbers outside 0-48, unlistable folders).
    std::optional<QxPathDict> cacheFiles(int group) const;
    // The answer for one part of a group's row, read from the disk now.
    Answer answer(const Part& part) const;

    // Re-reads the listing of "/private/var/log/" used by the private-log groups.
    void initPrivateLogs();
    // That listing; nullopt before the first read or when it cannot be listed.
    std::optional<QStringList> privateLogs() const { return privateLogs_; }

    // The table row of a group; nullptr for 10 and numbers outside 0-51.
    static const QxCacheGroupInfo* groupInfo(int group);
    // The display string that holds the group's name (the text of its key);
    // nullptr where groupInfo() answers nullptr.
    static QxCleanerDisplayName groupName(int group);

    // The path an entry of `base` stands for. An absolute entry is taken
    // unchanged; any other entry is joined to the base folder and must stay
    // under it: an entry with "..", or one that leads out of the base through
    // a symbolic link, answers "". The empty entry names the base itself.
    static QString fullPathForEntry(const QString& base, const QString& entry);

    // Names of the entries of a Mac folder in the file system's order, hidden
    // ones included; nullopt when it cannot be listed.
    static std::optional<QStringList> subFilesByPath(const QString& macFolder);

    // `names`, entries of `macFolder`, less the folders inside it whose entries
    // another group lists (when they can be listed): an entry that is such a
    // folder is left out, and an entry that holds one is replaced by its own
    // entries, written relative to `macFolder` ("Google/SoftwareUpdate"),
    // down to that folder's siblings. Absolute entries stay as they are.
    static QStringList leaveOtherGroupsFolders(const QString& macFolder, const QStringList& names);

    // Helpers behind the table, each answering names of entries.
    QStringList userCacheFiles()
        const;  // user caches less running applications' and the browsers', plus sandBoxCacheFiles
    QStringList sandBoxCacheFiles() const;  // absolute paths of container caches
    QStringList systemCacheFiles() const;   // "/Library/Caches" less the font caches
    // Entries of `macFolder` whose names begin with `prefix`; nullopt when the
    // prefix is null, empty when the folder cannot be listed.
    std::optional<QStringList> fileClean(const QString& prefix, const QString& macFolder) const;
    // The Firefox profile folder: the first entry of the profiles folder whose
    // name ends with "default", as an absolute path; "" when there is none.
    QString getFireFoxFilesPath() const;

    // Where the running applications come from (the workspace by default);
    // tests give a fixed list.
    using RunningApplicationsSource = std::function<QList<vb::RunningApplication>()>;
    void setRunningApplicationsSource(RunningApplicationsSource source);

    // "/Users/%@/..." with the login name filled in.
    static QString userPath(const char* pattern);

private:
    std::optional<QStringList> privateLogs_;
    RunningApplicationsSource runningApplications_;
};
