#include "QxCleaner/QxExcludeManager.h"

#include "libcleaner/QxCacheFiles.h"

#include <QUrl>

#include "QxCleaner/QxCleanPaths.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/typed_read.h"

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
// A file URL's bytes are read exactly (a name that is not valid UTF-8 as
// escaped text).
QString elementPath(const QVariant& element) {
    if (vb::read::isString(element)) return element.toString();
    if (element.typeId() == QMetaType::QUrl) return vb::hostPathOfFileUrl(element.toUrl());
    return {};
}

// How a listed path is kept in the defaults: as it is, or, for a name that is
// not valid UTF-8 (which a property list's text cannot hold), as the file URL
// of its bytes. Mac paths begin with "/", so a stored "file:" entry is always
// such a URL.
QString storedForm(const QString& path) {
    return vb::hasRawBytes(path) ? vb::hostFileUrl(path).toString(QUrl::FullyEncoded) : path;
}
QString fromStoredForm(const QString& stored) {
    return stored.startsWith(QLatin1String("file:")) ? vb::hostPathOfFileUrl(QUrl(stored, QUrl::StrictMode)) : stored;
}

}  // namespace

QxExcludeManager* QxExcludeManager::sharedManager() {
    static QxExcludeManager manager(vb::UserDefaults::standard(), vb::NotificationCenter::defaultCenter());
    return &manager;
}

QxExcludeManager::QxExcludeManager(vb::UserDefaults& defaults, vb::NotificationCenter& center)
    : defaults_(defaults), center_(center) {
    for (const QVariant& value : defaults_.arrayForKey(QLatin1String(kQxCleanerExcludeListKey))) {
        const QString path = fromStoredForm(value.toString());
        if (vb::read::isString(value) && !path.isEmpty() && !excludeList_.contains(path)) excludeList_.append(path);
    }
    const QString caches = vb::macpaths::userCaches();
    for (const char* name : kBuiltInFilters) {
        const QString path = caches + u'/' + QLatin1String(name);
        if (!filterList_.contains(path)) filterList_.append(path);
    }
    takeSnapshot();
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
    takeSnapshot();
    QStringList stored;
    for (const QString& path : excludeList_) stored << storedForm(path);
    defaults_.setObject(stored, QLatin1String(kQxCleanerExcludeListKey));
    center_.postNotificationName(QLatin1String(kQxExcludePathDidChangeNotification), &excludeList_);
}

namespace {

// The built-in entries are plain prefixes; the user's cover whole components.
bool canRemove(const QStringList& filterList, const QStringList& excludeList, const QString& path) {
    for (const QString& filter : filterList)
        if (path.startsWith(filter)) return false;
    for (const QString& excluded : excludeList)
        if (coversByComponents(excluded, path)) return false;
    return true;
}

}  // namespace

bool QxExcludeManager::checkCanRemove(const QString& path) const { return canRemove(filterList_, excludeList_, path); }

bool QxExcludeManager::Snapshot::checkCanRemove(const QString& path) const {
    return canRemove(filterList, excludeList, path);
}

void QxExcludeManager::takeSnapshot() {
    auto made = std::make_shared<const Snapshot>(Snapshot{filterList_, excludeList_});
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    snapshot_ = std::move(made);
}

std::shared_ptr<const QxExcludeManager::Snapshot> QxExcludeManager::snapshot() const {
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    return snapshot_;
}

QString QxExcludeManager::flitPathWithExclude(const QString& path) const {
    if (qxLastPathComponent(path) == kDSStore) return {};
    if (!checkCanRemove(path) || qxSizeAtPath(path) == 0) return {};
    return path;
}

QStringList QxExcludeManager::candidatePaths(const QStringList& entries, const QString& parantPath) {
    QStringList candidates;
    for (const QString& entry : entries) {
        if (qxLastPathComponent(entry) == kDSStore) continue;
        // An absolute entry stands as it is; any other is joined to its base
        // folder and must stay inside it (no "..", no way out through a link).
        const bool asIs = parantPath.isEmpty() || entry == parantPath;
        const QString fullPath = asIs ? entry : QxCacheFiles::fullPathForEntry(parantPath, entry);
        if (!fullPath.isEmpty()) candidates.append(fullPath);
    }
    return candidates;
}

QStringList QxExcludeManager::flitPathArrayWithExclude(const QStringList& entries, const QString& parantPath) const {
    QStringList offered;
    for (const QString& fullPath : candidatePaths(entries, parantPath))
        if (checkCanRemove(fullPath) && qxSizeAtPath(fullPath) > 0) offered.append(fullPath);
    return offered;
}
