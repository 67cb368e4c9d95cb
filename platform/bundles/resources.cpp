/*
 * Finds images and localised texts in the suite's resource bundles. A registry guarded by one
 * mutex holds the program's identifier and those that libraries declare. Text lookup asks the
 * caller's bundle first, then the main bundle's fallback tables, and ends with the key itself.
 * Image lookup tries a list of file names in a list of folders and answers the first file that
 * exists.
 */
#include "platform/bundles/resources.h"

#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include "platform/bundles/strings_file.h"

namespace vb {

namespace {

QMutex registryMutex;
QString mainIdentifier;
// A function-local static, so the set exists as soon as a library registers itself at load time,
// whatever the order of static initialisers. Callers hold registryMutex.
QSet<QString>& libraries() {
    static QSet<QString> ids;
    return ids;
}

}  // namespace

void setMainBundleIdentifier(const QString& identifier) {
    QMutexLocker lock(&registryMutex);
    mainIdentifier = identifier;
}

QString mainBundleIdentifier() {
    {
        // The lock covers just the explicit name. The bundle on disk is asked after it is
        // released, once, and that answer is kept for the process.
        QMutexLocker lock(&registryMutex);
        if (!mainIdentifier.isEmpty()) return mainIdentifier;
    }
    // A program that runs from its bundle knows its identifier from Info.plist.
    static const QString fromDisk = Bundle::mainBundle().bundleIdentifier();
    return fromDisk;
}

Bundle mainResourceBundle() {
    const QString id = mainBundleIdentifier();
    return id.isEmpty() ? Bundle() : Bundle::fromResources(id);
}

void registerLibraryBundle(const QString& identifier) {
    if (identifier.isEmpty()) return;
    QMutexLocker lock(&registryMutex);
    libraries().insert(identifier);
}

bool isRegisteredBundle(const QString& identifier) {
    QMutexLocker lock(&registryMutex);
    return libraries().contains(identifier);
}

QStringList registeredBundleIdentifiers() {
    QMutexLocker lock(&registryMutex);
    QStringList ids(libraries().begin(), libraries().end());
    // A QSet has no stable order, so the list is sorted.
    ids.sort();
    return ids;
}

QString imageResourcePath(const QString& bundleId, const QString& name) {
    if (bundleId.isEmpty() || name.isEmpty() || bundleId.contains(u'/')) return {};
    const Bundle bundle = Bundle::fromResources(bundleId);
    if (!bundle.isValid()) return {};
    static const QStringList imageSuffixes{"svg", "png", "jpg", "jpeg", "tiff", "tif", "gif", "bmp", "icns"};

    QStringList files;
    const int dot = name.lastIndexOf(u'.');
    const QString suffix = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    if (imageSuffixes.contains(suffix)) {
        files << name << name.left(dot) + "@2x." + name.mid(dot + 1);
    } else {
        files << name + ".svg" << name + ".png" << name + "@2x.png" << name + ".jpg";
    }
    const QString resources = bundle.resourcePath();
    QStringList folders{resources + "/Images", resources};
    const QString lproj = bundle.preferredLocalization();
    if (!lproj.isEmpty()) folders << resources + u'/' + lproj + ".lproj";
    // The folder outranks the extension: Images/a.jpg is found before a.svg at the top.
    for (const QString& folder : folders)
        for (const QString& file : files) {
            const QString candidate = folder + u'/' + file;
            if (QFileInfo(candidate).isFile()) return candidate;
        }
    return {};
}

const QStringList& fallbackStringTables() {
    static const QStringList tables{
        "Localizable_Cleaner", "Localizable_Home",     "QxSecuirty_Localizable", "Localizable_Optimizer",
        "Localizable_System",  "Localizable_Software", "Localizable_ToolBox",    "Localizable_Stat",
    };
    return tables;
}

QString localString(const QString& key, const QString& callerBundleId) {
    if (!callerBundleId.isEmpty()) {
        const auto own = Bundle::fromResources(callerBundleId).findString(key);
        // A text equal to the key counts as untranslated, so the main bundle can still supply one.
        if (own && *own != key) return *own;
    }
    const Bundle main = mainResourceBundle();
    if (main.isValid()) {
        for (const QString& table : fallbackStringTables()) {
            const auto text = main.findString(key, table);
            if (text && *text != key) return *text;
        }
    }
    return key;
}

void clearMergedResourceTables();  // bundle.cpp

void clearStringTableCache() {
    clearStringsFileCache();
    clearMergedResourceTables();
}

}  // namespace vb
