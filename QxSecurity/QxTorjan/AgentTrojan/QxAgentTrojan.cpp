/*
 * Matches launch property lists against a fixed table and removes what matched. scan() reads the
 * file at each entry's launch path, takes the program it names and compares that with the entry's
 * program path, filling the member lists as it goes. remove() works from those lists alone, so it
 * needs an earlier scan on the same object.
 */
#include "QxSecurity/QxTorjan/AgentTrojan/QxAgentTrojan.h"

#include "QxSecurity/QxTorjan/AntiTrojan/QxLaunchItem.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"

namespace {

// The folder holding a clean Mac path ("/" for a top-level name).
QString folderOf(const QString& path) {
    // A result of -1 (no slash) and 0 (only the leading slash) both give "/"; "/Library/launched"
    // gives "/Library".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace

QxAgentTrojan::QxAgentTrojan() {
    // OSX/Olyx.B and OSX/Olyx.C share one launch item path; the program named inside decides
    // between them, so at most one of the two is found.
    defs_ = {
        {"OSX/Olyx.A", "~/Library/LaunchAgents/www.google.com.tstart.plist",
         "/Library/Application Support/google/startp", false},
        {"OSX/Olyx.B", "~/Library/LaunchAgents/com.apple.DockActions.plist", "/Library/Audio/Plug-Ins/AudioServer",
         false},
        {"OSX/Olyx.C", "~/Library/LaunchAgents/com.apple.DockActions.plist",
         "/Applications/Automator.app/Contents/MacOS/DockLight", false},
        {"OSX/Sabpab.A", "~/Library/LaunchAgents/com.apple.PubSabAgent.plist",
         "~/Library/Preferences/com.apple.PubSabAgent.pfile", false},
        {"OSX/MacKontrol.A", "~/Library/LaunchAgents/com.apple.FolderActionsxl.plist", "/Library/launched", false},
        {"OSX/Tsunami.A", "/System/Library/LaunchDaemons/com.apple.logind.plist", "/usr/sbin/logind", false},
        {"OSX/DevilRobber.A", "~/Library/LaunchAgents/com.apple.legion.plist", "~/Library/mdsa1331", true},
        {"OSX/DevilRobberV3.A", "~/Library/LaunchAgents/com.apple.pixel.plist", "~/Library/Pixel_mator", true},
        {"OSX/Imuler.A", "~/library/LaunchAgents/checkvir.plist", "~/library/LaunchAgents/checkvir", false},
    };
}

void QxAgentTrojan::addToBinFiles(const QString& path) {
    if (!binFiles_.contains(path)) binFiles_.append(path);
}

QxFamilyFindings QxAgentTrojan::scan(const QxProgressBlock& block) {
    serviceFiles_.clear();
    binFiles_.clear();
    refused_.clear();
    QxFamilyFindings found;
    const qsizetype n = defs_.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Definition& def = defs_[i];
        if (block) block(def.family, float(i) / float(n));
        const QString launchItem = qxExpandTilde(def.launchItem);
        // Only the read uses the host path; the lists and findings keep the Mac path.
        const vb::PlistResult item = qxReadPlainPlist(vb::root::hostPath(launchItem));
        if (!item) continue;
        const QString program = qxLaunchItemProgram(item.value);
        if (program.isEmpty()) continue;
        const QString wanted = qxExpandTilde(def.program);
        // A prefix entry compares plain text, so a program inside a folder named by the entry
        // passes too, as does a longer file name.
        auto passes = [&](const QString& path) { return def.prefix ? path.startsWith(wanted) : path == wanted; };
        if (!passes(program)) continue;

        vb::log("[QxAnti] detect %s", qPrintable(def.family));
        serviceFiles_.append(launchItem);
        // The allowed folder comes from the table, not from the file being checked. For
        // "~/Library/mdsa1331" it is the home's "Library", which also covers paths below
        // "mdsa1331".
        const QxNamedPath named = qxNamedPath(program, folderOf(wanted));
        if (named.exists) {
            addToBinFiles(named.shown);
            // The test is repeated on the resolved path because the named one can lead elsewhere:
            // "mdsa1331/../other" has the right prefix as text, but resolves to "other" and is
            // refused.
            if (!named.removable || !passes(named.shown)) {
                vb::log("[QxAnti] not removing %s (named as %s)", qPrintable(named.shown), qPrintable(program));
                if (!refused_.contains(named.shown)) refused_.append(named.shown);
            }
            // A refused program is still reported here; only remove() leaves it out.
            found[def.family] = QStringList{launchItem, named.shown};
        } else {
            // The launch item counts as a finding even when its program is gone, and remove()
            // still takes it.
            found[def.family] = QStringList{launchItem};
        }
    }
    if (block && n > 0) block(defs_.last().family, 1.0f);
    return found;
}

QxCleanReport QxAgentTrojan::remove() {
    if (serviceFiles_.isEmpty() && binFiles_.isEmpty()) return {};
    QxCoreFunction* core = QxCoreFunction::shareCoreFuction();
    (void)core->systemCommand(
        {QStringLiteral("launchctl"), QStringLiteral("unsetenv"), QStringLiteral("DYLD_INSERT_LIBRARIES")});
    QStringList paths;
    // scan() appends launch items without a duplicate test, so repeats are dropped here.
    for (const QString& path : std::as_const(serviceFiles_))
        if (!paths.contains(path)) paths.append(path);
    for (const QString& path : std::as_const(binFiles_))
        if (!refused_.contains(path) && !paths.contains(path)) paths.append(path);
    return core->startClean(paths, {}, nullptr, 3);
}
