/*
 * Keeps the downloaded files in two forms: records in downItemArray_, which callers see, and plain
 * entries in storeInfo_, which are written to the store as one dictionary. The constructor reads
 * the download folder first, because loading the entries checks each file against it. After that a
 * finished download adds to both forms and removeSoft() takes from both, while refresh() drops
 * records only. Every deletion goes through liesInDownPath(), and setDownPath() applies the same
 * test before it moves a file out of the old folder.
 */
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"

#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/canonical_path.h"
#include "platform/files/pinned_removal.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/icons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

// Set by a constructor called with `install` and cleared by that object's destructor. A plain
// pointer without a lock, so it relies on use from one thread.
QxDownFileManger* installedList = nullptr;

QString nonEmptyText(const QVariantMap& entry, const char* key) {
    const QVariant value = entry.value(QLatin1String(key));
    return vb::read::string(value);
}

// The folder with every link on its way resolved, as a clean Mac path.
std::optional<QString> realFolder(const QString& folder) {
    // The child name turns the folder into a part of the way, so a link that is the folder itself
    // gets resolved too; path() then cuts the child off again. The child need not exist.
    if (folder.isEmpty()) return std::nullopt;
    const auto probe = vb::root::canonicalPath(folder + QStringLiteral("/probe"));
    if (!probe) return std::nullopt;
    return QFileInfo(probe->macPath).path();
}

// "/a/b.dmg" gives "b.dmg". Without a slash lastIndexOf() is -1, so mid(0) gives the whole text.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace

QxDownFileManger& QxDownFileManger::sharedManger() {
    // An installed list wins even when the static one exists already. The static one is never
    // deleted, so its destructor does not run at exit.
    if (installedList) return *installedList;
    static QxDownFileManger* const shared = new QxDownFileManger;
    return *shared;
}

QxDownFileManger::QxDownFileManger(QxConfigManager* store, vb::UserDefaults* defaults,
                                   std::optional<QxWebDataCache> icons, bool install)
    : store_(store ? *store : QxConfigManager::sharedManager()),
      defaults_(defaults ? *defaults : vb::UserDefaults::forDomain(QString::fromLatin1(kDefaultsDomain))),
      dataCache_(icons ? std::move(icons) : QxWebDataCache::withSubDirectory(QString::fromLatin1(kIconFolder))),
      installed_(install) {
    // A missing, empty or non-text setting falls back to the home's Downloads folder. This has to
    // come before createSoftList(), which tests every entry's file against downPath_.
    const QVariant folder = defaults_.objectForKey(QString::fromLatin1(kDownPathKey));
    downPath_ = vb::read::isString(folder) && !folder.toString().isEmpty()
                    ? folder.toString()
                    : vb::root::macHome() + QStringLiteral("/Downloads");
    // The callback holds a bare `this`, so the destructor must remove the observer.
    vb::NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(QxInstallSoftChangedNotification), nullptr,
        [this](const vb::Notification& n) { installSoftChanged(static_cast<const QxSoft*>(n.object)); });
    createSoftList();
    if (install) installedList = this;
}

QxDownFileManger::~QxDownFileManger() {
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    // A list installed later may have taken the place; it must stay installed when this older one
    // goes.
    if (installed_ && installedList == this) installedList = nullptr;
}

bool QxDownFileManger::liesInDownPath(const QString& macPath) const {
    if (macPath.isEmpty()) return false;
    // Both sides are resolved before they are compared. If the download folder is a link to
    // /Volumes/d, its x.dmg and the folder become /Volumes/d/x.dmg and /Volumes/d, and still
    // match. A path that cannot be resolved counts as outside.
    const auto folder = realFolder(downPath_);
    const auto real = vb::root::canonicalPath(macPath);
    return folder && real && !real->isSymLink && real->macPath != *folder &&
           vb::root::liesInside(real->macPath, *folder);
}

bool QxDownFileManger::removeFileInDownPath(const QString& macPath) const {
    if (!liesInDownPath(macPath)) return false;
    const auto real = vb::root::canonicalPath(macPath);
    // The folder test alone can pass for a file that is not there. Such a file answers false here,
    // the same as a failed deletion, and removeSoft() tells the two apart.
    if (!real || !real->exists) return false;
    return vb::removal::remove(vb::removal::hostBytes(real->macPath)).done();
}

// --- entries -------------------------------------------------------------------------------------

std::optional<QVariantMap> QxDownFileManger::convertSoftToDictionary(const QxInstallSoft& soft) {
    // convertDictionaryToSoft() refuses an entry that lacks one of these four texts, so none is
    // made.
    if (soft.bundleID().isEmpty() || soft.appName().isEmpty() || soft.version().isEmpty() ||
        soft.downFilePath().isEmpty())
        return std::nullopt;
    QVariantMap entry{
        {QStringLiteral("bundleid"), soft.bundleID()},
        {QStringLiteral("name"), soft.appName()},
        {QStringLiteral("version"), soft.version()},
        {QStringLiteral("filePath"), soft.downFilePath()},
        {QStringLiteral("downDate"),
         soft.downDate().isValid() ? double(soft.downDate().toMSecsSinceEpoch()) / 1000.0 : 0.0},
    };
    // An unknown size is left out rather than stored as 0; reading the entry then takes the size
    // of the file on disk.
    if (const std::uint64_t size = soft.downFileSize(); size != 0)
        entry.insert(QStringLiteral("fileSize"), QVariant::fromValue<qulonglong>(size));
    const QImage icon = soft.icon();
    if (!icon.isNull() && dataCache_) {
        QByteArray png;
        QBuffer buffer(&png);
        // A cache: an icon not kept is drawn from the application again (the failure is logged there).
        if (buffer.open(QIODevice::WriteOnly) && icon.save(&buffer, "PNG"))
            static_cast<void>(dataCache_->storeData(png, soft.bundleID()));
    }
    return entry;
}

QxInstallSoftRef QxDownFileManger::convertDictionaryToSoft(const QVariantMap& entry) const {
    const QString identifier = nonEmptyText(entry, "bundleid"), name = nonEmptyText(entry, "name"),
                  version = nonEmptyText(entry, "version"), file = nonEmptyText(entry, "filePath");
    if (identifier.isEmpty() || name.isEmpty() || version.isEmpty() || file.isEmpty()) return nullptr;
    // The stored path is only text from the store, so it is tested before the file is looked at or
    // listed.
    if (!liesInDownPath(file)) return nullptr;
    const QFileInfo info(vb::root::hostPath(file));
    if (!info.exists()) return nullptr;

    auto soft = std::make_shared<QxInstallSoft>();
    soft->setBundleID(identifier);
    soft->setAppName(name);
    soft->setVersion(version);
    soft->setDownFilePath(file);
    bool ok = false;
    // Seconds with a fraction go back to milliseconds: 1.5 becomes 1500. A stored 0 stands for no
    // date and leaves the record's date unset.
    const double seconds = entry.value(QStringLiteral("downDate")).toDouble(&ok);
    if (ok && seconds > 0) soft->setDownDate(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC));
    const qulonglong size = entry.value(QStringLiteral("fileSize")).toULongLong(&ok);
    soft->setDownFileSize(ok && size != 0 ? size : std::uint64_t(info.size()));

    QImage icon;
    if (dataCache_) {
        if (const auto data = dataCache_->dataFromKey(identifier)) icon.loadFromData(*data, "PNG");
    }
    // Reached when the cache has no icon for the identifier or its data does not decode as PNG.
    if (icon.isNull()) icon = vb::workspace::iconImageForFile(file);
    soft->setIcon(icon);
    return soft;
}

void QxDownFileManger::createSoftList() {
    const QVariant stored = store_.configFromKey(QString::fromLatin1(kStoreKey));
    storeInfo_ = vb::read::dictionary(stored);
    // The loop walks this copy because it removes entries from storeInfo_, which would invalidate
    // iterators into it. The removals stay in memory until the next storeSoftListInfo().
    const QVariantMap snapshot = storeInfo_;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        QxInstallSoftRef soft = vb::read::isDictionary(*it) ? convertDictionaryToSoft(it->toMap()) : QxInstallSoftRef();
        // An entry is kept under its own identifier; one under another key is malformed.
        if (soft && soft->bundleID() == it.key())
            downItemArray_.append(soft);
        else
            storeInfo_.remove(it.key());
    }
}

void QxDownFileManger::storeSoftListInfo() { store_.setConfig(storeInfo_, QString::fromLatin1(kStoreKey)); }

// --- the list ------------------------------------------------------------------------------------

QxInstallSoftList QxDownFileManger::downItemArray() const {
    // Sorts a copy, so downItemArray_ keeps its own order. A record without a date counts as 0 and
    // lands behind the dated ones; the stable sort leaves records of equal time in list order.
    QxInstallSoftList sorted = downItemArray_;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QxInstallSoftRef& a, const QxInstallSoftRef& b) {
        const qint64 left = a->downDate().isValid() ? a->downDate().toMSecsSinceEpoch() : 0;
        const qint64 right = b->downDate().isValid() ? b->downDate().toMSecsSinceEpoch() : 0;
        return left > right;
    });
    return sorted;
}

void QxDownFileManger::installSoftChanged(const QxSoft* object) {
    const QxInstallSoftRef soft = installSoftFromObject(object);
    if (!soft || !soft->downFinish()) return;
    // A record that yields no entry is still listed below, for this run.
    if (const auto entry = convertSoftToDictionary(*soft)) {
        storeInfo_.insert(soft->bundleID(), *entry);
        storeSoftListInfo();
    }
    // Leaves out the record listed under the same identifier, so a repeated download replaces it
    // instead of appearing twice.
    QxInstallSoftList kept;
    for (const QxInstallSoftRef& listed : std::as_const(downItemArray_))
        if (listed->bundleID() != soft->bundleID()) kept.append(listed);
    kept.append(soft);
    downItemArray_ = kept;
    postDownChangedNotification();
}

vb::Result<void> QxDownFileManger::removeSoft(const QxInstallSoftRef& soft) {
    if (!soft) return {};
    const QString file = soft->downFilePath();
    // removeFileInDownPath() also answers false for a missing file or one outside the folder. Only
    // a file that still exists inside the folder blocks the removal; in the other cases the record
    // and entry go and nothing on disk is touched.
    const auto stays = [&] {
        const auto real = vb::root::canonicalPath(file);
        return real && real->exists && liesInDownPath(file);
    };
    if (!removeFileInDownPath(file) && stays()) {
        // The file stays, and so does its entry: the list never hides a file it could not delete.
        vb::Error error{QStringLiteral("software"), 0, QStringLiteral("cannot delete %1").arg(file)};
        vb::logTextAt(vb::LogLevel::Warning, "software", error.message);
        return error;
    }
    const QString identifier = soft->bundleID();
    // Matched by identifier, not by pointer, so another record object of the same bundle works as
    // well.
    downItemArray_.removeIf([&](const QxInstallSoftRef& listed) { return listed->bundleID() == identifier; });
    postDownChangedNotification();
    storeInfo_.remove(identifier);
    storeSoftListInfo();
    return {};
}

void QxDownFileManger::refresh() {
    // Records are only removed here, so a changed count is enough to tell that the list changed.
    const qsizetype before = downItemArray_.size();
    downItemArray_.removeIf([](const QxInstallSoftRef& soft) {
        return soft->downFilePath().isEmpty() || !QFileInfo::exists(vb::root::hostPath(soft->downFilePath()));
    });
    if (downItemArray_.size() != before) postDownChangedNotification();
}

vb::Result<void> QxDownFileManger::setDownPath(const QString& folder) {
    if (folder.isEmpty() || folder == downPath_) return {};
    // ENOTDIR is also the answer for a folder that does not exist; it is not created.
    if (!QFileInfo(vb::root::hostPath(folder)).isDir())
        return vb::Error{QStringLiteral("software"), ENOTDIR, QStringLiteral("%1 is not a folder").arg(folder)};
    const QString oldPath = downPath_;
    // One finished move and the path it came from, kept so that a later failure can undo it.
    struct Moved {
        QxInstallSoftRef soft;
        QString from;
    };
    QList<Moved> moves;
    // Used for the way there and the way back. The record and its entry change only after the file
    // has moved, so a failed move leaves both naming the place where the file still is.
    const auto move = [this](const QxInstallSoftRef& soft, const QString& to) {
        if (!vb::removal::move(vb::removal::hostBytes(soft->downFilePath()), vb::removal::hostBytes(to)).done())
            return false;
        soft->setDownFilePath(to);
        if (const auto entry = convertSoftToDictionary(*soft)) storeInfo_.insert(soft->bundleID(), *entry);
        return true;
    };
    // Moving changes the records' paths but not the list itself, so the loop may run over it
    // directly.
    for (const QxInstallSoftRef& soft : std::as_const(downItemArray_)) {
        const QString current = soft->downFilePath();
        if (!liesInDownPath(current)) continue;  // only what lies in the old folder moves
        const QString target = folder + u'/' + lastComponent(current);
        // A taken name is skipped and not overwritten: with x.dmg already in the new folder, the
        // old x.dmg stays put and the loop goes on.
        if (target == current || QFileInfo::exists(vb::root::hostPath(target))) continue;
        if (move(soft, target)) {
            moves.append({soft, current});
            continue;
        }
        // The folder stays the old one, and the files already moved go back:
        // an entry outside the download folder would be lost at the next start.
        for (auto it = moves.crbegin(); it != moves.crend(); ++it)
            if (!move(it->soft, it->from))
                vb::logAt(vb::LogLevel::Warning, "software", "cannot move %s back to %s",
                          qPrintable(it->soft->downFilePath()), qPrintable(it->from));
        // Written after the way back, so the store names where each file ended up, including one
        // that could not return.
        storeSoftListInfo();
        vb::Error error{QStringLiteral("software"), 0, QStringLiteral("cannot move %1 to %2").arg(current, folder)};
        vb::logTextAt(vb::LogLevel::Warning, "software",
                      error.message + QStringLiteral("; the folder stays ") + oldPath);
        return error;
    }
    // Set only after the loop, since liesInDownPath() compares with downPath_: changed earlier, it
    // would treat the files in the old folder as outside and skip them.
    downPath_ = folder;
    // Kept, so that the entries that now point there are listed after a restart.
    defaults_.setObject(downPath_, QString::fromLatin1(kDownPathKey));
    // One write covers the entries of all moved files.
    storeSoftListInfo();
    return {};
}

void QxDownFileManger::postDownChangedNotification() {
    QVariantMap info;
    const QxInstallSoftList list = downItemArray();
    // Observers must read a missing key as an empty list.
    if (!list.isEmpty()) info.insert(QString::fromLatin1(QxDownFileMangerListKey), QVariant::fromValue(list));
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(QxDownFileMangerChangedNotification), this, info);
}
