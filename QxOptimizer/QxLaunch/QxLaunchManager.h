#pragma once
// The process-wide object through which the startup-items page lists startup
// items, switches them, shows the history of switched-off items and the
// applications that seem to belong to each item.
//
//   QxLaunchManager* manager = QxLaunchManager::shareManager();   // main thread
//   manager->startQueryLaunchItems(page);     // page->launchItemsQueryEnd() later
//   for (const auto& item : manager->sysLaunchItems(true)) ...
//   if (!manager->setQueryLaunchItemStat(item, false)) ...        // did not take
//
// Creation starts a search for the applications in "/Applications" (a
// metadata query) and returns at once. After each startup-item query, and
// once both it and that search have ended, the related-application search
// runs in the background and hands every item's relativeItems() to the main
// queue in one step, before searchRelativeItemsEnd(). A query or search
// overtaken by a newer one delivers nothing.
//
// Everything but the background work runs on the main thread; the delegate is
// called on the main queue.

#include "QxOptimizer/QxLaunch/QxLaunchItem.h"
#include "QxOptimizer/QxLaunch/QxLaunchItemStore.h"
#include "QxOptimizer/QxLaunch/QxLaunchOper.h"
#include "qxoptimizer_export.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QXOPTIMIZER_EXPORT QxLaunchManagerDelegate {
public:
    virtual ~QxLaunchManagerDelegate() = default;
    // The three lists are filled.
    virtual void launchItemsQueryEnd() {}
    // Every listed item has its related applications.
    virtual void searchRelativeItemsEnd() {}
};

// One entry of the history: a date heading or an item.
struct QXOPTIMIZER_EXPORT QxLaunchHistoryEntry {
    QString date;          // the heading, when `item` is null
    QxLaunchItemRef item;  // a switched-off item
    bool isDate() const { return !item; }
};

class QXOPTIMIZER_EXPORT QxLaunchManager {
public:
    // The process's manager, created on the first call (thread-safe).
    static QxLaunchManager* shareManager();

    // A manager of its own over the current system root (the process's one is
    // shareManager()); its store loads "launch.plist" now.
    QxLaunchManager();
    ~QxLaunchManager();
    QxLaunchManager(const QxLaunchManager&) = delete;
    QxLaunchManager& operator=(const QxLaunchManager&) = delete;

    // Empties the lists and fills them in the background; the delegate (kept
    // until the next query; a closed page is not called) hears
    // launchItemsQueryEnd() on the main queue.
    void startQueryLaunchItems(QxLaunchManagerDelegate* delegate);

    // The lists: login items (mask 1), agents and daemons (mask 22), kernel
    // extensions (mask 8); with `filter`, without the items whose identifier
    // is missing or begins with "com.apple".
    QList<QxLaunchItemRef> baseLaunchItems(bool filter) const;
    QList<QxLaunchItemRef> sysLaunchItems(bool filter) const;
    QList<QxLaunchItemRef> kernelLaunchItems(bool filter) const;
    static QList<QxLaunchItemRef> fliterAppleItems(const QList<QxLaunchItemRef>& items);

    // The stored items, newest date first, each day's items after a heading
    // with its date.
    QList<QxLaunchHistoryEntry> historyLaunchItems() const;

    // Switches the item on (true) or off and answers whether that took. An
    // agent, daemon or extension is edited only in a file the last
    // enumeration listed or a stored row names, and only where such files
    // lie (QxLaunchOper::editableSettingFile). A switch-off needs a value to
    // keep, and its row is stored once the file no longer holds the key; a
    // switch-on takes the row out once the value is back; rows are found by
    // QxLaunchItemStore::keyOf(). A switch that took shows in every listed
    // item of the same key (so the history's and a tab's agree). Otherwise
    // the item and the store stay as they were.
    bool setQueryLaunchItemStat(const QxLaunchItemRef& item, bool isLaunch);

    // Starts the related-application search over the three lists.
    void fillRelativeApplications();
    // The applications related to one item (reads their identifiers now);
    // empty when there are none.
    QStringList searchItems(const QxLaunchItem& item) const;
    // The rule: an application identifier `app` (three components or more)
    // against an item identifier `item`: equal; equal but for the last
    // "."-component; or either begins with the other less its last component.
    static bool isRelated(const QString& app, const QString& item);
    // The related applications of an identifier among `applications`, whose
    // identifiers are given; each application once, none equal to `launchPath`.
    static QStringList relatedApplications(const QString& bundleID, const QString& launchPath,
                                           const QStringList& applications, const QHash<QString, QString>& identifiers);

    // The icons of the related applications at kRelatedIconSize, by path,
    // drawn by the last related-application search for the paths it found.
    static constexpr int kRelatedIconSize = 24;
    const QHash<QString, QImage>& relatedApplicationIcons() const;

    bool isSearchCompleted() const;
    bool isQueryCompleted() const;
    QStringList totalApplications() const;
    QxLaunchItemStore& launchItemStore();

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
