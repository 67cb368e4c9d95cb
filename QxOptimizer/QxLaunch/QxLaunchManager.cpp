/*
 * Collects startup items on a background queue into three lists, switches single items on or off
 * while a stored row remembers the value taken out, and pairs listed items with installed
 * applications. Two chains run side by side: the metadata query begun by the constructor fills
 * totalApplications, and startQueryLaunchItems() fills the lists; whichever ends later starts the
 * related-application search. Their shared state sits in Impl and is touched on the main thread.
 * Background blocks hold it weakly and carry a generation number, so a late result can be
 * recognised and dropped on arrival.
 */
#include "QxOptimizer/QxLaunch/QxLaunchManager.h"

#include <QSet>

#include <algorithm>
#include <chrono>

#include "platform/bundles/bundle.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/weak_delegate.h"
#include "platform/files/metadata_query.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/icons.h"

namespace {

constexpr const char* kLog = "optimizer";
const QString kApplicationQuery = QStringLiteral("kMDItemContentTypeTree == 'com.apple.application'");

// An identifier less its last "."-component; one without a "." stays whole.
QString lessLastComponent(const QString& identifier) {
    // "org.example.editor.helper" gives "org.example.editor"; "editor" has no dot and comes back
    // whole.
    const qsizetype dot = identifier.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? identifier : identifier.left(dot);
}

// What the background search needs of one item, taken on the main thread.
struct ItemKey {
    // The search reads these copies, because setQueryLaunchItemStat() may change the items
    // themselves on the main thread while it runs.
    QString bundleID;
    QString launchPath;
};

}  // namespace

// weak_from_this() yields a usable pointer only while a shared_ptr owns the object, so Impl has to
// be created as the QxLaunchManager constructor does it, with make_shared.
struct QxLaunchManager::Impl : std::enable_shared_from_this<QxLaunchManager::Impl> {
    QList<QxLaunchItemRef> baseLaunchItems;
    QList<QxLaunchItemRef> sysLaunchItems;
    QList<QxLaunchItemRef> kernelLaunchItems;
    QxLaunchItemStore launchItemStore;
    // Shared with the enumeration on its background queue, which may outlive us.
    std::shared_ptr<QxLaunchOper> launchOper = std::make_shared<QxLaunchOper>();
    // Paths in the order the query reported them. Repeats are not filtered here; the code that
    // reads the list skips a path it has already handled.
    QStringList totalApplications;
    // Index of the first query result not yet copied into totalApplications.
    qint64 searchIndex = 0;
    // Set once, when the metadata query finishes, and not reset by later item queries. It stays
    // false when that query could not be made or started.
    bool isSearchCompleted = false;
    bool isQueryCompleted = false;
    vb::WeakDelegate<QxLaunchManagerDelegate> delegate;
    std::unique_ptr<vb::MetadataQuery> query;
    // Number of the latest startQueryLaunchItems() call; an enumeration that comes back with
    // another number is discarded.
    quint64 queryGeneration = 0;
    // Raised by a new related-application search and also by a new item query, since either makes
    // the results of a running search out of date.
    quint64 searchGeneration = 0;
    // The files the last enumeration listed (what a switch of its items edits).
    QSet<QString> enumeratedFiles;
    // The related applications' icons of the last search, by path.
    QHash<QString, QImage> relatedIcons;

    // Both query observers are registered under this object's address, so they must be gone before
    // the address becomes invalid, and before the query they watch is released.
    ~Impl() {
        vb::NotificationCenter::defaultCenter().removeObserver(this);
        query.reset();
    }

    void startQuery();
    void updateData(bool finished);
    void finishQuery(QList<QxLaunchItemRef> base, QList<QxLaunchItemRef> sys, QList<QxLaunchItemRef> kernel,
                     quint64 generation);
    void fillStoreItems(QList<QxLaunchItemRef>& list, std::int32_t mask) const;
    void fillRelativeApplications();
    void startQueryLaunchItems(QxLaunchManagerDelegate* page);
    bool belongsToKnownItem(const QxLaunchItem& item) const;
};

void QxLaunchManager::Impl::startQuery() {
    // The notification centre keeps the callbacks below. A strong pointer in them would keep Impl
    // alive while they are registered, and the destructor could then never be the one to remove
    // them.
    const std::weak_ptr<Impl> self = weak_from_this();
    query = vb::MetadataQuery::create(kApplicationQuery);
    searchIndex = 0;
    if (!query) {
        vb::logAt(vb::LogLevel::Warning, kLog, "the application search cannot be made");
        return;
    }
    auto& center = vb::NotificationCenter::defaultCenter();
    // Both observers are in place before execute(), so a notification posted as soon as the query
    // starts is not missed.
    center.addObserver(this, vb::kMDQueryProgressNotification, query.get(), [self](const vb::Notification&) {
        if (auto live = self.lock()) live->updateData(false);
    });
    center.addObserver(this, vb::kMDQueryDidFinishNotification, query.get(), [self](const vb::Notification&) {
        if (auto live = self.lock()) live->updateData(true);
    });
    query->setSearchScopes({QStringLiteral("/Applications")});
    // A query that does not start will not report an end, so its observers and the object are
    // dropped again at once.
    if (!query->execute()) {
        center.removeObserver(this);
        query.reset();
    }
}

// Runs for each progress notice and once more at the end, copying only the results that are new.
// With 40 results at the first notice and 55 at the end, the first call copies 0 to 39 and the
// last 40 to 54.
void QxLaunchManager::Impl::updateData(bool finished) {
    // The finishing call moves the query away, so a call after it finds null and leaves.
    if (!query) return;
    const int count = query->resultCount();
    for (qint64 i = searchIndex; i < count; ++i) totalApplications.append(query->resultAtIndex(int(i)).path());
    searchIndex = count;
    if (!finished) return;
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    // Released after the notification that is being posted.
    vb::dispatch::asyncMain([done = std::shared_ptr<vb::MetadataQuery>(std::move(query))] {});
    isSearchCompleted = true;
    // If the item lists are not ready yet, finishQuery() starts the search instead, once it sees
    // isSearchCompleted.
    if (isQueryCompleted) fillRelativeApplications();
}

// Adds switched-off items to a list. Switching off removes the key that the enumeration looks for,
// so such an item would otherwise vanish from the page and could not be switched on again.
void QxLaunchManager::Impl::fillStoreItems(QList<QxLaunchItemRef>& list, std::int32_t mask) const {
    for (const QxLaunchItemRef& stored : launchItemStore.storeItems()) {
        // Types are bits and the mask selects several at once: the mask 22 is 2 + 4 + 16, so a
        // type with one of those bits passes.
        if (stored->isRemove() || !(stored->launchType() & mask)) continue;
        const QString key = QxLaunchItemStore::keyOf(*stored);
        // An item that is both enumerated and stored keeps its enumerated object. Rows appended
        // earlier in this loop are compared as well, so two rows with one key give one entry.
        const bool listed = std::any_of(list.cbegin(), list.cend(), [&](const QxLaunchItemRef& item) {
            return QxLaunchItemStore::keyOf(*item) == key;
        });
        if (!listed) list.append(stored);
    }
}

void QxLaunchManager::Impl::finishQuery(QList<QxLaunchItemRef> base, QList<QxLaunchItemRef> sys,
                                        QList<QxLaunchItemRef> kernel, quint64 generation) {
    // Rebuilt before stored items join the lists, so it names only files the enumeration itself
    // found. Login items are left out because they are switched by launch path and not through a
    // file.
    enumeratedFiles.clear();
    for (const QList<QxLaunchItemRef>* list : {&sys, &kernel})
        for (const QxLaunchItemRef& item : *list) enumeratedFiles.insert(item->settingFile());
    baseLaunchItems.append(base);
    sysLaunchItems.append(sys);
    kernelLaunchItems.append(kernel);
    fillStoreItems(baseLaunchItems, kQxLaunchBaseMask);
    fillStoreItems(sysLaunchItems, kQxLaunchSysMask);
    fillStoreItems(kernelLaunchItems, kQxLaunchKernelMask);
    // The page is told after the stored items are merged, so it sees complete lists. It may call
    // startQueryLaunchItems() from here, which empties them again and raises queryGeneration.
    if (QxLaunchManagerDelegate* page = delegate.get()) page->launchItemsQueryEnd();
    if (generation != queryGeneration) return;  // the page started another query meanwhile
    isQueryCompleted = true;
    if (isSearchCompleted) fillRelativeApplications();
}

// The lists are emptied at once, so the accessors return nothing until finishQuery() has run.
// Calling this again while an enumeration runs is allowed: the older one runs on, but its result
// is dropped.
void QxLaunchManager::Impl::startQueryLaunchItems(QxLaunchManagerDelegate* page) {
    delegate = page;
    baseLaunchItems.clear();
    sysLaunchItems.clear();
    kernelLaunchItems.clear();
    isQueryCompleted = false;
    const quint64 generation = ++queryGeneration;
    ++searchGeneration;  // a search over the old lists delivers nothing
    // The shared launchOper lets the enumeration finish even if the manager is destroyed
    // meanwhile; the weak self keeps the block from prolonging the manager's life.
    vb::dispatch::asyncGlobal([self = weak_from_this(), oper = launchOper, generation] {
        QList<QxLaunchItemRef> base = oper->baseLoginItems();
        vb::sleepForSeconds(0.5);
        QList<QxLaunchItemRef> sys = oper->sysLoginItems();
        vb::sleepForSeconds(0.5);
        QList<QxLaunchItemRef> kernel = oper->kernelLoginItems();
        // The icons are drawn here, before the list first shows them.
        for (const QList<QxLaunchItemRef>* list : {&base, &sys, &kernel})
            for (const QxLaunchItemRef& item : *list) item->drawIcon();
        vb::dispatch::asyncMain([self, base, sys, kernel, generation] {
            const auto live = self.lock();
            // The counter is compared on the main thread, where it is also changed, so it needs no
            // lock.
            if (live && generation == live->queryGeneration) live->finishQuery(base, sys, kernel, generation);
        });
    });
}

void QxLaunchManager::Impl::fillRelativeApplications() {
    const quint64 generation = ++searchGeneration;
    // The copied list holds references to the items, which therefore outlive a new query that
    // empties the member lists. Its order ties the steps together: keys, related and items use the
    // same index.
    QList<QxLaunchItemRef> items = baseLaunchItems + sysLaunchItems + kernelLaunchItems;
    QList<ItemKey> keys;
    keys.reserve(items.size());
    for (const QxLaunchItemRef& item : items) keys.append(ItemKey{item->bundleID(), item->launchPath()});
    // Works on its own copies of the keys and paths. The items travel through this block unread
    // and are touched again only on the main queue.
    vb::dispatch::asyncGlobal([self = weak_from_this(), generation, items, keys, apps = totalApplications] {
        // Each application's identifier is read once for the whole search.
        QHash<QString, QString> identifiers;
        identifiers.reserve(apps.size());
        for (const QString& path : apps)
            if (!identifiers.contains(path)) identifiers.insert(path, vb::Bundle::fromMacPath(path).bundleIdentifier());
        QList<QStringList> related;
        related.reserve(keys.size());
        for (const ItemKey& key : keys)
            related.append(QxLaunchManager::relatedApplications(key.bundleID, key.launchPath, apps, identifiers));
        // Their icons too, each application once, so that an opened item
        // does not draw them on the main thread.
        QHash<QString, QImage> icons;
        for (const QStringList& paths : related)
            for (const QString& path : paths)
                if (!icons.contains(path))
                    icons.insert(path, vb::workspace::iconImageForFile(path, QxLaunchManager::kRelatedIconSize));
        vb::dispatch::asyncMain([self, generation, items, related, icons] {
            const auto live = self.lock();
            if (!live || generation != live->searchGeneration) return;
            // related has one entry for each key, an empty one where nothing matched, so both
            // indexes stay in range.
            for (qsizetype i = 0; i < items.size(); ++i) items.at(i)->setRelativeItems(related.at(i));
            live->relatedIcons = icons;
            if (QxLaunchManagerDelegate* page = live->delegate.get()) page->searchRelativeItemsEnd();
        });
    });
}

// Guards the files a switch may edit. Stored rows count besides the last enumeration, because a
// switched-off item is no longer enumerated and must still be found to be switched on.
bool QxLaunchManager::Impl::belongsToKnownItem(const QxLaunchItem& item) const {
    const QString file = item.settingFile();
    if (file.isEmpty()) return false;
    if (enumeratedFiles.contains(file)) return true;
    // Each row is turned back into an item so that its file is worked out by the same
    // settingFile() as the one it is compared with.
    for (const QVariant& row : launchItemStore.itemStoreArray())
        if (QxLaunchItem::initWithDict(row.toMap())->settingFile() == file) return true;
    return false;
}

// --- QxLaunchManager ------------------------------------------------------------

QxLaunchManager* QxLaunchManager::shareManager() {
    // The object is never deleted, so its destructor does not run while the process tears down its
    // other static objects.
    static QxLaunchManager* const instance = new QxLaunchManager;
    return instance;
}

QxLaunchManager::QxLaunchManager() : d(std::make_shared<Impl>()) {
    // The search is made and turned on the main thread, where its results arrive.
    if (vb::dispatch::isMainThread())
        d->startQuery();
    else
        vb::dispatch::asyncMain([self = std::weak_ptr<Impl>(d)] {
            if (auto impl = self.lock()) impl->startQuery();
        });
}

QxLaunchManager::~QxLaunchManager() = default;

void QxLaunchManager::startQueryLaunchItems(QxLaunchManagerDelegate* delegate) { d->startQueryLaunchItems(delegate); }

QList<QxLaunchItemRef> QxLaunchManager::baseLaunchItems(bool filter) const {
    // Only the list is copied. The items in it are shared, so a later switch also shows in lists
    // handed out earlier.
    return filter ? fliterAppleItems(d->baseLaunchItems) : d->baseLaunchItems;
}

QList<QxLaunchItemRef> QxLaunchManager::sysLaunchItems(bool filter) const {
    return filter ? fliterAppleItems(d->sysLaunchItems) : d->sysLaunchItems;
}

QList<QxLaunchItemRef> QxLaunchManager::kernelLaunchItems(bool filter) const {
    return filter ? fliterAppleItems(d->kernelLaunchItems) : d->kernelLaunchItems;
}

QList<QxLaunchItemRef> QxLaunchManager::fliterAppleItems(const QList<QxLaunchItemRef>& items) {
    QList<QxLaunchItemRef> kept;
    for (const QxLaunchItemRef& item : items)
        if (!item->bundleID().isEmpty() && !item->bundleID().startsWith(QLatin1String("com.apple"))) kept.append(item);
    return kept;
}

// Sorts newest first and puts a heading before each change of date. Three items, two of them
// sharing the newest date, give five entries: heading, item, item, heading, item.
QList<QxLaunchHistoryEntry> QxLaunchManager::historyLaunchItems() const {
    QList<QxLaunchItemRef> stored = d->launchItemStore.storeItems();
    // "%Y-%m-%d" dates order as text; a day's items keep their row order.
    std::stable_sort(stored.begin(), stored.end(), [](const QxLaunchItemRef& a, const QxLaunchItemRef& b) {
        return a->operaDate() > b->operaDate();
    });
    QList<QxLaunchHistoryEntry> history;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (i == 0 || stored.at(i)->operaDate() != stored.at(i - 1)->operaDate())
            history.append(QxLaunchHistoryEntry{stored.at(i)->operaDate(), nullptr});
        history.append(QxLaunchHistoryEntry{{}, stored.at(i)});
    }
    return history;
}

// The order is edit, change the store in memory, update the listings, then save. A failed edit
// therefore returns before the store or an item has changed.
bool QxLaunchManager::setQueryLaunchItemStat(const QxLaunchItemRef& item, bool isLaunch) {
    if (!item || item->launchPath().isEmpty()) return false;
    QxLaunchItemStore& store = d->launchItemStore;
    QxLaunchOper& oper = *d->launchOper;
    const bool login = item->launchType() == QxLaunchTypeLogin;
    // Login items skip this check, as they have no setting file to be matched.
    if (!login && !d->belongsToKnownItem(*item)) {
        vb::logAt(vb::LogLevel::Warning, kLog, "refused to switch %s: no listed or stored item",
                  qPrintable(item->description()));
        return false;
    }
    // The edit works on a copy that carries the wanted state, so the shared item still shows the
    // old one if the edit fails.
    QxLaunchItem target = *item;
    target.setIsLaunch(isLaunch);
    const std::optional<QVariantMap> existing = store.rowFor(*item);
    // Picks the operation by type. It captures target by reference, so changing target's state
    // below and calling it again reverses the edit. The login branch needs no value and ignores
    // param.
    auto apply = [&](const QVariant& param) {
        if (login) return oper.updateUserLoginItem(target);
        if (item->launchType() == QxLaunchTypeKernel) return oper.updateKernelLoginItem(target, param);
        return oper.updatePListLoginItem(target, param);
    };
    if (!isLaunch) {
        // The row keeps the value the switch-off removes; without one the item
        // could never be switched on again, so nothing is switched.
        const QVariantMap row = existing ? *existing : item->convertToDict();
        if (!apply(row.value(kQxLaunchParemKey))) return false;
        if (!existing) store.addRow(row);
    } else {
        // A login item can be switched on without a row, since its path is all that is needed.
        if (!existing && !login) {
            // Nothing to switch on with: the store is written pruned only (a
            // failure is logged there and tried again with the next write).
            static_cast<void>(store.saveResult());
            return false;
        }
        if (!apply(existing ? existing->value(kQxLaunchParemKey) : QVariant())) return false;
        if (existing) store.removeRow(*item);
    }
    // The same item may be listed by another object (a tab's and the
    // history's): every listing shows the new state.
    const QString key = QxLaunchItemStore::keyOf(*item);
    const auto show = [&](bool on) {
        // Set on its own because the caller's object may be in none of the three lists, as with
        // one taken from the history.
        item->setIsLaunch(on);
        for (const QList<QxLaunchItemRef>* list : {&d->baseLaunchItems, &d->sysLaunchItems, &d->kernelLaunchItems})
            for (const QxLaunchItemRef& listed : *list)
                if (listed->launchType() == item->launchType() && QxLaunchItemStore::keyOf(*listed) == key)
                    listed->setIsLaunch(on);
    };
    show(isLaunch);
    // saveResult() stands first so that the store is written in both directions. The undo below
    // applies only to a switch-off that added its row just now.
    if (!store.saveResult() && !isLaunch && !existing) {
        // Without its stored row (the file keeps the rows it had) a
        // switched-off item could never be switched on again after a restart:
        // it is switched back on, and the switch fails.
        target.setIsLaunch(true);
        // The row added above still holds the removed value, which is what the undo writes back.
        const std::optional<QVariantMap> row = store.rowFor(*item);
        if (apply(row ? row->value(kQxLaunchParemKey) : QVariant())) {
            show(true);
            store.removeRow(*item);
        } else {
            vb::logAt(vb::LogLevel::Error, kLog, "%s stays switched off; its row is kept until the program ends",
                      qPrintable(item->description()));
        }
        return false;
    }
    // A switched-on item whose row could not be dropped from the file is
    // listed as switched off again after a restart; the failure is logged.
    return true;
}

void QxLaunchManager::fillRelativeApplications() { d->fillRelativeApplications(); }

// Reads the bundle of each distinct application path on the calling thread, so its cost grows with
// the number of applications found.
QStringList QxLaunchManager::searchItems(const QxLaunchItem& item) const {
    QHash<QString, QString> identifiers;
    for (const QString& path : d->totalApplications)
        if (!identifiers.contains(path)) identifiers.insert(path, vb::Bundle::fromMacPath(path).bundleIdentifier());
    return relatedApplications(item.bundleID(), item.launchPath(), d->totalApplications, identifiers);
}

// "org.example.editor" is related to "org.example.viewer", as both shorten to "org.example", and
// to "org.example.editor.helper", which shortens to the application's own identifier.
bool QxLaunchManager::isRelated(const QString& app, const QString& item) {
    // An application named "org.example" has one dot and is refused; shortened to "org" it would
    // match every item that begins with "org".
    if (app.isEmpty() || item.isEmpty() || app.count(QLatin1Char('.')) < 2) return false;
    const QString appBase = lessLastComponent(app);
    const QString itemBase = lessLastComponent(item);
    return app == item || appBase == itemBase || app.startsWith(itemBase) || item.startsWith(appBase);
}

// Uses nothing but its arguments, so the background search can call it with its own copies.
QStringList QxLaunchManager::relatedApplications(const QString& bundleID, const QString& launchPath,
                                                 const QStringList& applications,
                                                 const QHash<QString, QString>& identifiers) {
    QStringList related;
    if (bundleID.isEmpty()) return related;
    for (const QString& path : applications) {
        if (path == launchPath || related.contains(path)) continue;
        // A path without an identifier in the hash yields an empty string, which isRelated()
        // refuses.
        if (isRelated(identifiers.value(path), bundleID)) related.append(path);
    }
    return related;
}

bool QxLaunchManager::isSearchCompleted() const { return d->isSearchCompleted; }
bool QxLaunchManager::isQueryCompleted() const { return d->isQueryCompleted; }
QStringList QxLaunchManager::totalApplications() const { return d->totalApplications; }
// The reference is to the live member: its contents change when a later search delivers, so take a
// copy to keep them.
const QHash<QString, QImage>& QxLaunchManager::relatedApplicationIcons() const { return d->relatedIcons; }
QxLaunchItemStore& QxLaunchManager::launchItemStore() { return d->launchItemStore; }
