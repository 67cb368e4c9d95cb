/*
 * Checks the installed applications for updates and keeps the list of offers with its stored
 * state. A timer tick or the end of an application scan reaches timerMethod(), whose query answers
 * into queryEnded(); a good answer goes on to refreshUpdateArray(), which merges it, stores the
 * state and posts. softList_ holds the offers, while storeInstallInfo_ holds the ignore marks and
 * stopped downloads by bundle identifier, so the ignore mark outlives a replaced record. The
 * notification handlers at the end save progress and take out installed or removed software.
 */
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"

#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxDownFileManger.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/files/rootpath.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/typed_read.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

// True when `offered` is a newer version than `listed` (the record's own rule).
bool isNewer(const QString& offered, const QString& listed) {
    // A throwaway record lends its isLatestVersion() rule, so offers and listed records are judged
    // alike: "1.2.0" is not newer than "1.2", but "1.10" is newer than "1.9".
    QxSoft probe;
    probe.setVersion(listed);
    probe.setLatestVersion(offered);
    return !probe.isLatestVersion();
}

// No download or install waiting, running, or finished and not installed yet.
bool isIdle(const QxInstallSoft& soft) {
    using Down = QxInstallSoft::DownState;
    using Install = QxInstallSoft::InstallState;
    const Down down = soft.downState();
    const Install install = soft.installState();
    if (down == Down::Waiting || down == Down::Downloading) return false;
    if (install == Install::Waiting || install == Install::Installing) return false;
    // A finished download still waiting for its installation counts as busy, so the merge does not
    // swap out a record whose installer file is already there.
    return !(down == Down::Finish && install != Install::Finish);
}

}  // namespace

QxUpdateManager& QxUpdateManager::sharedManager() {
    static QxUpdateManager* const instance = new QxUpdateManager;  // lives until the process ends
    return *instance;
}

QxUpdateManager::QxUpdateManager(QxLocalManager* inventory, QxConfigManager* store, QxDownFileManger* files,
                                 Query query)
    : inventory_(inventory), store_(store), files_(files), query_(std::move(query)) {
    if (!query_) query_ = &QxWebQuery::queryUpdateWithType;
    // The this-> is needed: the parameter named store hides the method, and the parameter may be
    // null where the method falls back to the shared store.
    const QVariant stored = this->store().configFromKey(key(kStoreKey));
    if (vb::read::isDictionary(stored)) storeInstallInfo_ = stored.toMap();
    createTimerWithInterval(kFirstInterval);

    auto& center = vb::NotificationCenter::defaultCenter();
    // Only this inventory's scans are observed. The two registrations below name no object,
    // because there the sender is the record itself and cannot be known beforehand.
    center.addObserver(this, key(QxLocalManagerChangedNotification), &this->inventory(),
                       [this](const vb::Notification& n) { localManagerChanged(n.userInfo); });
    center.addObserver(this, key(QxUninstallSoftFinishNotification), nullptr,
                       [this](const vb::Notification& n) { removalNoticed(static_cast<const QxSoft*>(n.object)); });
    center.addObserver(this, key(QxInstallSoftChangedNotification), nullptr,
                       [this](const vb::Notification& n) { installSoftChanged(static_cast<const QxSoft*>(n.object)); });
}

QxUpdateManager::QxUpdateManager(NoChecks) {}

// The flag goes false first. A query answer or a queued removal may arrive after the manager is
// gone; its lambda holds its own reference to the flag and tests it before touching any member.
QxUpdateManager::~QxUpdateManager() {
    *alive_ = false;
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    if (timer_) timer_->invalidate();
}

// The fallback is resolved at each call, so a manager built without an inventory reaches the
// shared one only when it is needed. The two methods below do the same.
QxLocalManager& QxUpdateManager::inventory() const {
    return inventory_ ? *inventory_ : QxLocalManager::sharedManager();
}
QxConfigManager& QxUpdateManager::store() const { return store_ ? *store_ : QxConfigManager::sharedManager(); }
QxDownFileManger& QxUpdateManager::files() const { return files_ ? *files_ : QxDownFileManger::sharedManger(); }

// --- lists ---------------------------------------------------------------------------------------

bool QxUpdateManager::isIgnored(const QxSoft& soft) const {
    // An identifier without an entry, or an entry without the mark, reads as false: an update is
    // shown until the user ignores it.
    return storeInstallInfo_.value(soft.bundleID()).toMap().value(key(kIgnoreKey)).toBool();
}

QxInstallSoftList QxUpdateManager::updateArray() const {
    QxInstallSoftList list;
    for (const QxInstallSoftRef& soft : softList_)
        if (!isIgnored(*soft)) list.append(soft);
    return list;
}

QxInstallSoftList QxUpdateManager::ignoredArray() const {
    QxInstallSoftList list;
    for (const QxInstallSoftRef& soft : softList_)
        if (isIgnored(*soft)) list.append(soft);
    return list;
}

bool QxUpdateManager::loading() const { return updateFlag_ || inventory().loadingWithFlag(QxSoftKindApplication); }

// --- checks --------------------------------------------------------------------------------------

void QxUpdateManager::createTimerWithInterval(int seconds) {
    // The old timer is invalidated before it is replaced, so two never tick side by side, and the
    // new period counts from now.
    if (timer_) timer_->invalidate();
    interval_ = seconds;
    timer_ = vb::Timer::repeating(std::chrono::seconds(seconds), [this] { timerMethod(); });
}

int QxUpdateManager::timerInterval() const { return timer_ && timer_->isValid() ? interval_ : 0; }

void QxUpdateManager::timerMethod() {
    // One check at a time: the flag stays set until queryEnded(), so a tick or scan end in between
    // starts nothing.
    if (updateFlag_) return;
    // The whole list: the page's filters must not hide other applications' updates.
    const QxSoftList applications = inventory().applicationArray().value_or(QxSoftList{});
    if (applications.isEmpty()) return;
    QList<QxSoftRef> softs;
    softs.reserve(applications.size());
    for (const QxUninstallSoftRef& soft : applications) softs.append(soft);
    // Set before the query is made. If the answer came within the call, setting it afterwards
    // would leave the flag on and block later checks.
    updateFlag_ = true;
    query_(softs, [this, alive = alive_](std::optional<QxInstallSoftList> list, bool success) {
        if (*alive) queryEnded(std::move(list), success);
    });
}

// Clears the flag before anything is posted, so an observer asking updateFlag() sees the check as
// over. A failure keeps the timer as it is: retries come every 120 s before the first success and
// every 18,000 s after it. The failure branch posts for itself because refreshUpdateArray(), which
// posts on success, is not reached.
void QxUpdateManager::queryEnded(std::optional<QxInstallSoftList> list, bool success) {
    updateFlag_ = false;
    if (success && list) {
        createTimerWithInterval(kRefreshInterval);
        refreshUpdateArray(*list);
    } else {
        postChangedNotification();
    }
}

void QxUpdateManager::refreshUpdateArray(const QxInstallSoftList& answered) {
    for (const QxInstallSoftRef& offer : answered) {
        if (!offer || offer->bundleID().isEmpty() || offer->isLatestVersion()) continue;
        // A store offer needs no downLink; other offers are dropped unless the installer takes
        // their file type.
        if (!offer->isAppstore() && !offer->supportInstall()) continue;
        // The search covers offers appended earlier in this same loop. If one answer holds an
        // identifier twice, the second offer is therefore weighed against the first and replaces
        // it only when newer.
        const auto listed = std::find_if(softList_.begin(), softList_.end(), [&](const QxInstallSoftRef& soft) {
            return soft->bundleID() == offer->bundleID();
        });
        if (listed == softList_.end()) {
            restoreLocalInfo(*offer);
            softList_.append(offer);
            continue;
        }
        // A listed record is kept while its download or install is under way.
        if (*listed == offer || !isIdle(**listed) || !isNewer(offer->latestVersion(), (*listed)->latestVersion()))
            continue;
        // A stopped download of the older version cannot be continued for the newer one.
        if ((*listed)->downStop()) dropPartialDownload(offer->bundleID());
        // When the partial download was dropped just above, the entry has no path left and this
        // restores nothing, so the new offer starts as a fresh download.
        restoreLocalInfo(*offer);
        *listed = offer;
    }
    // dropPartialDownload() changes only the map in memory; this call writes those changes to the
    // store.
    storeInfo();
    postChangedNotification();
    postkBadgeCountChangedNotification();
}

void QxUpdateManager::refresh() {
    for (const QxInstallSoftRef& soft : softList_) {
        if (soft->downFailed()) soft->setDownFailed(false);
        if (soft->installFailed()) {
            // The finished mark goes together with the install failure, so the record no longer
            // passes for one whose download is complete.
            soft->setDownFinish(false);
            soft->setInstallFailed(false);
        }
    }
    inventory().refreshWithFlag(QxSoftKindApplication);
}

void QxUpdateManager::ignoreUpdate(const QxInstallSoftRef& soft, bool ignore) {
    if (!soft || soft->bundleID().isEmpty()) return;
    // Starts from the existing entry, so a stopped download's path and progress survive the
    // change. Clearing the mark stores false rather than removing the key.
    QVariantMap entry = storeInstallInfo_.value(soft->bundleID()).toMap();
    entry.insert(key(kIgnoreKey), ignore);
    storeInstallInfo_.insert(soft->bundleID(), entry);
    storeInfo();
    postChangedNotification();
    postkBadgeCountChangedNotification();
}

// --- stored state --------------------------------------------------------------------------------

void QxUpdateManager::restoreLocalInfo(QxInstallSoft& soft) const {
    // Works from stored data that may be stale, so the record is touched only after the path has
    // proved to be a string, inside the download folder and an existing file.
    const QVariantMap entry = storeInstallInfo_.value(soft.bundleID()).toMap();
    const QVariant path = entry.value(key(kTempFilePathKey));
    if (!vb::read::isString(path)) return;
    const QString partial = path.toString();
    // Only a partial file of ours: one inside the download folder.
    if (!files().liesInDownPath(partial) || !QFileInfo(vb::root::hostPath(partial)).isFile()) return;
    bool ok = false;
    const double progress = entry.value(key(kProgressKey)).toDouble(&ok);
    soft.setDownStop(true);
    soft.setTempFilePath(partial);
    // Progress that cannot be read as a number becomes 0, and other values are held within 0 to 1:
    // a stored 1.7 shows as 1.0.
    soft.setDownloadProgress(ok ? std::clamp(progress, 0.0, 1.0) : 0.0);
}

void QxUpdateManager::saveLocalInfo(const QxInstallSoft& soft) {
    // Without an identifier there is no key to store under, and without a partial file there is
    // nothing to resume.
    if (soft.bundleID().isEmpty() || soft.tempFilePath().isEmpty()) return;
    QVariantMap entry = storeInstallInfo_.value(soft.bundleID()).toMap();
    entry.insert(key(kProgressKey), soft.downloadProgress());
    entry.insert(key(kTempFilePathKey), soft.tempFilePath());
    storeInstallInfo_.insert(soft.bundleID(), entry);
    storeInfo();
}

void QxUpdateManager::cleanLocalInfo(const QString& identifier) {
    const auto it = storeInstallInfo_.constFind(identifier);
    if (it == storeInstallInfo_.constEnd()) return;
    // The file is deleted while the entry still exists, since the entry holds its path and
    // removing it ends the iterator's validity.
    files().removeFileInDownPath(it->toMap().value(key(kTempFilePathKey)).toString());
    storeInstallInfo_.remove(identifier);
    storeInfo();
}

// Unlike cleanLocalInfo(), keeps the entry and with it the ignore mark, so an ignored application
// stays ignored when a newer version replaces the old offer. The caller must store the result.
void QxUpdateManager::dropPartialDownload(const QString& identifier) {
    const auto it = storeInstallInfo_.find(identifier);
    if (it == storeInstallInfo_.end()) return;
    QVariantMap entry = it->toMap();
    files().removeFileInDownPath(entry.value(key(kTempFilePathKey)).toString());
    entry.remove(key(kTempFilePathKey));
    entry.remove(key(kProgressKey));
    *it = entry;
}

void QxUpdateManager::storeInfo() { store().setConfig(storeInstallInfo_, key(kStoreKey)); }

// --- observers -----------------------------------------------------------------------------------

void QxUpdateManager::localManagerChanged(const QVariantMap& info) {
    // The kind is compared as a whole, not as a bit: a flag of 6, applications with plugins, does
    // not start a check.
    if (info.value(key(QxLocalManagerFlagKey)).toInt() != QxSoftKindApplication) return;
    if (!info.value(key(QxLocalManagerFinishKey)).toBool()) return;
    // The check itself sends the whole list and ends when there is none.
    timerMethod();
}

void QxUpdateManager::removalNoticed(const QxSoft* soft) {
    if (!soft || soft->bundleID().isEmpty()) return;
    // The uninstaller posts its end on the removal's worker: only the
    // identifier crosses to the main thread, where the list lives.
    const QString identifier = soft->bundleID();
    if (vb::dispatch::isMainThread()) {
        softRemoved(identifier);
        return;
    }
    vb::dispatch::asyncMain([this, alive = alive_, identifier] {
        if (*alive) softRemoved(identifier);
    });
}

// The stored entry is cleaned even when no update is listed, since an application may have left an
// ignore mark or a partial file behind. Notifications follow only when the list really shrank.
void QxUpdateManager::softRemoved(const QString& identifier) {
    cleanLocalInfo(identifier);
    const qsizetype removed =
        softList_.removeIf([&](const QxInstallSoftRef& listed) { return listed->bundleID() == identifier; });
    if (removed == 0) return;
    postChangedNotification();
    postkBadgeCountChangedNotification();
}

void QxUpdateManager::installSoftChanged(const QxSoft* object) {
    // The notification carries a bare record pointer; anything that is not an installable record,
    // null included, ends here.
    const auto* soft = dynamic_cast<const QxInstallSoft*>(object);
    if (!soft) return;
    if (soft->downloadProgress() > 0 && !soft->tempFilePath().isEmpty() &&
        QFileInfo(vb::root::hostPath(soft->tempFilePath())).isFile())
        saveLocalInfo(*soft);
    // This comes after the save above, so an entry just written for a finished installation is
    // removed again by cleanLocalInfo().
    if (!soft->installFinish()) return;
    cleanLocalInfo(soft->bundleID());
    // Matches the very record, not its identifier, so another record of the same software stays
    // listed. The list may hold the last reference, so soft must not be used after this.
    softList_.removeIf([&](const QxInstallSoftRef& listed) { return listed.get() == soft; });
    postkBadgeCountChangedNotification();
}

// --- notifications -------------------------------------------------------------------------------

void QxUpdateManager::postChangedNotification() {
    vb::NotificationCenter::defaultCenter().postNotificationName(key(QxUpdateManagerChangedNotification), this);
}

// The count leaves ignored updates out: five listed with two ignored give 3.
void QxUpdateManager::postkBadgeCountChangedNotification() {
    vb::NotificationCenter::defaultCenter().postNotificationName(
        key(kBadgeNotification), nullptr,
        {{key(kBadgeCountKey), QVariant::fromValue<qulonglong>(qulonglong(updateArray().size()))}});
}
