#pragma once
// The removed-application watcher: announces applications the user moves
// into the Trash.
//
//   QxAppLeftMonitor::sharedMonitor()->startAppMonitor();
//   // "AppLeftNotification" on the default centre, on the main thread, with
//   // the list of the bundles' paths in the Trash in its user information
//   // under "object".
//
// A thread of its own polls the recent file events (QxFileEvents.h) every 2 s
// (on the current clock). An event counts when it is a move whose new path
// lies inside the user's own Trash folder (compared by whole path components,
// so "/Users/jimbob/.Trash" is not bob's) and the item opens as a bundle with
// a bundle identifier and an executable, and the identifier does not begin
// with "com.velbrin" in any letter case (the product's own bundles). The
// applications of one pass arrive in one notification.
//
// pauseMonitor() makes the next four passes, and every pass until the matching
// resumeMonitor(), collect nothing; their events are dropped.

#include "qxmonitor_export.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/dispatch/dispatch.h"

class QxFileEventSource;

class QXMONITOR_EXPORT QxAppLeftMonitor {
public:
    static constexpr double kPassInterval = 2.0;  // seconds between passes
    static constexpr int kPausePasses = 5;

    // The process-wide watcher on the user's Trash.
    static QxAppLeftMonitor* sharedMonitor();
    // A watcher of its own on the given events (tests).
    explicit QxAppLeftMonitor(std::unique_ptr<QxFileEventSource> source);
    // Stops the thread (waiting for its current sleep).
    ~QxAppLeftMonitor();

    // Starts the watcher thread; a running one is stopped first.
    void startAppMonitor();
    // Asks the thread to end and waits until it has (it ends after its sleep).
    void stopAppMonitor();
    bool isRunning() const;

    void pauseMonitor();
    void resumeMonitor();

    // One pass without the sleep: fetches the events, applies the pause and
    // answers the applications collected, which are also announced on the
    // main thread when there are any.
    QStringList runPass();
    // Posts "AppLeftNotification" with the paths.
    static void fileEventOnMainThread(const QStringList& paths);

    // Whether a Mac path lies inside the user's own Trash folder.
    static bool isInUserTrash(const QString& macPath);
    // Whether the item at a Mac path is a bundle with an identifier and an
    // executable that is not one of the product's own.
    static bool isForeignApplication(const QString& macPath);

    QxAppLeftMonitor(const QxAppLeftMonitor&) = delete;
    QxAppLeftMonitor& operator=(const QxAppLeftMonitor&) = delete;

private:
    void loopAppMonitor();

    std::unique_ptr<QxFileEventSource> source_;
    mutable std::mutex threadMutex_;
    vb::dispatch::Thread monitorThread_;
    std::atomic<bool> isStop_{false};
    std::atomic<int> blockWork_{0};
    std::atomic<int> pauseCount_{0};
};
