// unInstallVelbrin: the product's own items under the system root, removed one
// by one, and the product's programs ended.
#include "outside/QxCoreFunction/QxCoreFunction.h"

#include "platform/files/canonical_path.h"
#include "platform/files/host_listing.h"
#include "platform/files/rootpath.h"
#include "platform/launchservices/login_items.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/workspace/workspace.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

constexpr const char* kLog = "core";
constexpr const char* kMainIdentifier = "com.velbrin.tarvon";
constexpr const char* kMonitorIdentifier = "com.velbrin.tarvon.monitor";

// The Mac path when it names an existing item reached through no link (the
// item itself not a link either).
std::optional<QString> ownItem(const QString& macPath) {
    // The canonical path has its links resolved. If /Applications were a link to /Other,
    // "/Applications/A.app" would resolve to "/Other/A.app", differ from the path asked for and be
    // refused, so the uninstall does not follow links out of the expected folders.
    const auto real = vb::root::canonicalPath(macPath);
    if (!real || !real->exists || real->isSymLink) return std::nullopt;
    // cleanPath takes out doubled slashes and dots first, so a mere difference in spelling does
    // not count as a link.
    if (real->macPath != QDir::cleanPath(vb::root::macPath(vb::root::hostPath(macPath)))) return std::nullopt;
    return real->macPath;
}

// Entries of a Mac folder whose names pass `match`, each an own item.
QStringList ownEntries(const QString& folder, const std::function<bool(const QString&)>& match) {
    QStringList out;
    // The folder itself must pass ownItem() too. A missing or linked folder gives an empty list,
    // and so does one that cannot be listed.
    const auto real = ownItem(folder);
    if (!real) return out;
    const auto entries = vb::listHostFolder(vb::root::hostPath(*real), vb::ListOrder::ByName);
    for (const vb::HostEntry& entry : entries.value_or(QList<vb::HostEntry>()))
        if (match(entry.name))
            if (auto item = ownItem(*real + u'/' + entry.name)) out << *item;
    return out;
}

// Goes by the identifier in Info.plist, not by the bundle's name: a renamed copy is still found
// and other applications are left alone. A plist that cannot be read means no.
bool isMainBundle(const QString& macPath) {
    if (!QFileInfo(vb::root::hostPath(macPath)).isDir()) return false;
    const auto info = vb::readPlistFile(vb::root::hostPath(macPath + QStringLiteral("/Contents/Info.plist")));
    return info.ok() &&
           info.value.toMap().value(QStringLiteral("CFBundleIdentifier")).toString() == QLatin1String(kMainIdentifier);
}

}  // namespace

// Collects what exists at this moment, in a fixed order: application bundles, product folder,
// preferences, caches. Nothing is removed here, and items that are missing or reached through a
// link are left out.
QStringList QxCoreFunction::velbrinItems() const {
    QStringList items = ownEntries(QStringLiteral("/Applications"),
                                   [](const QString& name) { return name.endsWith(QLatin1String(".app")); });
    items.erase(std::remove_if(items.begin(), items.end(), [](const QString& p) { return !isMainBundle(p); }),
                items.end());
    if (auto product = ownItem(vb::root::macProductFolder())) items << *product;
    items << ownEntries(vb::root::macPreferencesFolder(),
                        [](const QString& name) { return name.startsWith(QLatin1String("com.velbrin.")); });
    // The prefix ends in a dot, so "com.velbrin.x" matches and "com.velbrinother" does not.
    items << ownEntries(vb::root::macHome() + QStringLiteral("/Library/Caches"), [](const QString& name) {
        return name == QLatin1String("Velbrin") || name.startsWith(QLatin1String("com.velbrin."));
    });
    return items;
}

QxCleanReport QxCoreFunction::unInstallVelbrin() {
    // The list is taken once, before anything changes. Login items are dealt with next, while the
    // bundles they point into are still in place; if they cannot be read, that step is skipped and
    // the removal goes on.
    const QStringList items = velbrinItems();
    QStringList bundles;
    for (const QString& item : items)
        if (item.endsWith(QLatin1String(".app"))) bundles << item;
    // The login items that start a program of the removed bundles.
    if (const auto logins = vb::loginitems::snapshot())
        for (const auto& login : *logins)
            for (const QString& bundle : bundles)
                if (login.resolves() && vb::root::liesInside(QDir::cleanPath(login.path), bundle)) {
                    // A login item that cannot be removed is only logged; it does not show in the
                    // report.
                    const bool removed = vb::loginitems::remove(login.path);
                    vb::logAt(removed ? vb::LogLevel::Info : vb::LogLevel::Warning, kLog, "uninstall: login item %s %s",
                              qPrintable(login.path), removed ? "removed" : "could not be removed");
                }

    QxCleanReport report;
    for (const QString& item : items) {
        // One clean per item, so a failure is logged under the item's own path and the remaining
        // items are still tried. The results are joined in the order of the list.
        const QxCleanReport one = startClean({item}, {}, nullptr, 3);
        const bool removed = one.allRemoved();
        vb::logAt(removed ? vb::LogLevel::Info : vb::LogLevel::Warning, kLog, "uninstall: %s %s", qPrintable(item),
                  removed ? "removed" : "could not be removed");
        report.results << one.results;
    }

    // Nothing of the removed product keeps running on this system root; the
    // calling program quits by itself.
    const QString root = vb::root::systemRoot();
    for (const char* identifier : {kMainIdentifier, kMonitorIdentifier})
        for (const auto& app :
             vb::workspace::runningApplicationsWithBundleIdentifier(QString::fromLatin1(identifier))) {
            // systemRootOf() may have no answer, and an empty optional differs from any root, so a
            // process whose root is unknown is left running, as are this process and those of
            // other roots.
            if (app.pid == ::getpid() || vb::workspace::systemRootOf(app.pid) != root) continue;
            vb::logAt(vb::LogLevel::Info, kLog, "uninstall: ending %s (%d)", identifier, int(app.pid));
            // The outcome of ending a program is not part of the report, which covers the items
            // alone.
            vb::workspace::terminate(app.pid);
        }
    return report;
}
