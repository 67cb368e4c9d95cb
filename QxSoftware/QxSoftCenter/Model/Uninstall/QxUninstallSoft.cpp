/*
 * Finds what an application leaves on a Mac outside its own bundle and hands the ticked part to
 * the removal. scanSoftFile() reads known folders one level deep through entriesOf(), judges the
 * entries by the application's name and bundle identifier, and gathers them in Findings as sure or
 * possible; the result becomes the item list guarded by itemsLock_. uninstall() takes that list,
 * scanning first when there is none, rechecks the ticked paths with whyNotRemovable() and starts
 * the core cleaner, which reports back through cleanProgressRate() and cleanEnd(). The Dock's
 * database is changed after the cleaner has been called.
 */
#include "QxSoftware/QxSoftCenter/Model/Uninstall/QxUninstallSoft.h"

#include "QxCommon/QxSqliteCells.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/bundles/bundle.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/task/task.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

constexpr const char* kLog = "software";
// A launch item's property list is small; anything larger is not read.
constexpr qint64 kLaunchPlistLimit = 1 << 20;

// The Mac's folders the leftover search reads, from the system root or, after
// the user's home, from there.
constexpr QLatin1String kApplications{"/Applications"};
constexpr QLatin1String kDownloads{"/Downloads"};
constexpr QLatin1String kDesktop{"/Desktop"};
constexpr QLatin1String kDocuments{"/Documents"};
constexpr QLatin1String kPictures{"/Pictures"};
constexpr QLatin1String kMovies{"/Movies"};
constexpr QLatin1String kMusic{"/Music"};
constexpr QLatin1String kLibrary{"/Library"};
constexpr QLatin1String kLogs{"/Library/Logs"};
constexpr QLatin1String kDiagnosticReports{"/Library/Logs/DiagnosticReports"};
// The trailing slash lets one text serve twice: entriesOf() cleans it off before reading the
// folder, and scanSoftFile() searches entry paths for it to tell what lies below Application
// Support.
constexpr QLatin1String kApplicationSupport{"/Library/Application Support/"};
constexpr QLatin1String kCrashReporter{"/Library/Application Support/CrashReporter"};
constexpr QLatin1String kDockSupport{"/Library/Application Support/Dock"};
constexpr QLatin1String kOwnSupport{"/Library/Application Support/Velbrin"};
constexpr QLatin1String kPreferences{"/Library/Preferences"};
constexpr QLatin1String kCaches{"/Library/Caches"};
constexpr QLatin1String kCookies{"/Library/Cookies"};
constexpr QLatin1String kSavedState{"/Library/Saved Application State"};
constexpr QLatin1String kContainers{"/Library/Containers"};
constexpr QLatin1String kInternetPlugIns{"/Library/Internet Plug-Ins"};
constexpr QLatin1String kLaunchAgents{"/Library/LaunchAgents"};
constexpr QLatin1String kLaunchDaemons{"/Library/LaunchDaemons"};
constexpr QLatin1String kUsr{"/usr"};
constexpr QLatin1String kUsrLocal{"/usr/local"};
// Folders of the system itself: nothing in them is a leftover.
constexpr QLatin1String kSystemFolders[] = {QLatin1String("/System"), QLatin1String("/bin"), QLatin1String("/sbin"),
                                            QLatin1String("/private"), QLatin1String("/Library/Apple")};

// One entry of a folder read one level deep.
struct Entry {
    QString name;
    QString macPath;
    bool isFolder = false;  // a real folder, not a link to one
};

QString cleanMac(const QString& path) {
    return QDir::cleanPath(path.startsWith(QLatin1Char('~')) ? vb::root::macHome() + path.mid(1) : path);
}

// The folder's direct entries. The folder is taken where it really lies (a
// folder reached through a link answers the paths it leads to), and only
// inside the system root.
QList<Entry> entriesOf(const QString& macFolder) {
    // A folder that is missing or cannot be resolved gives the same empty list as an empty one, so
    // callers can go through folders that need not exist on this Mac.
    const auto real = vb::root::canonicalPath(cleanMac(macFolder));
    if (!real || !real->exists) return {};
    QString folderMac = real->macPath;
    QString folderHost = real->hostPath;
    // canonicalPath() reports a link as the link itself, so its target is resolved here.
    // canonicalFilePath() is empty for a dangling link, and an empty Mac path ends the read before
    // opendir().
    if (real->isSymLink) {
        folderHost = QFileInfo(real->hostPath).canonicalFilePath();
        folderMac = folderHost.isEmpty() ? QString() : vb::root::macPath(folderHost);
        if (folderMac.isEmpty()) return {};
    }
    // Names as their bytes give them (escaped where they are not valid UTF-8).
    QList<Entry> entries;
    DIR* dir = ::opendir(vb::encodeHostName(folderHost).constData());
    if (!dir) return entries;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        struct stat st {};
        // The entry is examined without following it: a link to a folder, or an entry that
        // fstatat() cannot read, counts as no folder and is later matched by the rules for plain
        // files.
        const bool folder = ::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        const QString name = vb::decodeHostName(QByteArray(n));
        // The root needs its own case, or its entries would come out as "//Applications" and no
        // longer compare equal to cleaned paths.
        entries.append({name,
                        folderMac == QLatin1String("/") ? QLatin1Char('/') + name : folderMac + QLatin1Char('/') + name,
                        folder});
    }
    ::closedir(dir);
    return entries;
}

bool namesEqual(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Names are compared without spaces, so "My Player" and "MyPlayer" are the same. Only the plain
// space character is removed; tabs and other blanks stay.
QString withoutBlanks(QString text) {
    text.remove(QLatin1Char(' '));
    return text;
}

QString withoutExtension(const QString& name) {
    // The last dot counts, so "Player 2.1.dmg" becomes "Player 2.1". A dot in first place marks a
    // hidden name and not an extension: ".player" is returned whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The identifier itself, or the identifier followed by "." and more.
bool beginsWithIdentifier(const QString& name, const QString& identifier) {
    // The comparison respects case. "com.example.player" accepts "com.example.player.plist" but
    // not "com.example.playerplugin", since the character after the identifier must be a dot. The
    // size test comes first because at() must not read past the end.
    return name.startsWith(identifier) &&
           (name.size() == identifier.size() || name.at(identifier.size()) == QLatin1Char('.'));
}

// Folder walks stop this many levels below the item, as its size does.
constexpr int kWalkDepth = 10;

// Whether a real folder (not a link) holds an application bundle somewhere
// below it, down to kWalkDepth levels; links are not followed.
// The folder is named by its host path's bytes.
bool holdsApplicationAt(const QByteArray& hostFolder, int depth) {
    // Depth 0 is the item's own folder, so folders at depths 0 to 10 are read and the recursion
    // ends at 11.
    if (depth > kWalkDepth) return false;
    // The names are collected and the directory closed before the recursion starts, so a deep tree
    // holds one directory handle open at a time.
    QList<QByteArray> folders;
    if (DIR* dir = ::opendir(hostFolder.constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) folders << n;
        }
        ::closedir(dir);
    }
    // This level is checked in full before any descent, which finds a bundle lying near the top
    // without walking its neighbours' trees.
    for (const QByteArray& folder : folders)
        if (folder.toLower().endsWith(".app")) return true;
    for (const QByteArray& folder : folders)
        if (holdsApplicationAt(hostFolder + '/' + folder, depth + 1)) return true;
    return false;
}

// The item's own name is not tested, just what lies below it: a folder "Old.app" with no nested
// bundle answers false here and is left to the caller's identifier checks.
bool holdsApplication(const QString& macPath) {
    QByteArray host;
    // An escaped name stands for bytes that are not valid UTF-8, so it is turned back into those
    // bytes and checked with lstat() instead of passing through canonicalPath().
    if (vb::hasRawBytes(macPath)) {
        host = vb::encodeHostName(vb::root::hostPath(macPath));
    } else {
        const auto real = vb::root::canonicalPath(macPath);
        // A link answers false even when it leads to a folder full of applications, because
        // removing it takes away just the link.
        if (!real || !real->exists || real->isSymLink) return false;
        host = vb::encodeHostName(real->hostPath);
    }
    struct stat st {};
    return ::lstat(host.constData(), &st) == 0 && S_ISDIR(st.st_mode) && holdsApplicationAt(host, 0);
}

// Whether the identifier's last component may match a name on its own: too
// short or too common a word would match folders of every other application.
bool tailMatchesAlone(const QString& tail) {
    static const QStringList generic{
        QStringLiteral("App"),     QStringLiteral("Helper"), QStringLiteral("Support"),
        QStringLiteral("Data"),    QStringLiteral("Files"),  QStringLiteral("Application"),
        QStringLiteral("Library"), QStringLiteral("Common"), QStringLiteral("Shared"),
    };
    // With "com.example.player" the tail "player" has six characters and may match alone;
    // "com.example.app" fails on length and "com.example.helper" on the list. An empty identifier
    // gives an empty tail, which fails too.
    return tail.size() >= 4 && !generic.contains(tail, Qt::CaseInsensitive);
}

// An installer or archive (a disk image, a package, a zip archive): the one
// kind of file in the user's own places that an application's name may tick.
bool isInstallerOrArchive(const QString& name) {
    for (const char* extension : {".dmg", ".pkg", ".zip"})
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive)) return true;
    return false;
}

bool isSomething(const QString& macPath) {
    struct stat st {};
    // lstat() looks at the entry itself, so a link whose target is gone still counts as something
    // that can be listed and removed.
    return ::lstat(vb::encodeHostName(vb::root::hostPath(macPath)).constData(), &st) == 0;
}

// Whether the folder holding an escaped path is where the path says: no link
// on the way, inside the system root.
bool folderAsNamed(const QString& macPath) {
    const qsizetype slash = macPath.lastIndexOf(QLatin1Char('/'));
    // An entry directly in the root (slash at 0) or a text without a slash has no named folder
    // above it to verify and is refused.
    if (slash <= 0) return false;
    char* real = ::realpath(vb::encodeHostName(vb::root::hostPath(macPath.left(slash))).constData(), nullptr);
    char* root = ::realpath(vb::encodeHostName(vb::root::hostPath(QStringLiteral("/"))).constData(), nullptr);
    // The resolved folder must equal the resolved root plus the folder as written. With the root
    // at "/mnt/mac" and the path "/Users/a/x", realpath() has to give "/mnt/mac/Users/a"; a link
    // on the way gives another text. A root of "/" adds nothing in front, or the expected path
    // would begin with two slashes.
    const bool same = real && root &&
                      QByteArray(real) == (QByteArray(root) == "/" ? QByteArray() : QByteArray(root)) +
                                              vb::encodeHostName(QDir::cleanPath(macPath.left(slash)));
    // realpath() allocates its result when given a null buffer. Freeing is right on failure as
    // well, since free() accepts null.
    std::free(real);
    std::free(root);
    return same;
}

// The sure and the possible matches, each path once.
class Findings {
public:
    // A later sure match promotes a path that was possible before, so it moves between the lists
    // and is never in both. The sets answer the lookups, the lists keep the order of discovery.
    void sure(const QString& path) {
        if (sureSet_.contains(path)) return;
        sureSet_.insert(path);
        sure_.append(path);
        if (possibleSet_.remove(path)) possible_.removeAll(path);
    }
    void possible(const QString& path) {
        // A possible match cannot demote a sure one, so the scan's steps may meet the same path
        // again without losing its tick.
        if (sureSet_.contains(path) || possibleSet_.contains(path)) return;
        possibleSet_.insert(path);
        possible_.append(path);
    }
    const QStringList& surePaths() const { return sure_; }
    const QStringList& possiblePaths() const { return possible_; }

private:
    QStringList sure_, possible_;
    QSet<QString> sureSet_, possibleSet_;
};

// The program a launch item starts: "Program", else the first of
// "ProgramArguments".
QString launchProgram(const QString& macPlist) {
    const auto real = vb::root::canonicalPath(macPlist);
    // The property list must be a plain file reached directly. Each failure on the way returns an
    // empty text, which makes the scan skip the launch item.
    if (!real || !real->exists || real->isSymLink) return {};
    const QFileInfo info(real->hostPath);
    if (!info.isFile() || info.size() > kLaunchPlistLimit) return {};
    const vb::PlistResult read = vb::readPlistFile(real->hostPath);
    if (!read.ok() || !vb::read::isDictionary(read.value)) return {};
    const QVariantMap dict = read.value.toMap();
    QVariant program = dict.value(QStringLiteral("Program"));
    // The arguments are consulted just when the "Program" key is absent. By launchd's convention
    // the first argument is the program's path, so the rest of the array is ignored.
    if (!program.isValid()) program = dict.value(QStringLiteral("ProgramArguments"));
    if (vb::read::isArray(program) || program.typeId() == QMetaType::QStringList) {
        const QVariantList list = program.toList();
        program = list.isEmpty() ? QVariant() : list.first();
    }
    return vb::read::string(program);
}

// Why a launch item's program must not be listed; empty when it may be.
QString launchProgramRefusal(const QString& macPath, const QFileInfo& host) {
    using vb::root::liesInside;
    // The first rule that fits gives the reason, which scanSoftFile() writes to the log. Text
    // tests on the path come before the ones that look at the disk.
    for (const QLatin1String folder : kSystemFolders)
        if (liesInside(macPath, folder)) return QStringLiteral("a system folder");
    // /usr belongs to the system except for /usr/local, where other software installs:
    // "/usr/bin/tool" is refused here and "/usr/local/bin/tool" goes on to the next rules.
    if (liesInside(macPath, QString(kUsr)) && !liesInside(macPath, QString(kUsrLocal)))
        return QStringLiteral("a system folder");
    if (liesInside(macPath, vb::root::macProductFolder()) || liesInside(macPath, QString(kOwnSupport)))
        return QStringLiteral("the suite's own folder");
    // The caller has already skipped programs inside sure paths, the application's own bundle
    // among them, so a component such as "Other.app" points to a bundle that is not being removed.
    for (const QString& part : macPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)) return QStringLiteral("another application");
    if (host.isDir() && !host.isSymLink()) return QStringLiteral("a folder, no program");
    if (QxUninstallSoft::systemDefaultApp(macPath)) return QStringLiteral("part of the system");
    return {};
}

// uninstall() compares the returned reason with this text to leave vanished items out of the kept
// list. The other branch of whyNotRemovable() spells the same words, so the two must stay equal.
constexpr const char* kGone = "it is gone";

// Why a ticked path may no longer be handed to the removal (logged), or
// nothing when it may. A link is removed as the link itself, wherever it
// leads.
std::optional<QString> whyNotRemovable(const QString& macPath) {
    const char* why = nullptr;
    // Escaped names take their own branch: the folder above is compared byte by byte and the entry
    // looked up with lstat(), in that order, so a changed folder is reported before a missing
    // entry.
    if (vb::hasRawBytes(macPath)) {
        // A name that is not valid UTF-8: looked at by its bytes.
        if (!folderAsNamed(macPath))
            why = "a folder above it is a link or gone";
        else if (!isSomething(macPath))
            why = kGone;
        if (!why) return std::nullopt;
        vb::logAt(vb::LogLevel::Warning, kLog, "not removing %s: %s", qPrintable(vb::markHostName(macPath)), why);
        return QString::fromLatin1(why);
    }
    // The tests run from the broadest to the narrowest: the result must exist before it is
    // dereferenced, and the entry must be there before its path is compared. A resolved path that
    // differs from the listed one means the removal would reach another place than the user
    // ticked.
    const auto real = vb::root::canonicalPath(macPath);
    if (!real)
        why = "it leads out of the system root";
    else if (!real->exists)
        why = "it is gone";
    else if (real->macPath != macPath)
        why = "a folder above it became a link";
    else if (QxUninstallSoft::systemDefaultApp(macPath))
        why = "it belongs to the system";
    if (!why) return std::nullopt;
    vb::logAt(vb::LogLevel::Warning, kLog, "not removing %s: %s", qPrintable(macPath), why);
    return QString::fromLatin1(why);
}

}  // namespace

QxUninstallSoft::~QxUninstallSoft() = default;

std::shared_ptr<QxUninstallSoft> QxUninstallSoft::softWithBundle(const vb::Bundle& bundle) {
    return makeFromBundle<QxUninstallSoft>(bundle);
}

// Built once on first use and kept until the program ends, so the reference and iterators into it
// stay valid. For an application listed here the scan ticks exactly the named plug-ins and does
// not apply its looser prefix rule.
const QHash<QString, QStringList>& QxUninstallSoft::relatedPlugins() {
    static const QHash<QString, QStringList> table{
        {QStringLiteral("com.example.player"),
         {QStringLiteral("com.example.playerplugin"), QStringLiteral("com.example.browserplugin")}},
    };
    return table;
}

// For an identifier in this list, "com.example.agent-" is cut to "com.example" before launch items
// are matched, so "com.example.updater.plist" fits as well.
const QStringList& QxUninstallSoft::launchPrefixCutList() {
    static const QStringList list{QStringLiteral("com.example.agent-")};
    return list;
}

QList<QxCleanPathResult> QxUninstallSoft::keptItems() const {
    // Returns a copy made under the lock, so the caller can walk it while cleanEnd() appends on
    // another thread.
    const std::lock_guard lock(itemsLock_);
    return keptItems_;
}

// No value and an empty list differ: without a value uninstall() scans first, with an empty list
// it has nothing to remove.
std::optional<QList<QxUnInstallItemRef>> QxUninstallSoft::uninstallItems() const {
    std::lock_guard lock(itemsLock_);
    return uninstallItems_;
}

void QxUninstallSoft::setUninstallItems(const std::optional<QList<QxUnInstallItemRef>>& items) {
    std::lock_guard lock(itemsLock_);
    uninstallItems_ = items;
}

// An empty array answers false.
bool QxUninstallSoft::checkContaintPath(const QString& path, const QStringList& array) {
    for (const QString& folder : array)
        if (vb::root::liesInside(path, folder)) return true;
    return false;
}

// Works in two steps. A path not ending in ".app" is first traced to the innermost bundle around
// it: "/Applications/Mail.app/Contents/MacOS/Mail" yields the candidate "/Applications/Mail.app",
// adopted if that bundle's main executable is this very path. Then the identifier of the chosen
// bundle is tested. Other files inside a bundle are judged by their own path.
bool QxUninstallSoft::systemDefaultApp(const QString& path) {
    QString bundlePath = path;
    if (QFileInfo(path).suffix() != QLatin1String("app")) {
        const qsizetype at = path.lastIndexOf(QLatin1String(".app/"));
        if (at >= 0) {
            // The added 4 keeps ".app" in the candidate and drops the slash after it.
            const QString candidate = path.left(at + 4);
            const vb::Bundle app = vb::Bundle::fromMacPath(candidate);
            if (app.isValid() && !app.executablePath().isEmpty() && QDir::cleanPath(app.executablePath()) == path)
                bundlePath = candidate;
        }
    }
    const vb::Bundle bundle = vb::Bundle::fromMacPath(bundlePath);
    return bundle.isValid() && bundle.bundleIdentifier().startsWith(QLatin1String("com.apple"));
}

QList<QxUnInstallItemRef> QxUninstallSoft::scanSoftFile() {
    if (appName().isEmpty()) return {};
    const QString home = vb::root::macHome();
    const QString name = withoutBlanks(appName());
    const QString identifier = bundleID();
    // The last component, "player" for "com.example.player"; an identifier without a dot is its
    // own tail.
    const QString tail = identifier.section(QLatin1Char('.'), -1);
    const bool tailAlone = tailMatchesAlone(tail);
    Findings found;
    // The bundle goes in first and without the filters below, so it heads the list, and launch
    // programs inside it are recognised later as already covered.
    if (!bundlePath().isEmpty()) found.sure(QDir::cleanPath(bundlePath()));

    // 1. Folders where the application's name marks its files.
    const QStringList nameFolders{
        QString(kApplications),
        home + kDownloads,
        home + kDesktop,
        QString(kLogs),
        home + kLogs,
        QString(kApplicationSupport),
        home + kApplicationSupport,
        QString(kDiagnosticReports),
        home + kDiagnosticReports,
        QString(kCrashReporter),
        home + kCrashReporter,
    };
    // What lies in the user's own places named like the application may be
    // anything of theirs (a letter, a folder of documents): it is offered,
    // never ticked, except the application's own installer or archive. A
    // plain folder in /Applications (no bundle: game data, documents) is
    // offered the same way.
    const QStringList personalNameFolders{home + kDownloads, home + kDesktop};
    for (const QString& folder : nameFolders) {
        const bool personal = personalNameFolders.contains(folder);
        const bool applications = folder == kApplications;
        for (const Entry& entry : entriesOf(folder)) {
            // A file loses its extension but a folder keeps its full name. For "My Player", the
            // file "My Player.dmg" gives the key "MyPlayer" and is an exact match, while the
            // folder "My Player.app" gives "MyPlayer.app" and merely contains the name.
            const QString key = withoutBlanks(entry.isFolder ? entry.name : withoutExtension(entry.name));
            // The identifier's tail counts just below Application Support; in the other folders a
            // match on the tail alone would need the application's name as well.
            bool sure = namesEqual(key, name) ||
                        (tailAlone && namesEqual(key, tail) && entry.macPath.contains(kApplicationSupport));
            // A name that contains the application's, such as "MyPlayer Backup", is good enough to
            // offer but not to tick.
            if (!sure && !key.contains(name, Qt::CaseInsensitive)) continue;
            // Another application (or plug-in) whose name is alike is no leftover.
            if (entry.isFolder) {
                // An empty identifier means the folder is no readable bundle. A bundle carrying
                // this application's own identifier, such as a second copy, stays in the running.
                const QString other = vb::Bundle::fromMacPath(entry.macPath).bundleIdentifier();
                if (!other.isEmpty() && other != identifier) continue;
                if (personal || (applications && other.isEmpty())) sure = false;
            } else if (personal && !isInstallerOrArchive(entry.name)) {
                sure = false;
            }
            // These checks come last because they read the disk, the second one possibly a whole
            // tree, and most entries have dropped out by name.
            if (systemDefaultApp(entry.macPath) || holdsApplication(entry.macPath)) continue;
            if (sure)
                found.sure(entry.macPath);
            else
                found.possible(entry.macPath);
        }
    }

    if (!identifier.isEmpty()) {
        // 2. Folders where the identifier marks the files.
        const QString savedState = home + kSavedState;
        const QString containers = home + kContainers;
        const QStringList identifierFolders{
            home + kPreferences,   home + kCaches,  QString(kCaches),
            QString(kPreferences), home + kLibrary, QString(kLibrary),
            home + kCookies,       savedState,      containers,
        };
        for (const QString& folder : identifierFolders) {
            for (const Entry& entry : entriesOf(folder)) {
                if (folder == savedState) {
                    // Split at the last dot: "com.example.player.savedState" gives the identifier
                    // and "savedState", and both halves must match exactly.
                    const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
                    if (dot > 0 && entry.name.left(dot) == identifier &&
                        entry.name.mid(dot + 1) == QLatin1String("savedState") && !systemDefaultApp(entry.macPath) &&
                        !holdsApplication(entry.macPath))
                        found.sure(entry.macPath);
                } else if (folder == containers) {
                    // A container is named by the bare identifier, so "com.example.player.helper"
                    // is not taken for this application's.
                    if (entry.name == identifier && !holdsApplication(entry.macPath)) found.sure(entry.macPath);
                } else if (beginsWithIdentifier(entry.name, identifier)) {
                    if (!systemDefaultApp(entry.macPath) && !holdsApplication(entry.macPath)) found.sure(entry.macPath);
                } else if (entry.name.contains(identifier, Qt::CaseInsensitive)) {
                    // The identifier in another position, as in "group.com.example.player", or
                    // followed by more letters, as in "com.example.playerplugin", may belong to a
                    // relative and is offered unticked.
                    if (!systemDefaultApp(entry.macPath) && !holdsApplication(entry.macPath))
                        found.possible(entry.macPath);
                }
            }
        }
    }

    // 3. Internet plug-ins of the application.
    const auto related = relatedPlugins().constFind(identifier);
    const bool hasRelated = related != relatedPlugins().constEnd();
    // For "com.example.player" the prefix is "com.example". Without a dot inside it, as with
    // "example" from "example.player", it would be too broad and the plug-in search is skipped
    // unless the table names the application.
    const qsizetype lastDot = identifier.lastIndexOf(QLatin1Char('.'));
    const QString prefix = lastDot > 0 ? identifier.left(lastDot) : QString();
    if (!identifier.isEmpty() && (hasRelated || prefix.contains(QLatin1Char('.')))) {
        for (const QString& folder : {QString(kInternetPlugIns), home + kInternetPlugIns}) {
            for (const Entry& entry : entriesOf(folder)) {
                const QString plugin = vb::Bundle::fromMacPath(entry.macPath).bundleIdentifier();
                if (plugin.isEmpty()) continue;
                // Plug-ins named in the table are certain. Sharing a prefix shows no more than a
                // common origin, so those are offered without a tick.
                if (hasRelated) {
                    if (related->contains(plugin)) found.sure(entry.macPath);
                } else if (plugin.startsWith(prefix)) {
                    found.possible(entry.macPath);
                }
            }
        }
    }

    // 4. The user's own folders: only exact names, never ticked.
    for (const QString& folder :
         {home + kPictures, home + kMovies, home + kMusic, home + kDownloads, home + kDocuments, home + kDesktop}) {
        // Extensions are kept here, so "Player" matches and "Player.mov" does not. Downloads and
        // Desktop were read in the first step too; Findings keeps their entries single and leaves
        // ticked ones ticked.
        for (const Entry& entry : entriesOf(folder)) {
            const QString key = withoutBlanks(entry.name);
            if ((namesEqual(key, name) || (tailAlone && namesEqual(key, tail))) && !holdsApplication(entry.macPath))
                found.possible(entry.macPath);
        }
    }

    // 5. Programs that the application's launch items start.
    if (!identifier.isEmpty()) {
        // This step lists the program a launch item starts, not the property list itself, whose
        // name merely shows that it belongs to the application.
        QString launchPrefix = identifier;
        if (launchPrefixCutList().contains(identifier) && lastDot > 0) launchPrefix = prefix;
        for (const QString& folder :
             {QString(kLaunchAgents), QString(kLaunchDaemons), home + kLaunchAgents, home + kLaunchDaemons}) {
            for (const Entry& entry : entriesOf(folder)) {
                if (!beginsWithIdentifier(entry.name, launchPrefix)) continue;
                const QString program = launchProgram(entry.macPath);
                if (program.isEmpty()) continue;
                const auto real = vb::root::canonicalPath(program);
                if (!real || !real->exists) {
                    vb::logAt(vb::LogLevel::Info, kLog, "%s starts %s, which is not there", qPrintable(entry.macPath),
                              qPrintable(program));
                    continue;
                }
                // A program below a sure path goes away together with it. As the sure list grows
                // inside this loop, a second launch item for the same program is skipped here too.
                if (checkContaintPath(real->macPath, found.surePaths())) continue;
                const QString refusal = launchProgramRefusal(real->macPath, QFileInfo(real->hostPath));
                if (!refusal.isEmpty()) {
                    vb::logAt(vb::LogLevel::Info, kLog, "not listing %s of %s: %s", qPrintable(real->macPath),
                              qPrintable(entry.macPath), qPrintable(refusal));
                    continue;
                }
                found.sure(real->macPath);
            }
        }
    }

    QList<QxUnInstallItemRef> items;
    for (const QString& path : found.surePaths())
        if (isSomething(path)) items.append(std::make_shared<QxUnInstallItem>(path, true));
    for (const QString& path : found.possiblePaths())
        if (isSomething(path)) items.append(std::make_shared<QxUnInstallItem>(path, false));
    // The stored list and the returned one share the same item objects, so a tick changed through
    // the returned list is what uninstall() later sees.
    setUninstallItems(items);
    return items;
}

void QxUninstallSoft::uninstall() {
    if (!uninstallItems()) scanSoftFile();
    QStringList paths;
    QList<QxCleanPathResult> kept;
    // The loop runs over a copy, so itemsLock_ is not held while the checks read the disk.
    for (const auto& item : uninstallItems().value_or(QList<QxUnInstallItemRef>{})) {
        if (!item->isCheck()) continue;
        const std::optional<QString> why = whyNotRemovable(item->filePath());
        if (!why)
            paths.append(item->filePath());
        else if (*why != QLatin1String(kGone))  // a gone item is no kept one
            kept.append({item->filePath(), QxCleanPathResult::State::Failed, *why});
    }
    {
        // Replaces the previous run's result, and does so before the cleaner starts because
        // cleanEnd() appends to it. The block ends the lock early: std::mutex is not recursive,
        // and setUninstallItems() and cleanEnd() take it again.
        const std::lock_guard lock(itemsLock_);
        keptItems_ = kept;
    }
    // Back to no value, so another uninstall() scans afresh instead of reusing paths that were
    // just handed over. The progress restarts at 0 for the same reason.
    setUninstallItems(std::nullopt);
    uninstallProgress_ = 0;
    QxCoreFunction::shareCoreFuction()->startClean(paths, {}, this, 3);
    // The Dock is restarted just when a row really went away, so an application without an entry
    // there causes no flicker of the Dock. A failed restart is logged and changes nothing else.
    if (!bundleID().isEmpty() && removeDockEntry()) {
        const auto restarted = vb::task::run(QStringLiteral("/usr/bin/killall"), {QStringLiteral("Dock")});
        if (!restarted)
            vb::logAt(vb::LogLevel::Warning, kLog, "the Dock was not restarted: %s",
                      qPrintable(restarted.error().text()));
    }
}

bool QxUninstallSoft::cleanProgressRate(float increment) {
    // Steps add up: calls with 0.25, 0.25 and 0.5 tell the delegate 0.25, 0.5 and 1. The sum is
    // held as a double and narrowed just for the call.
    uninstallProgress_ += double(increment);
    if (uninsallDelegate_) uninsallDelegate_->uninstall(this, float(uninstallProgress_));
    return false;
}

void QxUninstallSoft::cleanEnd(const QxCleanReport& report) {
    // Collected without the lock, so logging does not block readers of keptItems().
    QList<QxCleanPathResult> kept;
    for (const QxCleanPathResult& failed : report.results) {
        if (failed.state != QxCleanPathResult::State::Failed) continue;
        vb::logAt(vb::LogLevel::Warning, kLog, "%s was not removed: %s", qPrintable(failed.path),
                  qPrintable(failed.error));
        kept.append(failed);
    }
    {
        const std::lock_guard lock(itemsLock_);
        // Appended, not assigned: the list already holds the items uninstall() refused before the
        // removal.
        keptItems_ += kept;
    }
    // Comes after the lock is released and the list is complete, so the delegate may call
    // keptItems() from inside this call without a deadlock.
    if (uninsallDelegate_) uninsallDelegate_->uninstallFinish(this);
    postNotification(QString::fromLatin1(QxUninstallSoftFinishNotification));
    if (sendUserAction_)
        sendUserAction_();
    else
        QxUserSystemClient::sharedManager()->sendUserAction(QxExperienceInfo::userActionExperience());
}

bool QxUninstallSoft::removeDockEntry() const {
    // The Dock keeps its items in a database of its folder; with several, the
    // one changed last is the Dock's.
    QString database;
    QDateTime newest;
    for (const Entry& entry : entriesOf(vb::root::macHome() + kDockSupport)) {
        if (!entry.name.endsWith(QLatin1String(".db"))) continue;
        const QFileInfo info(vb::root::hostPath(entry.macPath));
        if (!info.isFile() || info.isSymLink()) continue;
        // The comparison is strict, so of two files changed at the same moment the one read first
        // stays chosen.
        if (database.isEmpty() || info.lastModified() > newest) {
            database = info.filePath();
            newest = info.lastModified();
        }
    }
    // False means the Dock's list was not changed, whatever the cause, and uninstall() then leaves
    // the Dock running.
    if (database.isEmpty()) return false;
    int rc = SQLITE_OK;
    const qxsql::Connection db = qxsql::openUntrusted(vb::encodeHostName(database), SQLITE_OPEN_READWRITE, &rc);
    if (!db || rc != SQLITE_OK) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot open the Dock's database %s (%d)", qPrintable(database), rc);
        return false;
    }
    const qxsql::Statement remove = qxsql::prepare(db.get(), "DELETE FROM apps WHERE bundleid = ?1", &rc);
    if (!remove) {
        vb::logAt(vb::LogLevel::Warning, kLog, "the Dock's database %s has no list of applications",
                  qPrintable(database));
        return false;
    }
    // The identifier is bound as a value and not pasted into the statement, so quotes in it cannot
    // alter the SQL. SQLite counts parameters from 1.
    qxsql::bindText(remove.get(), 1, bundleID());
    // A DELETE returns no rows, so one successful step ends in SQLITE_DONE; another code, for
    // instance for a locked database, is a failure.
    if (sqlite3_step(remove.get()) != SQLITE_DONE) {
        vb::logAt(vb::LogLevel::Warning, kLog, "cannot change the Dock's database: %s", sqlite3_errmsg(db.get()));
        return false;
    }
    // The statement also succeeds when no row has this identifier, so the count of deleted rows
    // decides the answer.
    return sqlite3_changes(db.get()) > 0;
}
