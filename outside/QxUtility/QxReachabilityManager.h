#pragma once
// Whether the host reaches the network, watched once per process.
//
//   QxReachabilityManager::sharedManager()->startWatching();     // any thread
//   center.addObserver(this, QxReachabilityManagerChangedNotification, nullptr,
//       [](const vb::Notification& n) { bool up = n.userInfo.value("object").toBool(); });
//
// The first report and every later change (never a repeat of the same value)
// are posted on the default notification center as
// QxReachabilityManagerChangedNotification, the boolean under "object", on the
// main thread. The shared manager reads Qt's network information when a
// backend is available, else reports reachable once; an unknown state counts
// as reachable (requests that then fail are harmless). It loads the backend
// and hears it on a thread of its own, so starting the watch costs the
// calling thread no more than starting that thread. Tests give a manager
// their own source (FakeReachabilitySource).

#include "qxutility_export.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

inline constexpr const char* QxReachabilityManagerChangedNotification = "QxReachabilityManagerChangedNotification";

class QXUTILITY_EXPORT QxReachabilitySource {
public:
    virtual ~QxReachabilitySource() = default;
    // Starts reporting the present state, then each change, on any thread
    // (the manager takes each report to the main thread, in order).
    virtual void start(std::function<void(bool reachable)> report) = 0;
};

// A source that reports what a test sets.
class QXUTILITY_EXPORT FakeReachabilitySource : public QxReachabilitySource {
public:
    explicit FakeReachabilitySource(bool initial = true) : state_(initial) {}
    void start(std::function<void(bool)> report) override;
    // Reports `reachable` (on the calling thread, which is the main one in tests).
    void set(bool reachable);

private:
    bool state_;
    std::function<void(bool)> report_;
};

class QXUTILITY_EXPORT QxReachabilityManager {
public:
    static QxReachabilityManager* sharedManager();
    explicit QxReachabilityManager(std::unique_ptr<QxReachabilitySource> source);

    // Starts the source once, on the calling thread; later calls do nothing.
    // Safe from any thread.
    void startWatching();
    // The last state reported; true until the first report.
    bool networkReachability() const { return reachable_; }

private:
    void report(bool reachable);

    std::unique_ptr<QxReachabilitySource> source_;
    std::once_flag started_;
    std::atomic<bool> reachable_{true};
    bool reported_ = false;  // main thread only
};
