#pragma once
// QxFWNetServer: the firewall service's face inside the monitor. It switches
// the firewall listener (the kernel control) on and off and announces the
// switch ("FWListenSwitchNotification", the state under "object" of its user
// information); it receives the connection groups of every 2-s cycle and the
// rule manager's changes and relays them to two delegates: the main
// application's object (remote: archives and dictionaries) and the monitor's
// network panel (local: the objects). It answers the kernel's connection
// questions (every one is allowed) and hands out the rule manager by
// reference.
//
// A remote delegate whose call fails (check, archiving or send) is dropped at
// that call. The main application hears that the firewall is on only when the
// listener really started. The groups kept for the delegates are those of the
// kernel control: a group idle for ten minutes is dropped from both lists.
//
// Everything runs on the monitor's main thread but tcpRequstAsk, which touches
// no state.

#include "qxmonitor_export.h"

#include <QList>
#include <QVariant>
#include <memory>

#include "QxMonitor/QxMonitor/FireWall/QxFWKextManager.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallManager.h"
#include "platform/distobj/distobj.h"

// What the local delegate (the network panel) gets; every member optional.
class QXMONITOR_EXPORT QxFWNetServerDelegate {
public:
    virtual ~QxFWNetServerDelegate() = default;
    virtual void fireWallSwitch(bool on) { (void)on; }
    // What the firewall does while on: QxFWNetServer::kModeOn or
    // kModeObserving ("observing only": connections are logged, not blocked).
    virtual void fireWallMode(const QString& mode) { (void)mode; }
    // A switch-on failed; `error` says why.
    virtual void fireWallSwitchFailed(const QString& error) { (void)error; }
    // The groups that changed in the last cycle.
    virtual void requstLogsItemWithData(const QList<QxFWConnectionItemRef>& items) { (void)items; }
    // Operation 4: the rule dictionary (key -> rule objects); 2: the rule;
    // 1: the key; other: the object as given.
    virtual void fireWallRuleDataDidChange(const QVariant& object, int oper) {
        (void)object;
        (void)oper;
    }
};

class QXMONITOR_EXPORT QxFWNetServer : public QxFireWallDelegate,
                                       public QxTcpRequstDelegate,
                                       public QxRequestLogsDelegate {
public:
    static constexpr const char* kFWListenSwitchNotification = "FWListenSwitchNotification";
    // The firewall's mode, also under "mode" of the switch notification (with
    // why it only observes under "reason"); the main application's delegate
    // gets "fireWallMode:reason:" when it answers to it, else "fireWallMode:".
    static constexpr const char* kModeOn = "on";
    static constexpr const char* kModeObserving = "observing only";
    static constexpr const char* kModeOff = "off";
    // Relay operations of fireWallRuleDataDidChange.
    enum : int { kOperRemoveKey = 1, kOperRule = 2, kOperAllRules = 4 };

    // The process's server object, over the process's rule manager and
    // kernel control.
    static QxFWNetServer* shareServer();

    QxFWNetServer(QxFirewallManager& rules, QxFWKextManager& kernel, vb::NotificationCenter& center);
    ~QxFWNetServer() override;
    QxFWNetServer(const QxFWNetServer&) = delete;
    QxFWNetServer& operator=(const QxFWNetServer&) = delete;

    // The kernel control's start; "FWListenSwitchNotification" with YES when
    // it started. Its answer. Blocks while the host starts.
    bool startFWListen();
    // The start as the switch asks for it: never blocks. True when the
    // firewall is on already (the rules are pushed again); otherwise the
    // start runs in the background and its outcome is announced when known:
    // "FWListenSwitchNotification" YES and the delegates' fireWallSwitch(YES)
    // once started, or NO and fireWallSwitchFailed with the reason.
    bool startFWListenInBackground();
    // "FWListenSwitchNotification" with NO, then the device is released.
    bool stopFWListen();
    // At the monitor's end, before the listener stops: the kernel host it
    // started is told to end, which it does once the device is closed.
    void stopKernelHost();
    // kModeOn, kModeObserving or kModeOff.
    QString fireWallMode() const;

    // The rule manager as a remote object (selectors of QxFWMangerDelegate).
    vb::DistantObjectRef shareFireWallManagerDelegate();

    // Relays the whole rule set (operation 4).
    void loadFireWallRuleData();
    // Tells the remote delegate what the firewall does now (a delegate that
    // registers): fireWallSwitch with whether it runs and, when it runs, its
    // mode; nothing while a start is under way (its outcome follows).
    void tellFireWallState();
    // Tells the remote delegate whether the firewall is on: on only while
    // the listener runs.
    void fireWallSwitch(bool on);
    void fireWallRuleDataDidChange(const QVariant& object, int oper);

    vb::DistantObjectRef serverDelegate() const { return serverDelegate_; }
    void setServerDelegate(const vb::DistantObjectRef& delegate) { serverDelegate_ = delegate; }
    QxFWNetServerDelegate* localDelegate() const { return localDelegate_; }
    void setLocalDelegate(QxFWNetServerDelegate* delegate) { localDelegate_ = delegate; }

    // Every group the service holds (for a delegate that asks for all).
    QList<QxFWConnectionItemRef> allConnectionItems() const { return connectionItemArray_; }
    // Groups waiting for the remote delegate's next send.
    QList<QxFWConnectionItemRef> pendingConnectionItems() const { return tempItemArray_; }

    // The rule manager's delegate.
    void ruleDataDidChange(const QxFilterItemRef& rule) override;
    void removeRuleDataWithKey(const QString& key) override;
    void revertRuleData() override;

    // The kernel control's delegates.
    bool tcpRequstAsk(const QxFWTcpLogRef& log) override;
    void requstLogsItem(const QList<QxFWConnectionItemRef>& items) override;
    void requstLogsItemEnd() override;
    void connectionItemDropped(const QxFWConnectionItemRef& item) override;

private:
    void postSwitch(bool on);
    void started(bool on, const QString& error);
    // "fireWallMode:reason:" (or "fireWallMode:") to the remote delegate.
    void tellFireWallMode();
    void dropServerDelegate(const char* why);
    // Sends `selector` to the main application's delegate when it answers to
    // it; false when there is none or it does not. The delegate is held for
    // the call's length: the call serves the bus while it waits, and a
    // registration or release heard meanwhile replaces serverDelegate_. A
    // failed call drops the delegate only if it is still the one called.
    bool callServerDelegate(const QString& selector, const QVariantList& args);

    QxFirewallManager& firewallManager_;
    QxFWKextManager& kernel_;
    vb::NotificationCenter& center_;
    vb::DistantObjectRef serverDelegate_;
    QxFWNetServerDelegate* localDelegate_ = nullptr;
    QList<QxFWConnectionItemRef> connectionItemArray_;
    QList<QxFWConnectionItemRef> tempItemArray_;
    QList<QxFWConnectionItemRef> changedItems_;  // of the current cycle
    vb::DistantObjectRef managerObject_;
};
