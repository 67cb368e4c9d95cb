#pragma once
// QxSecurity: the firewall's on/off state as the pages see it.
//
//   if (!QxSecurity::fileMonKextLoad()) QxSecurity::startFileMonKext(true);
//
// The state lives under "kSecurityFileMonKextLoad" in the main application's
// standard defaults (absent: off). Switching asks the monitor's server
// ("setFireWallStat:" through QxNetClient); only a switch the server took is
// stored, and it is announced on the default centre as
// "kSecurityFileMonKextLoadNotify" with classObject() as its object. The
// overloads that take the defaults, the centre and the server's answer are for
// tests.
//
// An instance (instance()) is the main application's side of the monitor's
// firewall: the monitor's remote firewall delegate (remoteDelegate(), which
// answers "fireWallSwitch:", "fireWallMode:reason:", "fireWallSwitchFailed:",
// "requstLogsItemWithData:" and "fireWallRuleDataDidChange:oper:"), what the
// firewall does while on (it may only observe: connections are logged, not
// blocked) and why a switch-on failed, posted as kQxSecurityFWModeChanged; the merge of connection groups and
// rules into display rows, and the turn of the user's allow or deny into rule
// edits. Rows are posted as kQxSecurityFWChanged with a list of rows under
// kQxSecurityFWDataKey; a posted list and its rows never change afterwards
// (edits replace rules, they do not change them in place). The own rule table
// follows an edit only once the monitor took it; a refused or lost edit
// leaves it as it was and asks the monitor for the whole table again.
// A group the monitor has not reported for groupTimeout() of the process
// clock is dropped. The facade registers with the monitor at once, and again
// after every "RegisterNetClientDidEnd" that reports success; when the link
// is lost it starts a background registration. Everything runs on the main
// thread.

#include "qxsecurity_export.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

#include "QxSecurity/Firewall/QxFWDisplayItems.h"
#include "QxSecurity/Firewall/QxFirewallClient.h"
#include "platform/dispatch/clock.h"
#include "platform/distobj/distobj.h"
#include "platform/log/result.h"
#include "platform/notifications/notification_center.h"

namespace vb {
class UserDefaults;
class NotificationCenter;
}  // namespace vb

inline constexpr const char* kSecurityFileMonKextLoadNotify = "kSecurityFileMonKextLoadNotify";
inline constexpr const char* kQxSecurityFWChanged = "kQxSecurityFWChanged";
inline constexpr const char* kQxSecurityFWDataKey = "kQxSecurityFWDataKey";
// Posted by the facade (as object) when the firewall's mode or the last
// failure of a switch-on changed; read them with fireWallMode(),
// fireWallModeReason() and fireWallSwitchError().
inline constexpr const char* kQxSecurityFWModeChanged = "kQxSecurityFWModeChanged";
// The modes as the monitor names them.
inline constexpr const char* kQxFirewallModeOn = "on";
inline constexpr const char* kQxFirewallModeObserving = "observing only";
inline constexpr const char* kQxFirewallModeOff = "off";

using QxFWDataItemList = QList<QxFWDataItemRef>;
Q_DECLARE_METATYPE(QxFWDataItemList)

class QXSECURITY_EXPORT QxSecurity {
public:
    // Asks the firewall service to switch on or off; true when it did.
    using FireWallSwitch = std::function<bool(bool on)>;

    // The identity that stands for the class as a notification's object.
    static const void* classObject();

    static bool fileMonKextLoad();
    static bool fileMonKextLoad(const vb::UserDefaults& defaults);

    // Asks the monitor's server; false when it refused or could not be reached.
    static bool askMonitorServer(bool on);

    static bool startFileMonKext(bool on);
    static bool startFileMonKext(bool on, vb::UserDefaults& defaults, vb::NotificationCenter& center,
                                 const FireWallSwitch& askServer);

    // What the facade needs of the monitor link.
    struct MonitorLink {
        QxFirewallClient::ServerCall callServer;     // a call to the monitor's server
        std::function<bool()> registerClient;        // true when the server is reachable now
        std::function<void()> registerInBackground;  // ends in "RegisterNetClientDidEnd"
    };

    static constexpr std::chrono::minutes groupTimeout() { return std::chrono::minutes(10); }
    // The longest reason or error kept from the monitor (characters).
    static constexpr qsizetype kReasonLimit = 300;

    // The process's facade, over QxNetClient, the standard defaults and the
    // default centre.
    static QxSecurity* instance();
    QxSecurity(MonitorLink link, vb::UserDefaults& defaults, vb::NotificationCenter& center);
    ~QxSecurity();
    QxSecurity(const QxSecurity&) = delete;
    QxSecurity& operator=(const QxSecurity&) = delete;

    // The object the monitor calls, passed to it by reference.
    vb::DistantObjectRef remoteDelegate() const { return remoteDelegate_; }

    // Allow or deny on a row, or on one of its lines (nullptr: the whole
    // application). An error when the monitor did not take the edit.
    vb::Result<void> changeNetConnection(const QxFWDataItemRef& row, const QxFWInfoItemRef& line);

    // The monitor's calls. A switch on clears the last failure; a switch off
    // turns the mode off.
    void fireWallSwitch(bool on);
    void fireWallMode(const QString& mode, const QString& reason);
    void fireWallSwitchFailed(const QString& error);

    // kQxFirewallModeOn, kQxFirewallModeObserving (with why under
    // fireWallModeReason()) or kQxFirewallModeOff, as the monitor last said.
    QString fireWallMode() const { return mode_; }
    QString fireWallModeReason() const { return modeReason_; }
    // Why the last switch-on failed; empty once the firewall came on or the
    // failure was dismissed.
    QString fireWallSwitchError() const { return switchError_; }
    void clearFireWallSwitchError();
    void requstLogsItemWithData(const QVariant& groups);
    void fireWallRuleDataDidChange(const QByteArray& data, int oper);

    QxFWDataItemList fwDataItemArray() const { return fwDataItemArray_; }
    QMap<QString, QxFilterItemRef> ruleItemDict() const { return ruleItemDict_; }
    QList<QxFWConnectionItemRef> connectionItemArray() const;

    // A deny condition's template from a connection record (nullptr: none);
    // nullptr when no index could be had from the monitor.
    QxConditionItemRef createConditionItem(const QxFWTcpLogRef& log, const QString& parentPath);

    // The executable of an application path (a bundle's main executable).
    static QString executablePath(const QString& processPath);

private:
    struct Group {
        QxFWConnectionItemRef item;
        vb::Clock::TimePoint seen;
    };

    void registerWithMonitor();
    void netClientDidEnd(const vb::Notification& notification);
    void editFailed(const vb::Error& error);
    void fillFWDatItem();
    void dropIdleGroups();
    void setMode(const QString& mode, const QString& reason, const QString& error);
    vb::Result<void> allowsNetConnection(const QxFWDataItemRef& row, const QxFWInfoItemRef& line);
    vb::Result<void> disNetConnection(const QxFWDataItemRef& row, const QxFWInfoItemRef& line);

    MonitorLink link_;
    vb::UserDefaults& defaults_;
    vb::NotificationCenter& center_;
    QxFirewallClient client_;
    vb::DistantObjectRef remoteDelegate_;
    vb::ObserverToken registerToken_;
    QList<Group> connectionItemArray_;
    QMap<QString, QxFilterItemRef> ruleItemDict_;
    QxFWDataItemList fwDataItemArray_;
    QString mode_ = QString::fromLatin1(kQxFirewallModeOff);
    QString modeReason_;
    QString switchError_;
};
