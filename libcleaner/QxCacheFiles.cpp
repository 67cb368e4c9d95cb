/*
 * Answers, for a group number, which files that group offers for cleaning, as a map from base
 * folder to the entries in it; nothing is deleted here. cacheFiles picks the group's table row and
 * passes its parts to answer, which lists or filters a folder as the part's source says. A folder
 * that an Entries group lists is carved out of wider groups, so both do not offer it. The private
 * log groups filter one shared snapshot, so initPrivateLogs has to run before they are asked.
 * Entries are relative to their base or absolute, and fullPathForEntry turns either kind into a
 * path.
 */
#include "libcleaner/QxCacheFiles.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include "libcleaner/QxListing.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"

namespace {

using Source = QxCacheFiles::Source;
using Part = QxCacheFiles::Part;

// Both parts use Source::None for "nothing here". A row whose first part is None has no files to
// answer, even if it has a name and a key.
struct Row {
    QxCacheGroupInfo info;
    Part first;
    Part second;  // a second base folder (groups 33 and 35)
};

// Stands in rows 10, 23, 24, 34 and 42, which also have no source of files.
constexpr int kNone = -1;
constexpr int C = QxCleanerScanLogsCaches;
constexpr int B = QxCleanerScanBrowsers;
constexpr int P = QxCleanerScanPreferences;

// Must stay the folder that initPrivateLogs lists: the Private... rows filter that snapshot and
// answer the names under this base.
constexpr const char* kPrivateLog = "/private/var/log/";
constexpr const char* kCups = "/private/var/log/cups";
// "%@" is replaced by the login name in userPath, so these patterns are not usable as paths before
// that call.
constexpr const char* kChromeDefault = "/Users/%@/Library/Application Support/Google/Chrome/Default";
constexpr const char* kSafari = "/Users/%@/Library/Safari";

// The group table, indexed by group number.
const Row kRows[QxCacheFiles::kGroupCount] = {
    {{0, C, "Cleaner-3-5", 1, "userLogs"}, {Source::Entries, "/Users/%@/Library/Logs"}, {}},
    {{1, C, "Cleaner-3-8", 0, "sysLogs"}, {Source::Entries, "/Library/Logs"}, {}},
    {{2, C, "Cleaner-3-6", 1, "userCaches"}, {Source::UserCaches, "/Users/%@/Library/Caches"}, {}},
    {{3, C, "Cleaner-3-9", 0, "sysLogs"}, {Source::SystemCaches, "/Library/Caches"}, {}},
    {{4, C, "Cleaner-3-6", 1, "userCaches"},
     {Source::Entries, "/Users/%@/Pictures/iPhoto Library/iPod Photo Cache"},
     {}},
    {{5, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateContains, kPrivateLog, ".log."}, {}},
    {{6, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateExtension, kPrivateLog, "out"}, {}},
    {{7, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::Prefix, kCups, "access_log"}, {}},
    {{8, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::Prefix, kCups, "error_log"}, {}},
    {{9, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::Prefix, kCups, "page_log"}, {}},
    {{10, C, nullptr, kNone, nullptr}, {}, {}},
    {{11, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::FolderItself, "/private/var/log/DiagnosticMessages"}, {}},
    {{12, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivatePrefix, kPrivateLog, "kernel.log"}, {}},
    {{13, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivatePrefix, kPrivateLog, "launchd-shutdown.log"}, {}},
    {{14, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::Entries, "/Library/Logs/DirectoryService"}, {}},
    {{15, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateContains, kPrivateLog, "fsck_hfs.log"}, {}},
    {{16, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateContains, kPrivateLog, "install.log"}, {}},
    {{17, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateContains, kPrivateLog, "ipfw.log"}, {}},
    {{18, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateContains, kPrivateLog, "mail.log"}, {}},
    {{19, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateContains, kPrivateLog, "secure.log"}, {}},
    {{20, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateContains, kPrivateLog, "system.log"}, {}},
    {{21, C, "Cleaner-3-7", 1, "sysPriLogs"}, {Source::PrivateContains, kPrivateLog, "windowserver"}, {}},
    // Chrome
    {{22, B, "Cleaner-5-3", 1, "chrome"},
     {Source::Entries, "/Users/%@/Library/Preferences/Macromedia/Flash Player/#SharedObjects"},
     {}},
    {{23, B, "Cleaner-50-12", kNone, "chrome"}, {}, {}},
    {{24, B, "Cleaner-50-11", kNone, "chrome"}, {}, {}},
    {{25, B, "Cleaner-5-6", 1, "chrome"}, {Source::Prefix, kChromeDefault, "Last Session"}, {}},
    {{26, B, "Cleaner-5-7", 1, "chrome"}, {Source::Prefix, kChromeDefault, "Last Tabs"}, {}},
    {{27, B, "Cleaner-5-8", 1, "chrome"}, {Source::Prefix, kChromeDefault, "History", "Archived History"}, {}},
    {{28, B, "Cleaner-5-9", 1, "chrome"},
     {Source::Entries, "/Users/%@/Library/Caches/Google/Chrome/Default/Cache"},
     {}},
    // Safari
    {{29, B, "Cleaner-5-3", 1, "safari"}, {Source::Entries, "/Users/%@/Library/Cookies"}, {}},
    {{30, B, "Cleaner-5-4", 1, "safari"}, {Source::Prefix, kSafari, "Downloads.plist"}, {}},
    {{31, B, "Cleaner-5-5", 1, "safari"}, {Source::Prefix, kSafari, "Form Values"}, {}},
    {{32, B, "Cleaner-5-6", 1, "safari"}, {Source::Prefix, kSafari, "LastSession.plist"}, {}},
    {{33, B, "Cleaner-5-8", 1, "safari"},
     {Source::Entries, "/Users/%@/Library/Caches/Metadata/Safari/History"},
     {Source::Prefix, kSafari, "History"}},
    {{34, B, "Cleaner-50-4", kNone, "safari"}, {}, {}},
    {{35, B, "Cleaner-50-3", 1, "safari"},
     {Source::Prefix, kSafari, "WebpageIcons.db"},
     {Source::Prefix, "/Users/%@/Library/ICons", "WebpageIcons.db"}},
    {{36, B, "Cleaner-5-9", 1, "safari"}, {Source::Entries, "/Users/%@/Library/Caches/com.apple.Safari"}, {}},
    {{37, B, "Cleaner-50-1", 1, "safari"},
     {Source::Entries, "/Users/%@/Library/Caches/com.apple.Safari/Webpage Previews"},
     {}},
    // Firefox
    {{38, B, "Cleaner-5-3", 1, "firfox"}, {Source::FirefoxPrefix, nullptr, "cookies.sqlite"}, {}},
    {{39, B, "Cleaner-5-4", 1, "firfox"}, {Source::FirefoxPrefix, nullptr, "downloads.sqlite"}, {}},
    {{40, B, "Cleaner-5-5", 1, "firfox"}, {Source::FirefoxPrefix, nullptr, "formhistory.sqlite"}, {}},
    {{41, B, "Cleaner-5-8", 1, "firfox"}, {Source::FirefoxPrefix, nullptr, "sessionstore"}, {}},
    {{42, B, "Cleaner-50-3", kNone, "firfox"}, {}, {}},
    {{43, B, "Cleaner-5-9", 1, "firfox"}, {Source::Entries, "/Users/%@/Library/Caches/Firefox"}, {}},
    // Opera
    {{44, B, "Cleaner-5-3", 1, "opera"}, {Source::OperaCookies, "/Users/%@/Library/Opera/"}, {}},
    {{45, B, "Cleaner-5-4", 1, "opera"}, {Source::ExistingFile, "/Users/%@/Library/Opera/download.dat"}, {}},
    {{46, B, "Cleaner-5-8", 1, "opera"}, {Source::ExistingFile, "/Users/%@/Library/Opera/global_history.dat"}, {}},
    {{47, B, "Cleaner-5-9", 1, "opera"}, {Source::Entries, "/Users/%@/Library/Caches/Opera/"}, {}},
    {{48, B, "Cleaner-50-13", 1, "opera"}, {Source::Entries, "/Users/%@/Library/Opera/sessions/"}, {}},
    // Leftovers, filled by the application scan.
    {{49, P, "Cleaner-50-14", 1, "broken"}, {}, {}},
    {{50, P, "Cleaner-50-15", 0, "broken"}, {}, {}},
    {{51, P, "Cleaner-50-16", 0, "app"}, {}, {}},
};

// Which display string holds the name of each group of the table (groups
// sharing a string share a key).
struct NameRow {
    // Both ends are inclusive and the ranges do not overlap, so the order of the rows does not
    // matter. Group 10 is in no range.
    int first, last;
    QxCleanerDisplayName name;
};
using N = QxCleanerDisplayStrings;
const NameRow kNames[] = {
    {0, 0, &N::userLogs},
    {1, 1, &N::systemLogs},
    {2, 2, &N::userCaches},
    {3, 3, &N::systemCaches},
    {4, 4, &N::userCaches},
    {5, 9, &N::systemPrivateLogs},
    {11, 21, &N::systemPrivateLogs},
    {22, 22, &N::googleCookies},
    {23, 23, &N::googleCurrentSession},
    {24, 24, &N::googleCurrentTabs},
    {25, 25, &N::googleLastSession},
    {26, 26, &N::googleLastTabs},
    {27, 27, &N::googlePageHistory},
    {28, 28, &N::googleWebSiteCache},
    {29, 29, &N::safariCookies},
    {30, 30, &N::safariDownloadsList},
    {31, 31, &N::safariFormValues},
    {32, 32, &N::safariLastSession},
    {33, 33, &N::safariPageHistory},
    {34, 34, &N::safariRecentSearches},
    {35, 35, &N::safariSiteIcons},
    {36, 36, &N::safariWebSiteCache},
    {37, 37, &N::safariWebSitePreviews},
    {38, 38, &N::fireFoxCookies},
    {39, 39, &N::fireFoxDownloadsList},
    {40, 40, &N::fireFoxFormValues},
    {41, 41, &N::fireFoxPageHistory},
    {42, 42, &N::fireFoxSiteIcons},
    {43, 43, &N::fireFoxWebSiteCache},
    {44, 44, &N::operaCookies},
    {45, 45, &N::operaDownloadsList},
    {46, 46, &N::operaPageHistory},
    {47, 47, &N::operaCaches},
    {48, 48, &N::operaSessionData},
    {49, 49, &N::brokenPreferences},
    {50, 50, &N::unExistPreferences},
    {51, 51, &N::otherDump},
};

// Rows 49 to 51 still give their info and name through groupInfo and groupName; only cacheFiles
// refuses them.
constexpr int kLastTableGroup = 48;  // numbers above answer nothing

// Takes what follows the last dot, case kept: "daily.out" gives "out", "daily.out.1" gives "1",
// and a name without a dot gives a null string.
QString suffixOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The comparison is case-sensitive and keeps the order of the listing. A prefix also takes longer
// names: "History" matches "History-journal".
QStringList withPrefix(const QStringList& names, const QString& prefix) {
    QStringList out;
    for (const QString& n : names)
        if (n.startsWith(prefix)) out << n;
    return out;
}

// True when something (links followed) is at the Mac path, asked by the
// path's bytes (a container's name need not be valid UTF-8).
bool existsAt(const QString& macPath) {
    struct stat st;
    return ::stat(vb::encodeHostName(vb::root::hostPath(macPath)).constData(), &st) == 0;
}

// Folds a failed listing into an empty one. A caller that must tell an unreadable folder from an
// empty one has to use qxlisting::list or subFilesByPath.
QStringList junkEntries(const QString& macFolder) { return qxlisting::list(macFolder, true).value_or(QStringList()); }

// Asks only whether the folder can be opened, without reading its entries; a missing folder or a
// plain file gives false.
bool listable(const QString& macFolder) {
    DIR* dir = ::opendir(vb::encodeHostName(vb::root::hostPath(macFolder)).constData());
    if (dir) ::closedir(dir);
    return dir != nullptr;
}

// The folders whose entries a group of the table lists, as clean Mac paths.
QStringList entryFolders() {
    // Cleaning drops the trailing slash that some rows carry, such as Opera's caches; without it
    // the text comparisons in carve and leaveOtherGroupsFolders would miss those folders. Folders
    // of other sources, such as Prefix, are not collected, as those groups take only some of the
    // names in them.
    QStringList out;
    for (const Row& row : kRows)
        for (const Part* part : {&row.first, &row.second})
            if (part->source == Source::Entries) out << QDir::cleanPath(QxCacheFiles::userPath(part->folder));
    return out;
}

// Appends to `out` the entries `names` of the folder `base`/`prefix`, written
// relative to `base`, less the folders of `inner`: an entry that is one of them
// is left out, and an entry that holds one gives its own entries instead.
void carve(const QString& base, const QString& prefix, const QStringList& names, const QStringList& inner,
           QStringList& out) {
    // For the base "/Users/ann/Library/Caches" and group 28's folder, the entry "Google" is
    // opened, then "Google/Chrome" and "Google/Chrome/Default". There "Cache" is dropped and a
    // neighbour "Other" comes out as "Google/Chrome/Default/Other". The opened folders themselves
    // are not offered, since removing one would take the inner folder with it.
    for (const QString& name : names) {
        const QString relative = prefix.isEmpty() ? name : prefix + u'/' + name;
        // These are passed on before any comparison with the inner folders, because they are not
        // relative to the base.
        if (name.startsWith(u'/')) {  // an absolute entry stands for itself
            out << name;
            continue;
        }
        const QString path = qxlisting::join(base, relative);
        bool isInner = false, holdsInner = false;
        for (const QString& folder : inner) {
            isInner = isInner || folder == path;
            holdsInner = holdsInner || qxlisting::liesUnder(folder, path);
        }
        // Has to come before the holdsInner test, as a folder can be both. "com.apple.Safari" is
        // group 36's folder and holds group 37's "Webpage Previews"; opened instead of dropped,
        // its other entries would show up in group 2 as well.
        if (isInner) continue;
        if (holdsInner) {
            // If the listing fails, control falls through and the entry is answered whole.
            if (const std::optional<QStringList> sub = qxlisting::list(path, true)) {
                carve(base, relative, *sub, inner, out);
                continue;
            }
        }
        out << relative;
    }
}

}  // namespace

QStringList QxCacheFiles::leaveOtherGroupsFolders(const QString& macFolder, const QStringList& names) {
    const QString base = QDir::cleanPath(macFolder);
    QStringList inner;
    // The group's own folder is excluded, or it would carve itself. Folders that cannot be opened
    // are ignored, so an absent Chrome cache does not make "Google" split into its parts.
    for (const QString& folder : entryFolders())
        if (folder != base && qxlisting::liesUnder(folder, base) && listable(folder)) inner << folder;
    if (inner.isEmpty()) return names;
    QStringList out;
    carve(base, QString(), names, inner, out);
    return out;
}

// The running applications are read through a replaceable function, which is kept callable here
// and in the setter, so userCacheFiles can call it without a test.
QxCacheFiles::QxCacheFiles() : runningApplications_([] { return vb::workspace::runningApplications(); }) {}

void QxCacheFiles::setRunningApplicationsSource(RunningApplicationsSource source) {
    // An empty function brings back the default source.
    runningApplications_ = source ? std::move(source) : [] { return vb::workspace::runningApplications(); };
}

// Replaces every "%@" with the login name; a pattern without one, such as "/Library/Logs", comes
// back unchanged.
QString QxCacheFiles::userPath(const char* pattern) {
    QString path = QString::fromUtf8(pattern);
    path.replace(QLatin1String("%@"), vb::root::loginName());
    return path;
}

// Gives a pointer into the static table, so the caller must not free it and may keep it. Null
// means a number out of range or a row without a key, which is group 10.
const QxCacheGroupInfo* QxCacheFiles::groupInfo(int group) {
    if (group < 0 || group >= kGroupCount || !kRows[group].info.key) return nullptr;
    return &kRows[group].info;
}

QxCleanerDisplayName QxCacheFiles::groupName(int group) {
    // This check also covers the range, so the search below sees only numbers that have a row with
    // a key.
    if (!groupInfo(group)) return nullptr;
    for (const NameRow& row : kNames)
        if (group >= row.first && group <= row.last) return row.name;
    return nullptr;
}

// An empty optional means the folder could not be listed; an empty list means that it holds
// nothing.
std::optional<QStringList> QxCacheFiles::subFilesByPath(const QString& macFolder) { return qxlisting::list(macFolder); }

// Turns an entry of an answer back into a full path, or gives an empty string when the entry would
// lead out of its base. Callers have to treat the empty string as a refusal, not as a path.
QString QxCacheFiles::fullPathForEntry(const QString& base, const QString& entry) {
    // Absolute entries do not belong under the base: group 2 mixes sandbox caches from other
    // folders into its answer. They are held to their own folders where they are produced, in
    // sandBoxCacheFiles and in the ExistingFile case.
    if (entry.startsWith(u'/')) return entry;
    // Has to look at the raw entry, as cleanPath would fold "a/../b" into "b" and hide the step
    // up. Only a whole component counts, so a name like "..x" passes.
    if (entry.split(u'/').contains(QLatin1String(".."))) return {};
    const QString cleanBase = QDir::cleanPath(base);
    const QString path = QDir::cleanPath(qxlisting::join(cleanBase, entry));
    if (!qxlisting::liesUnder(path, cleanBase)) return {};
    // Reached when the entry adds nothing to the base, as with "." or the empty entry of a
    // FolderItself group; the base itself is then the answer.
    if (path == cleanBase) return path;
    // A single name that is no link cannot lead out of its folder; only links,
    // and longer entries (whose inner folders may be links), are resolved.
    if (!entry.contains(u'/')) {
        // lstat looks at the link itself, where stat would report its target. A failure, for
        // instance because the entry is already gone, is treated as "no link" and the path is
        // returned.
        struct stat st;
        if (::lstat(vb::encodeHostName(vb::root::hostPath(path)).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
    }
    if (!qxlisting::staysInside(path, cleanBase)) return {};
    return path;
}

// Takes the snapshot that the private log groups share, so the folder is read once for all of
// them. Files that appear later are not seen until this runs again. Without a snapshot, or after a
// failed listing, those groups answer an empty list.
void QxCacheFiles::initPrivateLogs() { privateLogs_ = qxlisting::list(QString::fromLatin1(kPrivateLog), true); }

// --- helpers -----------------------------------------------------------------

QStringList QxCacheFiles::userCacheFiles() const {
    // Read once before the loop, so all names are judged against the same set of applications.
    const QList<vb::RunningApplication> running = runningApplications_();
    QStringList out;
    for (const QString& name : junkEntries(vb::macpaths::userCaches())) {
        bool belongsToRunning = false;
        for (const vb::RunningApplication& app : running) {
            // The identifier has to contain the folder name, not the other way round: while
            // "com.google.Chrome" runs, the folders "com.google.Chrome" and "Google" are both held
            // back. The display name has to match as a whole, apart from case.
            if (app.bundleIdentifier.contains(name, Qt::CaseInsensitive) ||
                app.localizedName.compare(name, Qt::CaseInsensitive) == 0) {
                belongsToRunning = true;
                break;
            }
        }
        if (!belongsToRunning) out << name;
    }
    // Carving comes after the filter, so a folder held back for a running application is not
    // opened and offered in pieces. The sandbox caches are absolute paths and are simply appended.
    return leaveOtherGroupsFolders(vb::macpaths::userCaches(), out) + sandBoxCacheFiles();
}

QStringList QxCacheFiles::sandBoxCacheFiles() const {
    const QString containers = vb::macpaths::userContainers();
    // The per-user cache folder beside this process's temporary folder, when
    // that folder lies in the Mac tree.
    const QString temporary = vb::root::macPath(QDir::tempPath());
    // With a temporary folder ".../xyz/T" this is ".../xyz", and the caches looked for below are
    // in ".../xyz/C". Cleaning comes first because path() on a name with a trailing slash would
    // give the folder itself instead of its parent.
    const QString beside = temporary.isEmpty() || temporary == QLatin1String("/")
                               ? QString()
                               : QFileInfo(QDir::cleanPath(temporary)).path();
    QStringList out;
    for (const QString& c : junkEntries(containers)) {
        // The cache looked for is the folder inside the container's own caches that bears the
        // container's name.
        const QString data = vb::macpaths::containerData(qxlisting::join(containers, c));
        const QString cache = qxlisting::join(vb::macpaths::caches(data), c);
        // A cache that resolves to a place outside the containers, through a link, is skipped. The
        // per-user folder is then not tried either, as it is only an addition to a cache found
        // here.
        if (!existsAt(cache) || !qxlisting::staysInside(cache, containers)) continue;
        out << QDir::cleanPath(cache);
        if (beside.isEmpty()) continue;
        const QString perUser = qxlisting::join(qxlisting::join(beside, "C"), c);
        if (existsAt(perUser) && qxlisting::staysInside(perUser, beside)) out << perUser;
    }
    return out;
}

// Leaves out "com.apple.ATS" whatever it is, but "ATS" only when it is a folder; a plain file of
// that name is still offered.
QStringList QxCacheFiles::systemCacheFiles() const {
    QStringList out;
    for (const QString& name : junkEntries(vb::macpaths::libraryCaches())) {
        if (name == QLatin1String("com.apple.ATS")) continue;
        if (name == QLatin1String("ATS") &&
            QFileInfo(vb::root::hostPath(vb::macpaths::libraryCaches() + "/ATS")).isDir())
            continue;
        out << name;
    }
    return out;
}

std::optional<QStringList> QxCacheFiles::fileClean(const QString& prefix, const QString& macFolder) const {
    // Null and empty differ: a null prefix gives no answer, while an empty one that is not null
    // matches every entry. A folder that cannot be listed gives an empty list, not an empty
    // optional.
    if (prefix.isNull()) return std::nullopt;
    return withPrefix(junkEntries(macFolder), prefix);
}

QString QxCacheFiles::getFireFoxFilesPath() const {
    const QString profiles = vb::macpaths::userApplicationSupport() + "/FireFox/Profiles";
    // The first match in listing order wins. The name must end in "default": "ab12.default" is
    // taken, "ab12.default-release" is not.
    for (const QString& name : junkEntries(profiles))
        if (name.endsWith(QLatin1String("default"))) return qxlisting::join(profiles, name);
    return {};
}

// --- the answer ----------------------------------------------------------------

QxCacheFiles::Answer QxCacheFiles::answer(const Part& part) const {
    const QxCacheFiles& tables = *this;
    const QString folder = part.folder ? QxCacheFiles::userPath(part.folder) : QString();
    const QString match = QString::fromUtf8(part.match);
    // Pairs the snapshot names that pass the test with the log folder, so these groups answer even
    // when nothing matches. The groups may overlap: "system.log.0.gz" passes both ".log." of group
    // 5 and "system.log" of group 20.
    auto fromPrivateLogs = [&](auto test) -> Answer {
        QStringList out;
        for (const QString& n : tables.privateLogs().value_or(QStringList()))
            if (test(n)) out << n;
        return std::make_pair(folder, out);
    };
    // An empty optional means that there is nothing to ask, such as an unreadable folder or no
    // profile. The Prefix, Private... and SystemCaches sources do not make that distinction and
    // give their folder with an empty list.
    switch (part.source) {
    case Source::None: return std::nullopt;
    case Source::Entries:
        if (auto names = qxlisting::list(folder, true))
            return std::make_pair(folder, QxCacheFiles::leaveOtherGroupsFolders(folder, *names));
        return std::nullopt;
    case Source::Prefix: {
        QStringList out = tables.fileClean(match, folder).value_or(QStringList());
        // The two prefixes must not match the same name, or it would be listed twice. "History"
        // and "Archived History" cannot.
        if (part.match2) out += tables.fileClean(QString::fromUtf8(part.match2), folder).value_or(QStringList());
        return std::make_pair(folder, out);
    }
    case Source::PrivateContains: return fromPrivateLogs([&](const QString& n) { return n.contains(match); });
    case Source::PrivateExtension: return fromPrivateLogs([&](const QString& n) { return suffixOf(n) == match; });
    case Source::PrivatePrefix: return fromPrivateLogs([&](const QString& n) { return n.startsWith(match); });
    case Source::UserCaches:
        // The listing serves only as a test that the folder is readable, since userCacheFiles
        // turns a failed listing into an empty one.
        if (!QxCacheFiles::subFilesByPath(folder)) return std::nullopt;
        return std::make_pair(folder, tables.userCacheFiles());
    case Source::SystemCaches: return std::make_pair(folder, tables.systemCacheFiles());
    case Source::FolderItself:
        if (!QxCacheFiles::subFilesByPath(folder)) return std::nullopt;
        // The single empty entry stands for the folder as a whole, so its contents are not named
        // one by one.
        return std::make_pair(folder, QStringList{QString()});
    // These rows have no folder of their own; the base of the answer is the profile found at run
    // time.
    case Source::FirefoxPrefix: {
        const QString profile = tables.getFireFoxFilesPath();
        if (profile.isEmpty()) return std::nullopt;
        return std::make_pair(profile, tables.fileClean(match, profile).value_or(QStringList()));
    }
    case Source::OperaCookies: {
        QStringList out;
        const QStringList cookies = tables.fileClean(QStringLiteral("cookies"), folder).value_or(QStringList());
        // Both ends of the name count: "cookies4.dat" is kept, "cookies4.new" is not.
        for (const QString& n : cookies)
            if (suffixOf(n) == QLatin1String("dat")) out << n;
        if (out.isEmpty()) return std::nullopt;
        return std::make_pair(folder, out);
    }
    case Source::ExistingFile:
        // The file is held to its own parent folder, so a link that leads elsewhere gives no
        // answer.
        if (!QFileInfo::exists(vb::root::hostPath(folder)) || !qxlisting::staysInside(folder, QFileInfo(folder).path()))
            return std::nullopt;
        // The file's full path is both the key and the only entry; being absolute, the entry is
        // not joined to the key later.
        return std::make_pair(folder, QStringList{folder});
    }
    return std::nullopt;
}

std::optional<QxPathDict> QxCacheFiles::cacheFiles(int group) const {
    if (group < 0 || group > kLastTableGroup) return std::nullopt;
    const Row& row = kRows[group];
    // Catches groups 10, 23, 24, 34 and 42, which have a row but no files.
    if (row.first.source == Source::None) return std::nullopt;
    QxPathDict dict;
    for (const Part* part : {&row.first, &row.second}) {
        if (part->source == Source::None) continue;
        Answer a = answer(*part);
        // A group answers completely or not at all: group 33 needs an answer from both its history
        // folder and the Safari folder.
        if (!a) return std::nullopt;
        // The map is keyed by base folder, so the two parts of a row have to name different
        // folders, as those of 33 and 35 do.
        dict.insert(a->first, a->second);
    }
    return dict;
}
