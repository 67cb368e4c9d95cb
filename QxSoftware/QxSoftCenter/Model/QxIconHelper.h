#pragma once
// The icons of discount offers, loaded on demand: from the disk cache
// "com.velbrin.software.icon" (keyed by icon address) when it has them, else
// by a queue of downloads, at most five at a time, that a timer drives every
// second while the network is reachable and every 30 s while it is not.
//
//   QImage icon = offer->icon();   // the placeholder until the icon arrived
//
// The newest ask goes to the front of the queue. A download that fails, or
// brings no picture, puts the record on the failed list; failed records are
// tried again only when nothing else waits. An arrived icon is sized to
// 32 x 32 and posted as QxSoftChangedNotification of its record (on the main
// queue); its answer is written to the cache on a queue of its own (a synced
// file write, kept off the main thread). Main thread only.

#include "qxsoftware_export.h"

#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"
#include "outside/QxGame/QxWebDataCache.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <atomic>
#include <memory>
#include <optional>

class QxReachabilityManager;
class QxWebService;
namespace vb {
class Timer;
}

class QXSOFTWARE_EXPORT QxIconHelper {
public:
    static constexpr int kMaxDownloads = 5;
    static constexpr const char* kCacheFolder = "com.velbrin.software.icon";

    // The process's helper (the one the records' icon getter asks), made on
    // first use with the shared reachability manager.
    static QxIconHelper& sharedHelper();
    // A helper of its own (tests); installed as the shared one while it lives
    // when `install` is true.
    QxIconHelper(QxReachabilityManager& reachability, QxWebDataCache cache, bool install = false);
    ~QxIconHelper();
    QxIconHelper(const QxIconHelper&) = delete;
    QxIconHelper& operator=(const QxIconHelper&) = delete;

    // The built-in "defaultIcon", loaded once per process.
    static QImage placeholder();

    // Fills the record's icon from the cache, or queues its download at the front.
    void refreshSoftIcon(const QxNetworkSoftRef& soft);
    // The queue's tick.
    void timerMethod();
    // Re-arms the timer for the present reachability.
    void reachabilityChanged();

    const QxNetworkSoftList& downTaskArray() const { return downTasks_; }
    const QxNetworkSoftList& failedTaskArray() const { return failedTasks_; }
    const QxNetworkSoftList& currentTaskArray() const { return currentTasks_; }
    // The timer's interval in seconds (1 or 30).
    int timerInterval() const { return interval_; }
    // Arrived icons not yet written to the cache.
    int iconsInWriting() const { return inWriting_->load(); }
    // Whether the cache folder's entries, read on a worker when the helper
    // was made, have reached it (until then every record is looked for on disk).
    bool knowsCachedEntries() const { return cachedEntries_.has_value(); }

private:
    void downloadEnded(const QxNetworkSoftRef& soft, const QByteArray& data);

    QxReachabilityManager& reachability_;
    QxWebDataCache cache_;
    bool installed_ = false;
    QxNetworkSoftList downTasks_;
    QSet<QString> queuedIdentifiers_;             // the identifiers in downTasks_
    QSet<QString> storedLinks_;                   // the addresses whose icons arrived in this run
    std::optional<QSet<QString>> cachedEntries_;  // the cache's entry files when the helper was made
    QxNetworkSoftList failedTasks_;
    QxNetworkSoftList currentTasks_;
    QHash<const QxNetworkSoft*, std::shared_ptr<QxWebService>> services_;
    std::shared_ptr<vb::Timer> timer_;
    int interval_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<std::atomic<int>> inWriting_ = std::make_shared<std::atomic<int>>(0);
};
