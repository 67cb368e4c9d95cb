/*
 * Joins the firewall's rule manager and kernel control to two listeners: a remote delegate in the
 * main application and a local one in the monitor. The constructor hooks the object into both
 * sources. Rule changes then funnel through fireWallRuleDataDidChange, while connection groups
 * gather in requstLogsItem until requstLogsItemEnd sends them. Switch changes go out as a
 * notification from postSwitch, and the outcome of a background start also goes to both delegates.
 * Remote calls other than the one for connection groups pass through callServerDelegate, which
 * drops a delegate whose call fails.
 */
#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"

#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"

#include <utility>

namespace {

// The rule manager as the main application reaches it.
class RuleManagerObject : public vb::Vendable {
public:
    // Each selector unpacks its arguments by position. An argument the caller left out reads as a
    // default, so a short list gives empty bytes, an empty key or 0 rather than an access past the
    // end. Apart from currentConditionIndex, the selectors answer an empty value whether or not
    // the change worked.
    explicit RuleManagerObject(QxFirewallManager& manager) : manager_(manager) {
        addProtocol(QStringLiteral("QxFWMangerDelegate"));
        auto bytes = [](const QVariantList& a, int i) { return a.value(i).toByteArray(); };
        addMethod(QStringLiteral("addFilterRule:"), [this, bytes](const QVariantList& a) {
            report(manager_.addFilterRule(bytes(a, 0)));
            return QVariant();
        });
        addMethod(QStringLiteral("addCondition:condition:"), [this, bytes](const QVariantList& a) {
            report(manager_.addCondition(bytes(a, 0), bytes(a, 1)));
            return QVariant();
        });
        addMethod(QStringLiteral("addNewCondition:condition:"), [this, bytes](const QVariantList& a) {
            report(manager_.addNewCondition(bytes(a, 0), bytes(a, 1)));
            return QVariant();
        });
        addMethod(QStringLiteral("replaceConditionItem:condition:index:"), [this, bytes](const QVariantList& a) {
            report(manager_.replaceConditionItem(bytes(a, 0), bytes(a, 1), a.value(2).toULongLong()));
            return QVariant();
        });
        addMethod(QStringLiteral("removeFilterRule:"), [this, bytes](const QVariantList& a) {
            report(manager_.removeFilterRule(bytes(a, 0)));
            return QVariant();
        });
        addMethod(QStringLiteral("removeConditionItem:fliterKey:"), [this, bytes](const QVariantList& a) {
            report(manager_.removeConditionItem(bytes(a, 0), a.value(1).toString()));
            return QVariant();
        });
        addMethod(QStringLiteral("removeConditionItemByPid:"), [this](const QVariantList& a) {
            manager_.removeConditionItemByPid(a.value(0).toInt());
            return QVariant();
        });
        addMethod(QStringLiteral("revertAllRule"), [this](const QVariantList&) {
            manager_.revertAllRule();
            return QVariant();
        });
        addMethod(QStringLiteral("updataFilterRule:filter:contion:"), [this, bytes](const QVariantList& a) {
            report(manager_.updataFilterRule(a.value(0).toInt(), bytes(a, 1), bytes(a, 2)));
            return QVariant();
        });
        addMethod(QStringLiteral("currentConditionIndex"),
                  [this](const QVariantList&) { return QVariant(manager_.currentConditionIndex()); });
    }

private:
    // The remote caller gets no error back, so this log line is where a refused rule change shows
    // up.
    static void report(const vb::Result<void>& result) {
        if (!result) vb::logTextAt(vb::LogLevel::Warning, "firewall", result.error().text());
    }

    // Not owned: the manager must outlive this object, which is shared and can be held by others
    // after the server lets go of it.
    QxFirewallManager& manager_;
};

}  // namespace

QxFWNetServer* QxFWNetServer::shareServer() {
    // Built once, at the first call, and never deleted, so the hooks set in the constructor stay
    // in place until the process ends.
    static QxFWNetServer* const instance = new QxFWNetServer(
        QxFirewallManager::shareManager(), QxFWKextManager::shareManager(), vb::NotificationCenter::defaultCenter());
    return instance;
}

QxFWNetServer::QxFWNetServer(QxFirewallManager& rules, QxFWKextManager& kernel, vb::NotificationCenter& center)
    : firewallManager_(rules), kernel_(kernel), center_(center) {
    // The sources are given the plain address of this object, and the link handler below captures
    // it too. The destructor must therefore take back each of the four hooks.
    kernel_.setTcpRequstDelegate(this);
    kernel_.setFwKextManagerDelegate(this);
    firewallManager_.setDelegate(this);
    kernel_.setLinkLostHandler([this] {
        vb::logAt(vb::LogLevel::Error, "firewall", "the kernel host is gone: the firewall is off");
        postSwitch(false);
        fireWallSwitch(false);
        if (localDelegate_) localDelegate_->fireWallSwitch(false);
    });
}

QxFWNetServer::~QxFWNetServer() {
    // Another object may have become the rule manager's delegate since; it is left in place.
    if (firewallManager_.delegate() == this) firewallManager_.setDelegate(nullptr);
    kernel_.setTcpRequstDelegate(nullptr);
    kernel_.setFwKextManagerDelegate(nullptr);
    kernel_.setLinkLostHandler({});
}

void QxFWNetServer::postSwitch(bool on) {
    // "object" is the state the caller announces, while "mode" is read from the kernel control at
    // this moment. The kernel control must therefore be in its new state before this is called.
    QVariantMap info{{QStringLiteral("object"), on}, {QStringLiteral("mode"), fireWallMode()}};
    QString reason;
    if (kernel_.isStarted() && !kernel_.hostFilters(&reason)) info.insert(QStringLiteral("reason"), reason);
    center_.postNotificationName(QString::fromLatin1(kFWListenSwitchNotification), nullptr, info);
}

QString QxFWNetServer::fireWallMode() const {
    if (!kernel_.isStarted()) return QString::fromLatin1(kModeOff);
    // A running listener is not enough for kModeOn: the host must also filter, otherwise
    // connections are only logged.
    return QString::fromLatin1(kernel_.hostFilters() ? kModeOn : kModeObserving);
}

bool QxFWNetServer::startFWListen() {
    const bool started = kernel_.startFWListen();
    if (started) postSwitch(true);
    return started;
}

bool QxFWNetServer::startFWListenInBackground() {
    if (kernel_.isStarted()) {
        kernel_.startFWListen();  // pushes the rules again
        return true;
    }
    // The false returned below means "not on yet", not "failed"; success or failure arrives later
    // in started().
    kernel_.startFWListenInBackground([this](bool on, const QString& error) { started(on, error); });
    return false;
}

// The end of a background start. The on or off state is told first and the detail after it: the
// mode when the firewall runs, the error text when it does not.
void QxFWNetServer::started(bool on, const QString& error) {
    postSwitch(on);
    fireWallSwitch(on);
    if (localDelegate_) localDelegate_->fireWallSwitch(on);
    if (on) {
        QString reason;
        if (!kernel_.hostFilters(&reason))
            vb::logAt(vb::LogLevel::Warning, "firewall", "observing only: %s", qPrintable(reason));
        if (localDelegate_) localDelegate_->fireWallMode(fireWallMode());
        tellFireWallMode();
        return;
    }
    vb::logAt(vb::LogLevel::Error, "firewall", "[ERR] the firewall did not start: %s", qPrintable(error));
    if (localDelegate_) localDelegate_->fireWallSwitchFailed(error);
    callServerDelegate(QStringLiteral("fireWallSwitchFailed:"), {error});
}

void QxFWNetServer::tellFireWallMode() {
    if (!serverDelegate_) return;
    QString reason;
    const QString mode = fireWallMode();
    if (kernel_.isStarted()) kernel_.hostFilters(&reason);
    // A page that can say why the firewall only observes gets the reason too.
    if (!callServerDelegate(QStringLiteral("fireWallMode:reason:"), {mode, reason}))
        callServerDelegate(QStringLiteral("fireWallMode:"), {mode});
}

void QxFWNetServer::tellFireWallState() {
    // A start under way tells its outcome when it ends.
    if (kernel_.isStarting()) return;
    fireWallSwitch(kernel_.isStarted());
    if (kernel_.isStarted()) tellFireWallMode();
}

bool QxFWNetServer::stopFWListen() {
    // Released before the notification, so that the mode read in postSwitch is the one after the
    // release. The delegates are not called from here.
    kernel_.releaseHandle();
    postSwitch(false);
    return true;
}

void QxFWNetServer::stopKernelHost() { kernel_.stopKernelHost(); }

vb::DistantObjectRef QxFWNetServer::shareFireWallManagerDelegate() {
    // Made at the first request and kept, so later requests get the same object.
    if (!managerObject_) managerObject_ = std::make_shared<RuleManagerObject>(firewallManager_);
    return managerObject_;
}

// The empty value is only a placeholder: for kOperAllRules the relay builds its own dictionary
// from the rule manager.
void QxFWNetServer::loadFireWallRuleData() { fireWallRuleDataDidChange(QVariant(), kOperAllRules); }

void QxFWNetServer::ruleDataDidChange(const QxFilterItemRef& rule) {
    fireWallRuleDataDidChange(vb::archivableValue(rule), kOperRule);
}

void QxFWNetServer::removeRuleDataWithKey(const QString& key) { fireWallRuleDataDidChange(key, kOperRemoveKey); }

void QxFWNetServer::revertRuleData() { loadFireWallRuleData(); }

void QxFWNetServer::dropServerDelegate(const char* why) {
    // Logged before the reset, while the delegate is still held.
    vb::logAt(vb::LogLevel::Warning, "firewall", "the main application's firewall delegate is dropped: %s", why);
    serverDelegate_.reset();
}

bool QxFWNetServer::callServerDelegate(const QString& selector, const QVariantList& args) {
    const vb::DistantObjectRef delegate = serverDelegate_;
    if (!delegate || !delegate->respondsTo(selector)) return false;
    // True below means that the call was made, even if it failed and the delegate was dropped.
    if (const vb::CallResult sent = delegate->call(selector, args); !sent && serverDelegate_ == delegate)
        dropServerDelegate(qPrintable(sent.message));
    return true;
}

void QxFWNetServer::fireWallSwitch(bool on) {
    // On only while the listener really runs.
    callServerDelegate(QStringLiteral("fireWallSwitch:"), {on && kernel_.isStarted()});
}

// Both delegates hear of the same change in different forms: the remote one gets a binary archive,
// the local one the value itself. For kOperAllRules the object passed in is ignored.
void QxFWNetServer::fireWallRuleDataDidChange(const QVariant& object, int oper) {
    QVariant local = object;
    QVariant archived = object;
    if (oper == kOperAllRules) {
        QVariantMap rules;
        const auto& all = firewallManager_.getAllFilterItem();
        for (auto it = all.cbegin(); it != all.cend(); ++it) rules.insert(it.key(), vb::archivableValue(it.value()));
        local = rules;
        archived = rules;
    }
    const QString selector = QStringLiteral("fireWallRuleDataDidChange:oper:");
    if (serverDelegate_) {
        if (!serverDelegate_->respondsTo(selector)) {
            // A delegate that does not answer to the selector may simply not implement it and is
            // kept; it is dropped only when it is no longer valid.
            if (!serverDelegate_->isValid()) dropServerDelegate("its process is gone");
        } else {
            QString error;
            const QByteArray data = vb::archivedData(archived, vb::PlistFormat::Binary, &error);
            // An empty archive means that archiving failed, and `error` holds the reason for the
            // log.
            if (data.isEmpty())
                dropServerDelegate(qPrintable(error));
            else
                callServerDelegate(selector, {data, oper});
        }
    }
    // Reached whatever became of the remote delegate above.
    if (localDelegate_) localDelegate_->fireWallRuleDataDidChange(local, oper);
}

bool QxFWNetServer::tcpRequstAsk(const QxFWTcpLogRef&) { return true; }

void QxFWNetServer::requstLogsItem(const QList<QxFWConnectionItemRef>& items) {
    // Replaced, while the two lists below accumulate without duplicates. If A and B come first and
    // B and C before the next end, tempItemArray_ holds A, B and C, but changedItems_ only B and
    // C.
    changedItems_ = items;
    for (const auto& item : items) {
        if (!connectionItemArray_.contains(item)) connectionItemArray_.append(item);
        if (!tempItemArray_.contains(item)) tempItemArray_.append(item);
    }
}

void QxFWNetServer::requstLogsItemEnd() {
    // Taken before the call: items heard while it waits go with the next end.
    const QList<QxFWConnectionItemRef> sent = std::exchange(tempItemArray_, {});
    const QList<QxFWConnectionItemRef> changed = std::exchange(changedItems_, {});
    // Without a remote delegate the groups taken above are let go, not saved for one that
    // registers later.
    if (serverDelegate_) {
        QVariantList dicts;
        dicts.reserve(sent.size());
        for (const auto& item : sent) dicts.append(item->convertToDict());
        const vb::DistantObjectRef delegate = serverDelegate_;
        // The explicit QVariant keeps the groups together as a single argument; without it the
        // list of groups could itself be taken for the argument list.
        if (const vb::CallResult answer =
                delegate->call(QStringLiteral("requstLogsItemWithData:"), QVariantList{QVariant(dicts)});
            !answer && serverDelegate_ == delegate)
            dropServerDelegate(qPrintable(answer.message));
    }
    if (localDelegate_) localDelegate_->requstLogsItemWithData(changed);
}

void QxFWNetServer::connectionItemDropped(const QxFWConnectionItemRef& item) {
    // Also taken off the waiting list, so a dropped group is not sent at the next end.
    connectionItemArray_.removeAll(item);
    tempItemArray_.removeAll(item);
}
