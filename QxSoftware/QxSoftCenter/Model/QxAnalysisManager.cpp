/*
 * Computes the home page's counts from four sources and relays their change notifications as one
 * of its own. A source passed as null is looked up as the shared object on each use, through the
 * private accessors. Counts are not cached, so a receiver of the relayed notification has to ask
 * again for the numbers it shows.
 */
#include "QxSoftware/QxSoftCenter/Model/QxAnalysisManager.h"

#include "QxSoftware/QxSoftCenter/Model/QxDaemonConnection.h"
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxLocalManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxUpdateManager.h"

#include "platform/dispatch/clock.h"
#include "platform/notifications/notification_center.h"

namespace {
QString key(const char* name) { return QString::fromLatin1(name); }
}  // namespace

QxAnalysisManager& QxAnalysisManager::sharedManager() {
    static QxAnalysisManager* const instance = new QxAnalysisManager;  // lives until the process ends
    return *instance;
}

QxAnalysisManager::QxAnalysisManager(QxLocalManager* inventory, QxUpdateManager* updates, QxDiscountManager* discounts,
                                     QxDaemonConnection* daemon)
    : inventory_(inventory), updates_(updates), discounts_(discounts), daemon_(daemon) {
    auto& center = vb::NotificationCenter::defaultCenter();
    // Each observer is tied to its source object, so another instance's notifications do not
    // arrive here. Calling the accessors also creates shared managers that do not exist yet; the
    // shared discount manager starts its first queries as soon as it is made.
    center.addObserver(this, key(QxLocalManagerChangedNotification), &this->inventory(),
                       [this](const vb::Notification& n) { localManagerChanged(n.userInfo); });
    center.addObserver(this, key(QxDiscountManagerChangedNotification), &this->discounts(),
                       [this](const vb::Notification&) { postChangedNotification(); });
    center.addObserver(this, key(QxUpdateManagerChangedNotification), &this->updates(),
                       [this](const vb::Notification&) { postChangedNotification(); });
}

QxAnalysisManager::QxAnalysisManager(NoSources) {}

// The callbacks hold a bare `this`, so they must be gone before the object is.
QxAnalysisManager::~QxAnalysisManager() { vb::NotificationCenter::defaultCenter().removeObserver(this); }

QxLocalManager& QxAnalysisManager::inventory() const {
    return inventory_ ? *inventory_ : QxLocalManager::sharedManager();
}
QxUpdateManager& QxAnalysisManager::updates() const { return updates_ ? *updates_ : QxUpdateManager::sharedManager(); }
QxDiscountManager& QxAnalysisManager::discounts() const {
    return discounts_ ? *discounts_ : QxDiscountManager::sharedManager();
}
QxDaemonConnection& QxAnalysisManager::daemon() const {
    return daemon_ ? *daemon_ : QxDaemonConnection::sharedConnection();
}

// Flag 0 names no category, and for such a flag the discount manager returns its whole mask of
// running queries.
bool QxAnalysisManager::loading() const {
    return inventory().loadingWithFlag(QxSoftKindApplication) || discounts().loadingWithFlag(0) != 0 ||
           updates().loading();
}

std::uint64_t QxAnalysisManager::totalAppCount() const {
    return std::uint64_t(inventory().applicationArray().value_or(QxSoftList{}).size());
}

std::uint64_t QxAnalysisManager::updateAppCount() const { return std::uint64_t(updates().updateArray().size()); }

std::uint64_t QxAnalysisManager::sleepyAppCount() const {
    const QxSoftList applications = inventory().applicationArray().value_or(QxSoftList{});
    // Leaving early spares the question to the service, which can hold this thread until its
    // time-out.
    if (applications.isEmpty()) return 0;
    const QVariantMap usage = daemon().appAnalysisInfo();
    std::uint64_t count = 0;
    for (const QxUninstallSoftRef& soft : applications) {
        const qint64 now = vb::now().toSecsSinceEpoch();
        const auto entry = usage.constFind(soft->bundleID());
        if (entry != usage.constEnd()) {
            bool ok = false;
            const double used = entry->toMap().value(key(QxDaemonConnection::kLastUsedKey)).toDouble(&ok);
            // A missing or non-numeric time leaves `ok` false and falls through to the record's
            // own date. A readable one settles the matter either way: recent use according to the
            // service is not overruled by an old `latestTime`.
            if (ok) {
                // The limit itself does not count: a use exactly 7,776,000 seconds ago is not
                // asleep, one second more is.
                if (double(now) - used > double(kSleepySeconds)) ++count;
                continue;
            }
        }
        const QDateTime& used = soft->latestTime();
        if (used.isValid() && now - used.toSecsSinceEpoch() > kSleepySeconds) ++count;
    }
    return count;
}

std::uint64_t QxAnalysisManager::totalDiscountCount() const {
    std::uint64_t count = 0;
    for (const QxNetworkSoftList& list : discounts().softsDictionary()) count += std::uint64_t(list.size());
    return count;
}

std::uint64_t QxAnalysisManager::discountAppCountWithFlag(std::int64_t flag) const {
    const auto category = QxDiscountManager::flagToString(flag);
    if (!category) return 0;
    // A category without an answer so far has no entry, and value() then gives an empty list,
    // hence 0.
    return std::uint64_t(discounts().softsDictionary().value(*category).size());
}

std::uint64_t QxAnalysisManager::freeAppCountWithFlag(std::int64_t flag) const {
    const auto category = QxDiscountManager::flagToString(flag);
    if (!category) return 0;
    std::uint64_t count = 0;
    // The price test has to match the one in QxDiscountManager::makeListing, or this count and the
    // page's free-only list would disagree. Search text and filter play no part here.
    for (const QxNetworkSoftRef& soft : discounts().softsDictionary().value(*category))
        if (QxWebQuery::doubleValue(soft->price()) == 0.0) ++count;
    return count;
}

void QxAnalysisManager::localManagerChanged(const QVariantMap& info) {
    if (info.value(key(QxLocalManagerFlagKey)).toInt() != QxSoftKindApplication) return;
    // A notification without the finish key reads as false and is dropped like one sent during the
    // scan.
    if (!info.value(key(QxLocalManagerFinishKey)).toBool()) return;
    postChangedNotification();
}

void QxAnalysisManager::postChangedNotification() {
    vb::NotificationCenter::defaultCenter().postNotificationName(key(QxAnalysisManagerChangedNotification), this);
}
