/*
 * Searches fixed property lists, launch folders and a configuration file for injected libraries
 * and hidden programs, then undoes what was found. scan() empties the member lists and fills them
 * again, and remove() takes its work from them, so a removal without an earlier scan does nothing.
 * Paths are held as Mac paths and turned into host paths just before a file is read or copied. A
 * named file that must stay is listed in both binFiles_ and refused_, and remove() leaves it out
 * of the final deletion by comparing the two.
 */
#include "QxSecurity/QxTorjan/FlashBack/QxFlashBack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "QxSecurity/QxTorjan/AntiTrojan/QxLaunchItem.h"
#include "QxSecurity/QxTorjan/QxFileDigest.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_listing.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace {

const QString kVariable = QStringLiteral("DYLD_INSERT_LIBRARIES");
const QString kLaunchdConf = QStringLiteral("/etc/launchd.conf");
const QString kCacheFolder = QStringLiteral("/var/folders");
const QStringList kCacheNames = {QStringLiteral("com.apple.LaunchServices-034501.csstore"),
                                 QStringLiteral("com.apple.LaunchServices-025501.csstore")};

// The leading slash makes this match a whole file name: "/x/myenvironment.plist" fails. The answer
// decides how scan() reads the list and which key remove() takes out.
bool isEnvironmentFile(const QString& path) { return path.endsWith(QLatin1String("/environment.plist")); }

// Built on each call, so the home folder is asked for at scan time and not during static
// initialisation.
QStringList environmentLists() {
    return {QStringLiteral("/Applications/Safari.app/Contents/Info.plist"),
            QStringLiteral("/Applications/Firefox.app/Contents/Info.plist"),
            QStringLiteral("/Applications/Google Chrome.app/Contents/Info.plist"),
            vb::root::macHome() + QStringLiteral("/.MacOSX/environment.plist")};
}

QStringList launchFolders() {
    return {vb::macpaths::userLibrary() + QStringLiteral("/LaunchAgents"), QStringLiteral("/Library/LaunchAgents"),
            QStringLiteral("/Library/LaunchDaemons")};
}

// "<bundle>.app/Contents/Info.plist" of a real application: no link anywhere
// on the way (the canonical path is the path), a plain Info.plist that reads
// as a dictionary, and the main executable it names as a plain file.
bool isVerifiedApplicationInfo(const QString& info) {
    if (!info.endsWith(QLatin1String(".app/Contents/Info.plist"))) return false;
    const auto real = vb::root::canonicalPath(info);
    // Comparing the resolved path with the given one catches a link in any parent folder, which a
    // test of the last component alone would miss.
    if (!real || real->macPath != info || !real->exists || real->isSymLink) return false;
    const QFileInfo file(real->hostPath);
    if (!file.isFile()) return false;
    const vb::Dict dict = qxReadPlainPlist(real->hostPath).value.toMap();
    const QString executable = dict.value(QStringLiteral("CFBundleExecutable")).toString();
    // A slash or ".." would lead out of the MacOS folder. A single "." needs no test here, because
    // it names that folder itself and fails isFile() below.
    if (executable.isEmpty() || executable.contains(QLatin1Char('/')) || executable == QLatin1String(".."))
        return false;
    // absolutePath() is the Contents folder, so "Safari" gives
    // ".../Safari.app/Contents/MacOS/Safari".
    const QFileInfo program(file.absolutePath() + QStringLiteral("/MacOS/") + executable);
    return program.isFile() && !program.isSymLink();
}

// Copies the file beside itself as "<name>.backup" (or "<name>.backup 2", ...),
// never over an earlier backup.
bool writeBackup(const QString& hostPath) {
    QString backup = hostPath + QStringLiteral(".backup");
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to treat
    // that name as taken. With ".backup" and ".backup 2" present, the loop ends at ".backup 3".
    for (int n = 2; QFileInfo::exists(backup) || QFileInfo(backup).isSymLink(); ++n)
        backup = hostPath + QStringLiteral(".backup ") + QString::number(n);
    return QFile::copy(hostPath, backup);
}

// Launch Services caches below /var/folders at any depth, the topmost of each
// match. Links are matched by name but never walked into, so the walk stays in
// /var/folders; it goes by a list of folders to visit, not by recursion.
void findCaches(const QString& hostTop, QStringList& out) {
    std::vector<std::pair<QString, QString>> folders{{hostTop, QString()}};  // host path, path below the top
    while (!folders.empty()) {
        const auto [hostFolder, relative] = folders.back();
        // Taking from the back makes the walk depth first; entries are pushed in reverse so that
        // subfolders are visited in name order.
        folders.pop_back();
        const auto entries = vb::listHostFolder(hostFolder, vb::ListOrder::ByName);
        // A folder that cannot be listed is skipped and the walk goes on with the rest.
        if (!entries) continue;
        for (auto it = entries->crbegin(); it != entries->crend(); ++it) {
            const QString path = relative + QLatin1Char('/') + it->name;
            bool match = false;
            // The test looks at the whole relative path, but a matched entry is never entered, so
            // a new match lies in the last name. Extra text around a cache name still matches.
            for (const QString& name : kCacheNames) match = match || path.contains(name);
            if (match) {
                vb::log("[QxAnti] remove cstore: %s", qPrintable(vb::showHostName(kCacheFolder + path)));
                out.append(kCacheFolder + path);
            } else if (it->isFolder()) {
                folders.emplace_back(hostFolder + QLatin1Char('/') + it->name, path);
            }
        }
    }
}

}  // namespace

void QxFlashBack::addToBinFiles(const QString& path) {
    if (!binFiles_.contains(path)) binFiles_.append(path);
}

// A library or program named by a file: shown, and removable only inside the
// user's home.
void QxFlashBack::addNamed(const QString& named) {
    const QxNamedPath path = qxNamedPath(named, vb::root::macHome());
    addToBinFiles(path.shown);
    // refused_ keeps the same shown form as binFiles_, since remove() compares the two strings
    // exactly.
    if (!path.removable && !refused_.contains(path.shown)) {
        vb::log("[QxAnti] not removing %s (named as %s)", qPrintable(path.shown), qPrintable(named));
        refused_.append(path.shown);
    }
}

QxFamilyFindings QxFlashBack::scan(const QxProgressBlock& block) {
    plistFiles_.clear();
    binFiles_.clear();
    serviceFiles_.clear();
    refused_.clear();
    edited_.clear();
    const QString family = QString::fromLatin1(kFamily);
    if (block) block(family, 0.0f);
    bool found = false;

    for (const QString& list : environmentLists()) {
        const vb::PlistResult plist = qxReadPlainPlist(vb::root::hostPath(list));
        if (!plist) continue;
        const QString library = qxInsertedLibraries(plist.value, isEnvironmentFile(list));
        // Only a null string means "nothing injected"; an empty string that is not null would
        // count as a finding.
        if (library.isNull()) continue;
        vb::log("[QxAnti] detect %s - %s", qPrintable(list), qPrintable(library));
        plistFiles_.append(list);
        addNamed(library);
        found = true;
    }

    for (const QString& folder : launchFolders()) {
        const QString hostFolder = vb::root::hostPath(folder);
        // By the names' bytes: an agent whose name is not valid UTF-8 is checked too.
        const auto entries = vb::listHostFolder(hostFolder);
        if (!entries) continue;
        for (const vb::HostEntry& entry : *entries) {
            const QString& name = entry.name;
            const vb::PlistResult item = qxReadPlainPlist(hostFolder + QLatin1Char('/') + name);
            if (!item) continue;
            const QString program = qxLaunchItemProgram(item.value);
            if (program.isEmpty()) continue;
            // Only the last component counts: "/a/.b" is flagged, "/a/.b/tool" is not. Without a
            // slash lastIndexOf() gives -1, so mid(0) tests the whole string.
            if (!program.mid(program.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.'))) continue;
            vb::log("[QxAnti] detect %s - %s", qPrintable(vb::showHostName(name)), qPrintable(program));
            serviceFiles_.append(folder + QLatin1Char('/') + name);
            addNamed(program);
            found = true;
        }
    }

    if (const auto conf = qxReadRegularFile(vb::root::hostPath(kLaunchdConf), kMaxLaunchFileSize)) {
        const QString text = QString::fromUtf8(*conf);
        if (text.contains(kVariable) && !text.contains(QLatin1String("/usr/lib/"))) {
            vb::log("[QxAnti] detect conf file - %s", qPrintable(kLaunchdConf));
            // Added directly and not through addNamed(), so the rule about the user's home does
            // not apply and remove() can delete this file.
            addToBinFiles(kLaunchdConf);
            found = true;
        }
    }

    QxFamilyFindings findings;
    // The family gets an entry only after a finding, so an empty result means that nothing was
    // detected.
    if (found) findings[family] = plistFiles_ + binFiles_ + serviceFiles_;
    if (block) block(family, 1.0f);
    return findings;
}

QxCleanReport QxFlashBack::remove() {
    edited_.clear();
    // The edited list is emptied before this return, so it never shows the edits of an earlier
    // removal.
    if (plistFiles_.isEmpty() && binFiles_.isEmpty() && serviceFiles_.isEmpty()) return {};
    QxCoreFunction* core = QxCoreFunction::shareCoreFuction();
    const QString launchctl = QStringLiteral("launchctl");
    (void)core->systemCommand({launchctl, QStringLiteral("unsetenv"), kVariable});
    // Unloading comes before deletion because launchctl reads the item's property list to know
    // what to unload.
    for (const QString& item : std::as_const(serviceFiles_))
        (void)core->systemCommand({launchctl, QStringLiteral("unload"), item});

    for (const QString& list : std::as_const(plistFiles_)) {
        const QString host = vb::root::hostPath(list);
        // The list is read again because it may have changed or gone since the scan.
        if (!vb::read::isDictionary(qxReadPlainPlist(host).value)) continue;
        if (isEnvironmentFile(list)) {
            // This file holds the variable at its top level, so that one key is taken out, with
            // neither the bundle check nor a backup.
            if (core->fixPlistFile(list, kVariable)) edited_.append(list);
            continue;
        }
        // An application's own list: only inside a real bundle, and only once
        // the list as it was is kept beside it.
        if (!isVerifiedApplicationInfo(list)) {
            vb::log("[QxAnti] not editing %s: no verified application bundle", qPrintable(list));
            continue;
        }
        if (!writeBackup(host)) {
            vb::log("[QxAnti] not editing %s: no backup could be written", qPrintable(list));
            continue;
        }
        // Here the key is the enclosing "LSEnvironment", so the application's other variables in
        // it go too.
        if (core->fixPlistFile(list, QStringLiteral("LSEnvironment"))) edited_.append(list);
    }

    QStringList paths;
    findCaches(vb::root::hostPath(kCacheFolder), paths);
    // The property lists are left out of the paths, as they are edited and not deleted. The
    // contains() tests keep a file found in two ways from being handed over twice.
    for (const QString& path : std::as_const(serviceFiles_))
        if (!paths.contains(path)) paths.append(path);
    for (const QString& path : std::as_const(binFiles_))
        if (!refused_.contains(path) && !paths.contains(path)) paths.append(path);
    return core->startClean(paths, {}, nullptr, 3);
}
