#pragma once
// The numbers of the software-centre home page: installed applications,
// updates, applications asleep for 90 days, and discount offers per category.
//
//   auto& counts = QxAnalysisManager::sharedManager();
//   std::uint64_t updates = counts.updateAppCount();
//
// Nothing is kept: every count is taken on request from the inventory, the
// update manager, the discount manager and the last-use service, unfiltered
// (the pages' sorts and filters do not change them). The end of the
// inventory's application scan, every change of the update manager and every
// end of a discount query are passed on as QxAnalysisManagerChangedNotification
// (object: this manager, no user information); the inventory's changes while
// it still scans are not. Main thread only.

#include "qxsoftware_export.h"

#include <QVariantMap>
#include <cstdint>

class QxDaemonConnection;
class QxDiscountManager;
class QxLocalManager;
class QxUpdateManager;

class QXSOFTWARE_EXPORT QxAnalysisManager {
public:
    static constexpr std::int64_t kSleepySeconds = 7776000;  // 90 days

    // The process's counts over the shared managers; made by the first call.
    static QxAnalysisManager& sharedManager();

    // Counts of their own (tests) over the given sources (the shared ones
    // when null); observes their change notifications.
    explicit QxAnalysisManager(QxLocalManager* inventory = nullptr, QxUpdateManager* updates = nullptr,
                               QxDiscountManager* discounts = nullptr, QxDaemonConnection* daemon = nullptr);
    virtual ~QxAnalysisManager();
    QxAnalysisManager(const QxAnalysisManager&) = delete;
    QxAnalysisManager& operator=(const QxAnalysisManager&) = delete;

    // True while the inventory scans the applications, any discount query
    // runs or the update manager is loading.
    virtual bool loading() const;
    // Installed applications (0 before the first find).
    virtual std::uint64_t totalAppCount() const;
    // Updates offered and not ignored.
    virtual std::uint64_t updateAppCount() const;
    // Applications last used more than 90 days ago: by the last-use service's
    // "lastedUsed" when it has the application, else by the record's
    // `latestTime`; one with neither does not count.
    virtual std::uint64_t sleepyAppCount() const;
    // Offers of every category.
    virtual std::uint64_t totalDiscountCount() const;
    // Offers of the category (0 for a flag that is no category, or one
    // without a list yet).
    virtual std::uint64_t discountAppCountWithFlag(std::int64_t flag) const;
    // Offers of the category whose price reads as 0 (a missing price does).
    virtual std::uint64_t freeAppCountWithFlag(std::int64_t flag) const;

protected:
    // For the pages' test fakes, which answer the calls above themselves.
    struct NoSources {};
    explicit QxAnalysisManager(NoSources);

private:
    void localManagerChanged(const QVariantMap& info);
    void postChangedNotification();
    QxLocalManager& inventory() const;
    QxUpdateManager& updates() const;
    QxDiscountManager& discounts() const;
    QxDaemonConnection& daemon() const;

    QxLocalManager* inventory_ = nullptr;
    QxUpdateManager* updates_ = nullptr;
    QxDiscountManager* discounts_ = nullptr;
    QxDaemonConnection* daemon_ = nullptr;
};
