#pragma once
// The updates offered for the installed applications.
//
//   auto& updates = QxUpdateManager::sharedManager();
//   QxInstallSoftList shown = updates.updateArray();    // offered, not ignored
//   updates.ignoreUpdate(shown.first(), true);           // now in ignoredArray()
//   updates.refresh();                                   // failures cleared, applications rescanned
//
// A check sends the inventory's whole application list (whatever sort and
// filters the installed-software page set) to the update service. It runs
// when the inventory's application scan ends and on a repeating timer of the
// current clock: every 120 s until a check succeeds, every 18,000 s (5 h)
// afterwards. A successful answer is merged into the list: an offer is listed
// when it is newer than the installed version, installable (a store link or a
// file type the installer takes) and its identifier is not listed yet; a
// listed record that is idle (no download or install waiting, running, or
// finished and not installed yet) is replaced by an offer of a newer version.
// A failed answer leaves the list as it is.
//
// Per bundle identifier the software centre's store keeps, under
// "kQxUpdateStoreKey", {"ignore": bool, "progress": double, "tempFilePath":
// Mac path}: the user's ignore mark and a stopped download. An offer listed
// anew whose stored partial file still exists inside the download folder
// shows as a stopped download with the stored progress. An installed update
// and a removed application lose their entry (their partial file inside the
// download folder deleted, the ignore mark gone).
//
// Notifications, on the default centre: QxUpdateManagerChangedNotification
// (object: the manager) when the lists changed or a check ended, and
// "NotificationBadgeInfoCount" (no object; user information {"object": the
// count of updateArray(), an unsigned number}). Main thread only.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxInstallSoft.h"
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QxConfigManager;
class QxDownFileManger;
class QxLocalManager;
namespace vb {
class Timer;
}

class QXSOFTWARE_EXPORT QxUpdateManager {
public:
    using Query = std::function<void(const QList<QxSoftRef>& softs, QxWebQuery::UpdateHandler handler)>;

    static constexpr int kFirstInterval = 120;      // seconds, until a check succeeds
    static constexpr int kRefreshInterval = 18000;  // seconds, afterwards
    static constexpr const char* kStoreKey = "kQxUpdateStoreKey";
    static constexpr const char* kIgnoreKey = "ignore";
    static constexpr const char* kProgressKey = "progress";
    static constexpr const char* kTempFilePathKey = "tempFilePath";
    static constexpr const char* kBadgeNotification = "NotificationBadgeInfoCount";
    static constexpr const char* kBadgeCountKey = "object";

    // The process's manager over the shared inventory, store and download
    // list; made by the first call.
    static QxUpdateManager& sharedManager();

    // A manager of its own (tests): over `inventory`, `store` and the download
    // folder of `files` (the shared ones when null), asking `query`
    // (QxWebQuery's update query when empty). Loads the stored state, arms the
    // timer with 120 s and observes the inventory, removals and installable
    // records.
    explicit QxUpdateManager(QxLocalManager* inventory = nullptr, QxConfigManager* store = nullptr,
                             QxDownFileManger* files = nullptr, Query query = {});
    virtual ~QxUpdateManager();
    QxUpdateManager(const QxUpdateManager&) = delete;
    QxUpdateManager& operator=(const QxUpdateManager&) = delete;

    // The offered updates not ignored, and the ignored ones, in list order.
    virtual QxInstallSoftList updateArray() const;
    virtual QxInstallSoftList ignoredArray() const;
    // True while a check runs or the inventory scans the applications.
    virtual bool loading() const;
    // Failed downloads and installs of the listed records lose their failure
    // mark; then the applications are rescanned, whose end starts a check.
    virtual void refresh();
    // Stores (or clears) the ignore mark of the record's identifier; posts
    // the change and the badge.
    virtual void ignoreUpdate(const QxInstallSoftRef& soft, bool ignore);

    // A check now (the timer's tick); nothing while one runs or when there
    // are no applications.
    void timerMethod();
    // Merges a check's answer into the list (see above), stores the state
    // and posts the change and the badge.
    void refreshUpdateArray(const QxInstallSoftList& answered);
    // True while a check runs.
    bool updateFlag() const { return updateFlag_; }
    // The check timer's interval in seconds (0 without a timer).
    int timerInterval() const;
    // Every listed update, ignored ones included, in the order they came.
    const QxInstallSoftList& softList() const { return softList_; }
    // The stored state, by bundle identifier.
    const QVariantMap& storeInstallInfo() const { return storeInstallInfo_; }

protected:
    // For the pages' test fakes, which answer the calls above themselves: no
    // store, no timer, no observers.
    struct NoChecks {};
    explicit QxUpdateManager(NoChecks);

private:
    void createTimerWithInterval(int seconds);
    void queryEnded(std::optional<QxInstallSoftList> list, bool success);
    void restoreLocalInfo(QxInstallSoft& soft) const;
    void saveLocalInfo(const QxInstallSoft& soft);
    void cleanLocalInfo(const QString& identifier);
    void dropPartialDownload(const QString& identifier);
    void storeInfo();
    bool isIgnored(const QxSoft& soft) const;
    void localManagerChanged(const QVariantMap& info);
    void removalNoticed(const QxSoft* soft);  // any thread; hands over to the main thread
    void softRemoved(const QString& identifier);
    void installSoftChanged(const QxSoft* soft);
    void postChangedNotification();
    void postkBadgeCountChangedNotification();
    QxLocalManager& inventory() const;
    QxConfigManager& store() const;
    QxDownFileManger& files() const;

    QxLocalManager* inventory_ = nullptr;
    QxConfigManager* store_ = nullptr;
    QxDownFileManger* files_ = nullptr;
    Query query_;
    bool updateFlag_ = false;
    std::shared_ptr<vb::Timer> timer_;
    int interval_ = 0;
    QVariantMap storeInstallInfo_;
    QxInstallSoftList softList_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
