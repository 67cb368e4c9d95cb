#pragma once
// QxFWKextManager: the firewall's kernel side as the monitor runs it. Starting
// it loads the network monitor (the kernel host), opens the firewall device,
// pushes the switched-on rule conditions, runs a thread that answers the
// device's connection questions, and every 2 s reads the connection logs,
// groups them by owning application into connection items and hands the
// groups of the cycle to its delegate on the main queue. Rule changes of the
// rule manager reach it as "UpdateRuleNotify".
//
// Until-quit conditions are tied to a live process: the process is watched
// for its exit (libFirewall/QxWatcher) and, when it ends, its conditions are
// removed from the rules and from the device, so a pid used again later never
// inherits them.
//
// Memory stays bounded however long the monitor runs: a connection group that
// has had no log for kIdleSeconds is dropped, and so are the per-pid entries
// of processes that have ended; the host-name table is capped by the device
// link.
//
// Everything but the question loop runs on the main thread.

#include "qxmonitor_export.h"

#include <sys/types.h>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "libFirewall/QxFirewall/ConnectionData/QxFWConnectionItem.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "libFirewall/QxFirewall/KextComm/QxFWKextComm.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"

class QxFirewallManager;
namespace vb {
class Timer;
namespace kern {
class StartedProcess;
}
}  // namespace vb

// Answers the device's connection questions (on the question thread).
class QXMONITOR_EXPORT QxTcpRequstDelegate {
public:
    virtual ~QxTcpRequstDelegate() = default;
    // True to allow the connection.
    virtual bool tcpRequstAsk(const QxFWTcpLogRef& log) = 0;
};

// Gets the groups of each log cycle (on the main thread).
class QXMONITOR_EXPORT QxRequestLogsDelegate {
public:
    virtual ~QxRequestLogsDelegate() = default;
    // The groups that had logs in this cycle.
    virtual void requstLogsItem(const QList<QxFWConnectionItemRef>& items) = 0;
    virtual void requstLogsItemEnd() = 0;
    // A group was dropped after being idle.
    virtual void connectionItemDropped(const QxFWConnectionItemRef& item) { (void)item; }
};

class QXMONITOR_EXPORT QxFWKextManager {
public:
    static constexpr const char* kReloadRuleNotify = "ReloadRuleNotify";
    static constexpr double kRefreshSeconds = 2.0;
    static constexpr int kIdleSeconds = 600;
    static constexpr const char* kDaemonPath = "/Library/Application Support/Velbrin/QxDaemon";

    // The process's control, over the process's rule manager and default centre.
    static QxFWKextManager& shareManager();

    QxFWKextManager(QxFirewallManager& rules, vb::NotificationCenter& center);
    ~QxFWKextManager();
    QxFWKextManager(const QxFWKextManager&) = delete;
    QxFWKextManager& operator=(const QxFWKextManager&) = delete;

    QxFWKextComm& fwKext() { return fwKext_; }

    // Loads the network monitor: runs the kernel host program in the
    // background ("--detach"), which returns once the device is served.
    // VELBRIN_KERNELHOST names the program; else "velbrin-kernelhost" on the
    // PATH. `error` (when given) gets what went wrong. A host this call
    // started is remembered, to be stopped by stopKernelHost().
    [[nodiscard]] bool installFWKext(QString* error = nullptr);
    // Ends the kernel host that installFWKext() started (not one that was
    // already running), after the device was closed; nothing otherwise.
    void stopKernelHost();
    // The pid of the host this control started; 0 when none.
    pid_t startedHostPid() const;
    // What the kernel host does: true when it holds new connections until
    // they are decided, false when it only observes them (`reason` then says
    // why). Read from the host's state file beside its device.
    bool hostFilters(QString* reason = nullptr) const;
    void setKernelHostProgram(const QString& program) { kernelHost_ = program; }
    QString kernelHostProgram() const;

    // Starts (true) or, when started, pushes the rules again (true). Blocks
    // while the host starts and the device opens (up to a few seconds).
    bool startFWListen();
    // The same without blocking: the host's start and the device's opening
    // run on a thread; `done` runs on the main thread with the outcome (and
    // what went wrong). Starts asked for while one runs share its outcome.
    void startFWListenInBackground(std::function<void(bool started, const QString& error)> done);
    bool isStarting() const { return starting_; }
    // Called (on the main thread) when the device link is lost while started
    // (the host died): the control has released its handle by then.
    void setLinkLostHandler(std::function<void()> handler) { linkLost_ = std::move(handler); }
    // Timer off, rules saved, filtering off, device closed; the question
    // thread ends.
    void releaseHandle();
    bool isStarted() const { return timer_ != nullptr; }
    // Question loops running now.
    int questionThreads() const { return questionThreads_.load(); }

    // Removes every rule from the device and sends the switched-on conditions;
    // until-quit conditions of ended processes are dropped from the rules.
    void convertFilterToRule();
    // One log cycle (the timer's action).
    void refreshLog();
    // An until-quit process ended: its conditions go.
    void processExited(int32_t pid);

    QString getPathWithPID(int32_t pid);

    void setTcpRequstDelegate(QxTcpRequstDelegate* delegate) { tcpRequstDelegate_.store(delegate); }
    void setFwKextManagerDelegate(QxRequestLogsDelegate* delegate) { fwKextManagerDelegate_ = delegate; }

    QString tarvonPath() const { return tarvonPath_; }
    void setTarvonPath(const QString& path) { tarvonPath_ = path; }
    QString daemonPath() const { return daemonPath_; }

    // What the control holds, for its owner's checks.
    int connectionCount() const { return int(connetionDic_.size()); }
    int knownPidCount() const { return int(lastRetPidDic_.size() + pidCacheDic_.size() + pidLayerDict_.size()); }
    QList<QxFWConnectionItemRef> allConnectionItems() const;

private:
    bool openAndStart(QString* error);
    void finishStart();
    void requestThread();
    void updateRuler(const vb::Notification& notification);
    void dropIdleGroups(const QDateTime& now);

    // A group key "pid,owning pid,own path,owning path" and its parts.
    struct PidKey {
        QString text;
        int32_t pid = 0;
        int32_t retPid = 0;
        QString selfPath;
        QString ownerPath;
    };
    struct Group {
        QxFWConnectionItemRef item;
        QDateTime lastSeen;
    };

    QxFWKextComm fwKext_;
    QxFirewallManager& fwManger_;
    vb::NotificationCenter& center_;
    std::shared_ptr<vb::Timer> timer_;
    vb::dispatch::Thread questionThread_;
    std::atomic<int> questionThreads_{0};
    QHash<QString, PidKey> lastRetPidDic_;  // pid text -> group key
    QHash<QString, Group> connetionDic_;    // display key -> group
    QHash<QString, QString> pidCacheDic_;   // pid text -> last path found
    QHash<QString, int32_t> pidLayerDict_;  // pid text -> owner's level
    QSet<QString> endedPids_;               // found ended in the previous cycle
    QString tarvonPath_;
    QString daemonPath_;
    QString kernelHost_;
    std::atomic<bool> isStop_{false};
    QDateTime lastTime_;
    std::atomic<QxTcpRequstDelegate*> tcpRequstDelegate_{nullptr};
    QxRequestLogsDelegate* fwKextManagerDelegate_ = nullptr;
    // Work queued to the main thread runs only while the control lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The background start.
    bool starting_ = false;
    bool startCancelled_ = false;
    vb::dispatch::Thread startThread_;
    QList<std::function<void(bool, const QString&)>> startWaiters_;
    std::function<void()> linkLost_;
    // The host this control started.
    std::unique_ptr<vb::kern::StartedProcess> host_;
};
