#include "QxCleaner/QxExcludeManager.h"

#include "libcleaner/QxCacheFiles.h"

#include <QUrl>

#include "QxCleaner/QxCleanPaths.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/mac_paths.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

namespace {

// Folders of the user's caches that are never offered.
constexpr const char* kBuiltInFilters[] = {
    "com.rovio.mac.badpiggies", "com.naturalmotion.csrracingmac", "Axure-",
    "com.glu.macos.ewarriors2", "com.glu.macos.ckzombies2",
};

const QString kDSStore = QStringLiteral(".DS_Store");

// True when `path` is `folder` or lies below it.
bool coversByComponents(const QString& folder, const QString& path) {
    QString base = folder;
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    if (base.isEmpty()) return false;
    if (base == QLatin1String("/")) return path.startsWith(u'/');
    return path == base || (path.startsWith(base) && path.at(base.size()) == u'/');
}

// The path an element of addNewFilePath() stands for; null when it is none.
QString elementPath(const QVariant& element) {
    if (element.typeId() == QMetaType::QString) return element.toString();
    if (element.typeId() == QMetaType::QUrl) {
        const QUrl url = element.toUrl();
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

}  // namespace

QxExcludeManager* QxExcludeManager::sharedManager() {
    static QxExcludeManager manager(vb::UserDefaults::standard(), vb::NotificationCenter::defaultCenter());
    return &manager;
}

QxExcludeManager::QxExcludeManager(vb::UserDefaults& defaults, vb::NotificationCenter& center)
    : defaults_(defaults), center_(center) {
    for (const QVariant& value : defaults_.arrayForKey(QLatin1String(kQxCleanerExcludeListKey))) {
        const QString path = value.toString();
        if (value.typeId() == QMetaType::QString && !path.isEmpty() && !excludeList_.contains(path))
            excludeList_.append(path);
    }
    const QString caches = vb::macpaths::userCaches();
    for (const char* name : kBuiltInFilters) {
        const QString path = caches + u'/' + QLatin1String(name);
        if (!filterList_.contains(path)) filterList_.append(path);
    }
}

void QxExcludeManager::addNewFilePath(const QVariantList& paths) {
    QStringList added;
    for (const QVariant& element : paths) {
        const QString path = elementPath(element);
        if (path.isEmpty()) {
            vb::log("QxExcludeManager: not a path (%s); exclude list left unchanged", element.typeName());
            return;
        }
        if (!excludeList_.contains(path) && !added.contains(path)) added.append(path);
    }
    excludeList_.append(added);
    storeAndPost();
}

void QxExcludeManager::removeExcludePath(const QString& path) {
    if (excludeList_.removeAll(path) == 0) return;
    storeAndPost();
}

void QxExcludeManager::storeAndPost() {
    defaults_.setObject(excludeList_, QLatin1String(kQxCleanerExcludeListKey));
    center_.postNotificationName(QLatin1String(kQxExcludePathDidChangeNotification), &excludeList_);
}

bool QxExcludeManager::checkCanRemove(const QString& path) const {
    for (const QString& filter : filterList_)
        if (path.startsWith(filter)) return false;
    for (const QString& excluded : excludeList_)
        if (coversByComponents(excluded, path)) return false;
    return true;
}

QString QxExcludeManager::flitPathWithExclude(const QString& path) const {
    if (qxLastPathComponent(path) == kDSStore) return {};
    if (!checkCanRemove(path) || qxSizeAtPath(path) == 0) return {};
    return path;
}

QStringList QxExcludeManager::flitPathArrayWithExclude(const QStringList& entries, const QString& parantPath) const {
    QStringList offered;
    for (const QString& entry : entries) {
        if (qxLastPathComponent(entry) == kDSStore) continue;
        // An absolute entry stands as it is; any other is joined to its base
        // folder and must stay inside it (no "..", no way out through a link).
        const bool asIs = parantPath.isEmpty() || entry == parantPath;
        const QString fullPath = asIs ? entry : QxCacheFiles::fullPathForEntry(parantPath, entry);
        if (fullPath.isEmpty()) continue;
        if (checkCanRemove(fullPath) && qxSizeAtPath(fullPath) > 0) offered.append(fullPath);
    }
    return offered;
}
