/*
 * Collects what the scans of five kinds of junk find and keeps it as lists of result items, with a
 * size and a progress rate per kind. startScan empties the chosen kinds and starts the library
 * with this object as receiver. The add...Record methods measure on the scan thread, then hand
 * over to the main thread, which files the items, renews the totals and tells the delegate;
 * scanEnd is queued behind them. The remove methods take ticked items out of the results and give
 * the caller their paths and total size; they delete nothing on disk themselves.
 */
#include "QxCleaner/QxCleanerManager.h"

#include <QSet>

#include <utility>

#include "QxCleaner/QxCleanPaths.h"
#include "QxCleaner/QxCodeSignature.h"
#include "QxCleaner/QxExcludeManager.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"

namespace {

const QString kCleanerTable = QStringLiteral("Localizable_Cleaner");

// The table row of a group of the given scan kind; nullptr for any other number.
const QxCacheGroupInfo* groupOfKind(int group, int kind) {
    const QxCacheGroupInfo* info = QxCacheFiles::groupInfo(group);
    return info && info->kind == kind ? info : nullptr;
}

QString cleanerText(const char* key) {
    return vb::mainResourceBundle().localizedString(QString::fromLatin1(key), QString(), kCleanerTable);
}

QImage mainImage(const char* name) {
    // A name without a resource gives a null image, and no load is tried on an empty path.
    const QString path = vb::imageResourcePath(vb::mainBundleIdentifier(), QString::fromLatin1(name));
    return path.isEmpty() ? QImage() : QImage(path);
}

// True when any base folder of the answer lists at least one entry.
template <class Map>
bool hasEntries(const Map& map) {
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!it.value().isEmpty()) return true;
    return false;
}

// The last item of `items` named `name`, or null.
template <class Ptr>
Ptr lastNamed(const QList<Ptr>& items, const QString& name) {
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        if (items.at(i)->itemName() == name) return items.at(i);
    return nullptr;
}

// The application bundle around an lproj folder ("" when there is none).
QString enclosingApplication(const QString& path) {
    QString app = path;
    // Climbs until a component ends in ".app", so the innermost bundle wins:
    // "/Applications/X.app/Contents/Resources/fr.lproj" reaches "/Applications/X.app" in three
    // steps. The climb fails when the parent is empty (a relative path) or equals the path itself
    // (the root), which also keeps the loop from running forever.
    while (qxPathExtension(app) != QLatin1String("app")) {
        const QString parent = qxDeletingLastPathComponent(app);
        if (parent.isEmpty() || parent == app) return {};
        app = parent;
    }
    return app;
}

// The paths of one answer, made into result items and measured on the scan
// thread, by base folder in the answer's order. Left out: candidates of size 0,
// a path met before in the same answer, and what the exclude list covered at
// its last change (an excluded folder is never walked).
using MeasuredAnswer = QList<QList<QxCleanDataItemPtr>>;

QList<QxCleanDataItemPtr> measure(const QxExcludeManager::Snapshot& exclude, const QStringList& candidates,
                                  QSet<QString>& seen) {
    QList<QxCleanDataItemPtr> items;
    for (const QString& path : candidates) {
        if (seen.contains(path)) continue;
        // Marked before the exclude and size tests, so a repeated path that was excluded or empty
        // is not tested again.
        seen.insert(path);
        if (!exclude.checkCanRemove(path)) continue;
        const std::uint64_t size = qxSizeAtPath(path);
        if (size == 0) continue;
        QxCleanDataItemPtr item = QxCleanDataItem::initWithPath(path);
        item->setFileSize(size);
        items.append(item);
    }
    return items;
}

MeasuredAnswer measureAnswer(const QxExcludeManager& exclude, const QxPathDict& answer) {
    // One snapshot serves the whole answer, so its folders are judged by the same exclude list
    // even if the list changes while they are being measured.
    const std::shared_ptr<const QxExcludeManager::Snapshot> lists = exclude.snapshot();
    MeasuredAnswer measured;
    // Shared by the base folders: a path listed under two of them stays with the first. A folder
    // that yields nothing still adds an empty list to the answer.
    QSet<QString> seen;
    for (auto it = answer.cbegin(); it != answer.cend(); ++it)
        measured.append(measure(*lists, QxExcludeManager::candidatePaths(it.value(), it.key()), seen));
    return measured;
}

// Main thread: the measured items the exclude list lets through and that
// `group` (null: none yet) does not hold already. Groups that share a name
// share their findings (a rotated log is found by two log groups), and a
// path is offered once.
QList<QxCleanDataItemPtr> passing(const QxExcludeManager& exclude, const QList<QxCleanDataItemPtr>& items,
                                  const QxLogCachesItemPtr& group) {
    // By exact paths: names that are not valid UTF-8 and differ only in such
    // bytes are different files.
    QSet<QString> held;
    if (group)
        for (const QxCleanDataItemPtr& child : group->realSubItems()) held.insert(child->exactPath());
    QList<QxCleanDataItemPtr> out;
    for (const QxCleanDataItemPtr& item : items) {
        const QString path = item->exactPath();
        // The exclude list is asked a second time, now in its present state, because it may have
        // changed since the scan thread took its snapshot. Repeats inside `items` are not looked
        // for here; measure() has already dropped them.
        if (exclude.checkCanRemove(path) && (held.isEmpty() || !held.contains(path))) out.append(item);
    }
    return out;
}

void addMeasured(const QxLogCachesItemPtr& group, const QList<QxCleanDataItemPtr>& items) {
    for (const QxCleanDataItemPtr& item : items) group->addMeasuredItem(item);
}

// With checkedOnly, an item counts when its own state is exactly 1. A group at 0 or -1 then adds
// nothing, even if some of its children are ticked.
template <class Ptr>
std::uint64_t sumOfSizes(const QList<Ptr>& items, bool checkedOnly) {
    std::uint64_t total = 0;
    for (const Ptr& item : items)
        if (!checkedOnly || item->checkStat() == 1) total += item->fileSize();
    return total;
}

}  // namespace

QList<QxCleanBaseItemPtr> QxCleanerResultDictionary::value(const QString& key) const {
    // The typed lists hold different pointer types, so the elements are converted to base pointers
    // one by one. The caller gets a new list but shares the items; an unknown key gives an empty
    // list.
    QList<QxCleanBaseItemPtr> out;
    auto add = [&out](const auto& list) {
        for (const auto& item : list) out << item;
    };
    if (key == QLatin1String(kCleaner_LogsCache))
        add(logsCache);
    else if (key == QLatin1String(kCleaner_Language))
        add(language);
    else if (key == QLatin1String(kCleaner_Language_App))
        add(languageApp);
    else if (key == QLatin1String(kCleaner_Binaries))
        add(binaries);
    else if (key == QLatin1String(Cleaner_Browsers))
        add(browsers);
    else if (key == QLatin1String(kCleaner_Preferences))
        add(preferences);
    return out;
}

// --- life -------------------------------------------------------------------------

QxCleanerManager* QxCleanerManager::shareManager() {
    // Made once and never destroyed: scan threads may still report at exit.
    static QxCleanerManager* manager = new QxCleanerManager(*QxExcludeManager::sharedManager());
    return manager;
}

QxCleanerManager::QxCleanerManager(QxExcludeManager& excludeManager)
    : excludeManager_(excludeManager), libCleaner_(std::make_unique<QxCleanerLib>()) {
    // Names and images are filled in before a scan can report, because the report methods read
    // them on scan threads as well as on the main thread.
    initDisplayString();
    loadImages();
}

QxCleanerManager::~QxCleanerManager() {
    // Every kind still running is stopped at its next step; the wait keeps the
    // main queue turning so that threads waiting in a hand-off go on.
    delegate_ = nullptr;
    stopping_.store(true);
    // Queued reports capture `this`, so the end reports of the running kinds are waited for first,
    // and the library's own work after that. With the flag already set, progressRate answers
    // "stop" without a trip to the main thread.
    waitUntilScanEnd(QxCleanerScanAll, std::chrono::hours(1));
    libCleaner_->waitUntilFinished(QxCleanerScanAll, std::chrono::hours(1));
}

void QxCleanerManager::loadImages() {
    for (int group = 0; group < QxCacheFiles::kGroupCount; ++group) {
        const QxCacheGroupInfo* info = QxCacheFiles::groupInfo(group);
        if (!info) continue;
        const QString name = QString::fromLatin1(info->image);
        // Groups can share a picture, which is then loaded once. A failed load is stored as a null
        // image and is not tried again.
        if (!images_.contains(name)) images_.insert(name, mainImage(info->image));
    }
}

QImage QxCleanerManager::groupImage(const QString& name) const { return images_.value(name); }

// --- scans ------------------------------------------------------------------------

bool QxCleanerManager::startScan(int scanFlag) {
    // A kind still scanning keeps its thread and its results.
    const int kinds = scanFlag & QxCleanerScanAll & ~scanningKinds_ & ~libCleaner_->runningKinds();
    // The old results go before the library starts, since the new scan's reports look for groups
    // by name and would otherwise add to those of the last scan.
    if (kinds & QxCleanerScanLogsCaches) resetLogsCacheScan();
    if (kinds & QxCleanerScanLanguages) resetLanguageScan();
    if (kinds & QxCleanerScanBinaries) resetBinariesScan();
    if (kinds & QxCleanerScanBrowsers) resetBrowsersScan();
    if (kinds & QxCleanerScanPreferences) resetPreferencesScan();
    // Marked before the library is called, so that the kinds already count as scanning when its
    // reports come in.
    scanningKinds_ |= kinds;
    const int started = libCleaner_->startScan(this, kinds);
    // Takes the mark back from kinds the library did not start; waitUntilScanEnd would otherwise
    // sit out its timeout for them. With kinds 0b11 and started 0b01, just 0b10 is cleared.
    scanningKinds_ &= ~(kinds & ~started);
    return true;
}

bool QxCleanerManager::waitUntilScanEnd(int scanFlag, std::chrono::milliseconds timeout) {
    // With several kinds in scanFlag the wait ends when none of them is marked any more. The marks
    // are cleared by blocks that scanEnd queues to the main thread.
    return vb::dispatch::waitUntil([this, scanFlag] { return !(scanningKinds_ & scanFlag); }, timeout);
}

namespace {

// A kind's replaced results are let go of on a global queue: the thousands of
// items of a full scan, freed by the caller, would hold the main thread at the
// start of the next scan.
template <class Item>
void releaseElsewhere(QList<std::shared_ptr<Item>>& list) {
    if (list.isEmpty()) return;
    // std::exchange empties the member list at once, so new results can be filed while the old
    // items are still being freed. An item that someone else holds lives on.
    vb::dispatch::asyncGlobal([gone = std::exchange(list, {})]() mutable { gone.clear(); });
}

}  // namespace

void QxCleanerManager::resetLogsCacheScan() {
    releaseElsewhere(results_.logsCache);
    logCacheSize_ = 0;
    // progressRate adds to this value, so without the reset a new scan would go on from where the
    // last one ended.
    logsCacheRate_ = 0;
}

void QxCleanerManager::resetLanguageScan() {
    // Both lists show the same folders, once by language and once by application, so they are
    // emptied together.
    releaseElsewhere(results_.language);
    releaseElsewhere(results_.languageApp);
    languageSize_ = 0;
    languageRate_ = 0;
}

void QxCleanerManager::resetBinariesScan() {
    releaseElsewhere(results_.binaries);
    binarySize_ = 0;
    binariesRate_ = 0;
}

void QxCleanerManager::resetBrowsersScan() {
    releaseElsewhere(results_.browsers);
    browserSize_ = 0;
    browserRate_ = 0;
}

void QxCleanerManager::resetPreferencesScan() {
    releaseElsewhere(results_.preferences);
    preferencesSize_ = 0;
    preferencesRate_ = 0;
}

// Adds up stored totals, which do not count alike: logs and preferences count the groups whose
// state is 1, languages and browsers count the items whatever their state, and binaries count the
// applications that are not signed.
std::uint64_t QxCleanerManager::scanResultSizeWithType(int scanFlag) const {
    std::uint64_t total = 0;
    if (scanFlag & QxCleanerScanLogsCaches) total += logCacheSize_;
    if (scanFlag & QxCleanerScanLanguages) total += languageSize_;
    if (scanFlag & QxCleanerScanBinaries) total += binarySize_;
    if (scanFlag & QxCleanerScanBrowsers) total += browserSize_;
    if (scanFlag & QxCleanerScanPreferences) total += preferencesSize_;
    return total;
}

// The plain mean over the kinds asked for: two kinds at 1.0 and 0.5 give 0.75. A flag that names
// no kind gives 0 instead of dividing by zero.
float QxCleanerManager::rateWithFlagType(int scanFlag) const {
    float sum = 0;
    int count = 0;
    const std::pair<int, float> rates[] = {
        {QxCleanerScanLogsCaches, logsCacheRate_},    {QxCleanerScanLanguages, languageRate_},
        {QxCleanerScanBinaries, binariesRate_},       {QxCleanerScanBrowsers, browserRate_},
        {QxCleanerScanPreferences, preferencesRate_},
    };
    for (const auto& [kind, rate] : rates) {
        if (!(scanFlag & kind)) continue;
        sum += rate;
        ++count;
    }
    return count == 0 ? 0.f : sum / float(count);
}

void QxCleanerManager::updateLogCacheSize() { logCacheSize_ = sumOfSizes(results_.logsCache, true); }
void QxCleanerManager::updatePreferencesSize() { preferencesSize_ = sumOfSizes(results_.preferences, true); }

// --- scan reports -----------------------------------------------------------------

void QxCleanerManager::addLogCacheRecord(int group, const std::optional<QxPathDict>& pathDict) {
    // A report without entries ends here, before anything is measured or queued, so the delegate
    // is not told of it.
    if (!pathDict || !hasEntries(*pathDict)) return;
    const QString name = logsCacheKey(group);
    const QxCacheGroupInfo* info = QxCacheFiles::groupInfo(group);
    const QImage image = info ? groupImage(QString::fromLatin1(info->image)) : QImage();
    // Groups the table offers unchecked (the system's own logs and caches).
    const bool unchecked = info && info->kind == QxCleanerScanLogsCaches && info->checked == 0;
    // Measured here, on the scan thread; the main thread only files the items.
    vb::dispatch::asyncMain([this, unchecked, name, image, measured = measureAnswer(excludeManager_, *pathDict)] {
        // Looked up in the main-thread block and not before it, because an earlier report still in
        // the queue may be the one that makes this group.
        QxLogCachesItemPtr item = lastNamed(results_.logsCache, name);
        for (const QList<QxCleanDataItemPtr>& folder : measured) {
            const QList<QxCleanDataItemPtr> paths = passing(excludeManager_, folder, item);
            // A group is made when the first folder has something to put in it, so a report whose
            // paths are all held back leaves no empty group behind.
            if (paths.isEmpty()) continue;
            if (!item) {
                item = std::make_shared<QxLogCachesItem>();
                item->setItemName(name);
                item->setItemImage(image);
                results_.logsCache.append(item);
            }
            addMeasured(item, paths);
        }
        // Comes after the children are added, so that they are unticked along with the group, and
        // before the total is renewed, because that counts just the groups at state 1.
        if (item && unchecked) item->setCheckStat(0);
        updateLogCacheSize();
        if (delegate_) delegate_->refreshDataView(QxCleanerScanLogsCaches);
    });
}

void QxCleanerManager::addBrowserCacheRecord(int group, const std::optional<QxPathDict>& pathDict) {
    if (!pathDict || !hasEntries(*pathDict)) return;
    bool chrome = false, safari = false, opera = false, fireFox = false;
    const QString name = browsersKey(group, &chrome, &safari, &opera, &fireFox);
    const QString browserName = opera     ? QStringLiteral("Opera")
                                : chrome  ? QStringLiteral("Chrome")
                                : fireFox ? QStringLiteral("FireFox")
                                          : QStringLiteral("Safari");
    // A number outside the browser groups is filed under Safari (see browsersKey).
    const QxCacheGroupInfo* info = groupOfKind(group, QxCleanerScanBrowsers);
    const QImage image = groupImage(QString::fromLatin1(info ? info->image : "safari"));
    vb::dispatch::asyncMain([this, name, browserName, image, measured = measureAnswer(excludeManager_, *pathDict)] {
        QxWebCachesItemPtr browser = lastNamed(results_.browsers, browserName);
        QxLogCachesItemPtr item;
        if (browser) {
            // Goes through the full list, so a group that the current search hides is found and
            // not made a second time.
            for (const QxLogCachesItemPtr& existing : browser->realSubItems())
                if (existing->itemName() == name) {
                    item = existing;
                    break;
                }
        }
        bool made = false;
        for (const QList<QxCleanDataItemPtr>& folder : measured) {
            const QList<QxCleanDataItemPtr> paths = passing(excludeManager_, folder, item);
            // Unlike in addLogCacheRecord, the group is made even if this folder has nothing to
            // add; the count test after the loop decides whether it is kept.
            if (!item) {
                item = std::make_shared<QxLogCachesItem>();
                item->setItemName(name);
                item->setItemImage(image);
                made = true;
            }
            addMeasured(item, paths);
        }
        // A new group without children is dropped here, and so is the need for a browser entry. An
        // existing browser gets the group just when it was made in this report.
        if (item && item->realItemCount() > 0) {
            if (!browser) {
                browser = std::make_shared<QxWebCachesItem>();
                browser->setItemName(browserName);
                results_.browsers.append(browser);
            }
            if (made) browser->addItem(item);
        }
        browserSize_ = sumOfSizes(results_.browsers, false);
        if (delegate_) delegate_->refreshDataView(QxCleanerScanBrowsers);
    });
}

void QxCleanerManager::addLanguageRecord(const QMap<QString, QString>& languages) {
    if (languages.isEmpty()) return;
    // The folders are measured here, on the scan thread, and both views take
    // them at these sizes; the application's own item is made here too.
    QHash<QString, std::uint64_t> sizes;
    // Iterating the map gives its values, the folder paths; the keys are the language keys used
    // further down.
    for (const QString& lproj : languages) sizes.insert(lproj, qxSizeAtPath(lproj));
    QxLanguageItemPtr byApp;
    // The application is found from the first folder alone, and the report's other folders are
    // filed under it too. Without an enclosing ".app", byApp stays null and just the view by
    // language is fed.
    if (const QString app = enclosingApplication(languages.first()); !app.isEmpty()) {
        QxSizeMemo memo(sizes);
        byApp = QxLanguageItem::initWithPath(app);
        byApp->addItemFromArray(languages.values());
    }
    // The scan thread waits until this block has run, which is what allows its locals to be
    // captured by reference.
    vb::dispatch::syncMain([this, &languages, &sizes, &byApp] {
        // A memo works for the thread that opened it, so the main thread needs its own, filled
        // with the same sizes; otherwise the folders would be walked again here.
        QxSizeMemo memo(sizes);
        for (auto it = languages.cbegin(); it != languages.cend(); ++it) {
            QxLanguageItemPtr item;
            for (const QxLanguageItemPtr& existing : std::as_const(results_.language))
                if (existing->languageKey() == it.key()) {
                    item = existing;
                    break;
                }
            // One item per language key: when two applications both have "fr", the second folder
            // joins the item that the first one made.
            if (item) {
                item->addItem(it.value());
                continue;
            }
            // A folder that measures nothing leaves no trace.
            item = QxLanguageItem::initWithLanguageKey(it.key());
            item->addItem(it.value());
            if (item->realItemCount() > 0) results_.language.append(item);
        }
        if (byApp && byApp->realItemCount() > 0) results_.languageApp.append(byApp);
        // The view by application holds the same folders, so adding it to the sum would count them
        // twice.
        languageSize_ = sumOfSizes(results_.language, false);
        if (delegate_) delegate_->refreshDataView(QxCleanerScanLanguages);
    });
}

void QxCleanerManager::setCodeSignInfo(const QxBinaryItemPtr& item) const {
    // An unsigned application is left as it is. A signed one is unticked, flagged, and gets the
    // note after its name.
    if (!item || !qxBundleIsSigned(item->appPath())) return;
    item->setCheckStat(0);
    item->setIsSign(true);
    // arg() with two arguments fills both places in one pass, so a "%2" inside an application's
    // name is not replaced.
    item->setItemName(QStringLiteral("%1    %2").arg(item->itemName(), signedNote_));
}

void QxCleanerManager::addBinaryCutRecord(const QString& appPath, const QStringList& machFiles,
                                          const QList<std::uint64_t>& cutSizes) {
    // The two lists belong together by index, so lists of different length are refused.
    if (machFiles.isEmpty() || machFiles.size() != cutSizes.size()) return;
    QxBinaryItemPtr item = QxBinaryItem::initWithApp(appPath, machFiles, cutSizes);
    // The signature is looked up on the calling thread, before the item is filed, which keeps that
    // work off the main thread.
    setCodeSignInfo(item);
    vb::dispatch::asyncMain([this, item] {
        results_.binaries.append(item);
        // Counted anew over the whole list. Signed applications stay listed but add nothing to the
        // total.
        binarySize_ = 0;
        for (const QxBinaryItemPtr& binary : std::as_const(results_.binaries))
            if (!binary->isSign()) binarySize_ += binary->fileSize();
        if (delegate_) delegate_->refreshDataView(QxCleanerScanBinaries);
    });
}

void QxCleanerManager::addPreferencesRecord(int group, const QMap<QString, QStringList>* pathDict,
                                            const QString& path) {
    // Empty folder lists end the report just when no path came with them.
    if (pathDict && path.isEmpty() && !hasEntries(*pathDict)) return;
    // Measured here, on the scan thread; the main thread files what the exclude
    // list lets through. The folders of two absent applications of the same
    // name are one folder, offered once.
    const bool folders = group == 51;
    QSet<QString> seen;
    const std::shared_ptr<const QxExcludeManager::Snapshot> lists = excludeManager_.snapshot();
    // Group 51 takes its candidates from the first list in pathDict; the other groups take the
    // single `path`. A missing or empty pathDict leaves group 51 with nothing measured.
    const QList<QxCleanDataItemPtr> measured =
        folders ? (pathDict && !pathDict->isEmpty()
                       ? measure(*lists, QxExcludeManager::candidatePaths(pathDict->first(), QString()), seen)
                       : QList<QxCleanDataItemPtr>())
                : measure(*lists, QxExcludeManager::candidatePaths({path}, QString()), seen);
    const bool folderList = folders && pathDict && !pathDict->isEmpty();
    // `measured` can be captured by reference because syncMain returns after the block has run.
    vb::dispatch::syncMain([this, group, folders, folderList, &measured] {
        const QString name = leftAppKey(group);
        const QxCacheGroupInfo* info = groupOfKind(group, QxCleanerScanPreferences);
        const bool unchecked = info && info->checked == 0;
        QxLogCachesItemPtr item = lastNamed(results_.preferences, name);
        const QList<QxCleanDataItemPtr> passed = passing(excludeManager_, measured, item);
        if (folders) {
            if (folderList) {
                if (!item) {
                    item = std::make_shared<QxLogCachesItem>();
                    // Set before the children are added: addMeasuredItem passes the group's
                    // current state on, so they come in unticked as well.
                    if (unchecked) item->setCheckStat(0);
                    item->setItemName(name);
                    item->setItemImage(groupImage(QString::fromLatin1(info->image)));
                }
                addMeasured(item, passed);
                // The group is listed once it has a size. The contains test compares pointers and
                // keeps a group that was found above from being listed twice.
                if (item->fileSize() != 0 && !results_.preferences.contains(item)) results_.preferences.append(item);
            }
        } else if (!passed.isEmpty()) {
            // Here a group is made just when a path has passed, so it can be listed at once,
            // before its children are added.
            if (!item) {
                item = std::make_shared<QxLogCachesItem>();
                item->setItemName(name);
                // A number outside the leftover groups is shown as a broken file.
                item->setItemImage(groupImage(QString::fromLatin1(info ? info->image : "broken")));
                if (unchecked) item->setCheckStat(0);
                results_.preferences.append(item);
            }
            addMeasured(item, passed);
        }
        updatePreferencesSize();
        if (delegate_) delegate_->refreshDataView(QxCleanerScanPreferences);
    });
}

bool QxCleanerManager::progressRate(int kind, float rateValue) {
    // True tells the scan to stop. While the manager is being destroyed the answer comes at once;
    // otherwise the delegate decides, and without a delegate the scan goes on.
    if (stopping_.load()) return true;
    return vb::dispatch::syncMain([this, kind, rateValue]() -> bool {
        // rateValue is a step and not a new total: two reports of 0.25 bring the rate to 0.5. The
        // main thread does the adding, so reports from several scan threads do not collide.
        if (kind & QxCleanerScanLogsCaches) logsCacheRate_ += rateValue;
        if (kind & QxCleanerScanLanguages) languageRate_ += rateValue;
        if (kind & QxCleanerScanBinaries) binariesRate_ += rateValue;
        if (kind & QxCleanerScanBrowsers) browserRate_ += rateValue;
        if (kind & QxCleanerScanPreferences) preferencesRate_ += rateValue;
        return delegate_ ? delegate_->progressRate(kind, rateValue) : false;
    });
}

void QxCleanerManager::scanEnd(int kind) {
    // Queued behind the kind's last results.
    vb::dispatch::asyncMain([this, kind] {
        // Cleared before the delegate is told, so that during its scanEnd call this kind no longer
        // counts as scanning here.
        scanningKinds_ &= ~kind;
        if (delegate_) delegate_->scanEnd(kind);
    });
}

// --- display names ----------------------------------------------------------------

void QxCleanerManager::initDisplayString() {
    // QxCacheFiles::groupName gives a pointer to a member of names_, so a group's text is stored
    // in, and later read from, the field chosen by its number.
    for (int group = 0; group < QxCacheFiles::kGroupCount; ++group)
        if (const QxCacheGroupInfo* info = QxCacheFiles::groupInfo(group))
            names_.*QxCacheFiles::groupName(group) = cleanerText(info->key);
    signedNote_ = cleanerText("Cleaner-50-17");
}

QString QxCleanerManager::groupName(int group, int kind) const {
    // The kind is tested first, so a number of another kind gives a null string and not that
    // group's name.
    return groupOfKind(group, kind) ? names_.*QxCacheFiles::groupName(group) : QString();
}

QString QxCleanerManager::logsCacheKey(int group) const { return groupName(group, QxCleanerScanLogsCaches); }

QString QxCleanerManager::browsersKey(int group, bool* chrome, bool* safari, bool* opera, bool* fireFox) const {
    // The group's image names its browser.
    const QxCacheGroupInfo* info = groupOfKind(group, QxCleanerScanBrowsers);
    const QLatin1String browser(info ? info->image : "");
    // Each of the four pointers may be null. A flag that is passed is set to true or false, so the
    // caller's earlier value does not matter.
    if (chrome) *chrome = browser == QLatin1String("chrome");
    if (safari) *safari = browser == QLatin1String("safari");
    if (fireFox) *fireFox = browser == QLatin1String("firfox");
    if (opera) *opera = browser == QLatin1String("opera");
    return groupName(group, QxCleanerScanBrowsers);
}

QString QxCleanerManager::leftAppKey(int group) const { return groupName(group, QxCleanerScanPreferences); }

// --- removal lists ----------------------------------------------------------------

std::uint64_t QxCleanerManager::removeSubItems(QStringList& paths, QList<QxLogCachesItemPtr>& groups) {
    std::uint64_t total = 0;
    // The index moves on just past groups that stay, because removeAt brings the next group to the
    // same place.
    for (qsizetype i = 0; i < groups.size();) {
        const QxLogCachesItemPtr group = groups.at(i);
        // Lifts the search before the list changes. Children hidden by it are removed too if they
        // are ticked, since the loop below reads the full list.
        group->setSearchStr(QString());
        bool removed = false;
        // Only the children's ticks count, not the group's own state.
        for (const QxCleanDataItemPtr& child : group->realSubItems()) {
            if (child->checkStat() != 1) continue;
            paths << child->exactPath();
            total += child->fileSize();
            group->removeSubItem(child);
            removed = true;
        }
        if (removed) {
            if (group->realItemCount() == 0) {
                groups.removeAt(i);
                continue;
            }
            // The ticked children are gone, so what is left was not chosen; the group's own state
            // is brought into line with that.
            group->setCheckStat(0);
        }
        ++i;
    }
    return total;
}

std::uint64_t QxCleanerManager::removeLogsCache(QStringList& paths) {
    return removeSubItems(paths, results_.logsCache);
}

std::uint64_t QxCleanerManager::removeAppLeftOver(QStringList& paths) {
    return removeSubItems(paths, results_.preferences);
}

std::uint64_t QxCleanerManager::removeWebCaches(QStringList& paths) {
    std::uint64_t total = 0;
    QList<QxWebCachesItemPtr>& browsers = results_.browsers;
    for (qsizetype i = 0; i < browsers.size();) {
        const QxWebCachesItemPtr browser = browsers.at(i);
        for (const QxLogCachesItemPtr& group : browser->realSubItems()) {
            // removeSubItems takes an emptied group out of the list it is given. This temporary
            // list takes that effect, and the loop below then removes the group from the browser
            // itself.
            QList<QxLogCachesItemPtr> one{group};
            total += removeSubItems(paths, one);
        }
        // realSubItems() returns a list of its own, so removing groups from the browser does not
        // disturb this loop.
        for (const QxLogCachesItemPtr& group : browser->realSubItems())
            if (group->realItemCount() == 0) browser->removeItem(group);
        browser->setCheckStat(0);
        if (browser->realItemCount() == 0) {
            browsers.removeAt(i);
            continue;
        }
        ++i;
    }
    return total;
}

std::uint64_t QxCleanerManager::removeBinariesFiles(QStringList& machFiles) {
    std::uint64_t total = 0;
    QList<QxBinaryItemPtr>& binaries = results_.binaries;
    for (qsizetype i = 0; i < binaries.size();) {
        const QxBinaryItemPtr item = binaries.at(i);
        // An application is taken as a whole, with the files getMachPaths() names. Signed ones
        // were unticked when they were added, so they stay unless they have been ticked since.
        if (item->checkStat() != 1) {
            ++i;
            continue;
        }
        machFiles << item->getMachPaths();
        total += item->fileSize();
        binaries.removeAt(i);
    }
    return total;
}

std::uint64_t QxCleanerManager::collectLanguage(QStringList& paths, QList<QxLanguageItemPtr>& grouping) {
    std::uint64_t total = 0;
    // Kept apart from `paths`, which may already hold entries of the caller. The removal waits
    // until the loop is done because it changes `grouping` itself, which is one of the two lists
    // in results_.
    QStringList collected;
    for (const QxLanguageItemPtr& item : std::as_const(grouping))
        for (const QxCleanDataItemPtr& child : item->realSubItems())
            if (child->checkStat() == 1) {
                collected << child->exactPath();
                total += child->fileSize();
            }
    for (const QxLanguageItemPtr& item : std::as_const(grouping)) item->setCheckStat(0);
    paths << collected;
    removeItemFromLanguage(collected);
    return total;
}

std::uint64_t QxCleanerManager::removeLanguage(QStringList& paths) { return collectLanguage(paths, results_.language); }

std::uint64_t QxCleanerManager::removeLanguageTypeApp(QStringList& paths) {
    return collectLanguage(paths, results_.languageApp);
}

// A folder sits in both groupings, so a path collected from one has to leave the other as well;
// otherwise it would be offered, and its size counted, a second time. Items left without children
// go too.
void QxCleanerManager::removeItemFromLanguage(const QStringList& paths) {
    // A set, because the children of both groupings are looked up in it one by one.
    const QSet<QString> gone(paths.cbegin(), paths.cend());
    for (QList<QxLanguageItemPtr>* grouping : {&results_.language, &results_.languageApp}) {
        for (qsizetype i = 0; i < grouping->size();) {
            const QxLanguageItemPtr item = grouping->at(i);
            for (const QxCleanDataItemPtr& child : item->realSubItems())
                if (gone.contains(child->exactPath())) item->removeSubItem(child);
            if (item->realItemCount() == 0) {
                grouping->removeAt(i);
                continue;
            }
            ++i;
        }
    }
}
