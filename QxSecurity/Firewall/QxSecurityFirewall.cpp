// The firewall side of QxSecurity: the monitor's remote delegate, the rows and
// the rule edits.

#include <exception>

#include "QxSecurity/QxSecurity.h"
#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/bundle.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/values/archive.h"
#include "platform/values/typed_read.h"

namespace {

// The object the monitor's firewall server calls. Nothing thrown inside a
// call travels back to the monitor (which would drop the delegate).
class RemoteFirewallDelegate : public vb::Vendable {
public:
    // Maps each selector the monitor may call to a method of the owner. The lambdas read arguments
    // with value(), which yields an empty variant for a missing one: a call with too few arguments
    // arrives as false, 0 or an empty string. Each returns an empty variant, whether or not the
    // owner's method succeeded.
    explicit RemoteFirewallDelegate(QxSecurity* owner) : owner_(owner) {
        addProtocol(QStringLiteral("QxFWNetServerDelegate"));
        addMethod(QStringLiteral("fireWallSwitch:"), [this](const QVariantList& a) {
            guarded("fireWallSwitch:", [&] { owner_->fireWallSwitch(a.value(0).toBool()); });
            return QVariant();
        });
        addMethod(QStringLiteral("fireWallMode:reason:"), [this](const QVariantList& a) {
            guarded("fireWallMode:reason:",
                    [&] { owner_->fireWallMode(a.value(0).toString(), a.value(1).toString()); });
            return QVariant();
        });
        addMethod(QStringLiteral("fireWallSwitchFailed:"), [this](const QVariantList& a) {
            guarded("fireWallSwitchFailed:", [&] { owner_->fireWallSwitchFailed(a.value(0).toString()); });
            return QVariant();
        });
        addMethod(QStringLiteral("requstLogsItemWithData:"), [this](const QVariantList& a) {
            // The argument is passed on unconverted because requstLogsItemWithData() checks its
            // shape itself.
            guarded("requstLogsItemWithData:", [&] { owner_->requstLogsItemWithData(a.value(0)); });
            return QVariant();
        });
        addMethod(QStringLiteral("fireWallRuleDataDidChange:oper:"), [this](const QVariantList& a) {
            guarded("fireWallRuleDataDidChange:oper:",
                    [&] { owner_->fireWallRuleDataDidChange(a.value(0).toByteArray(), a.value(1).toInt()); });
            return QVariant();
        });
    }
    // Called by the owner's destructor. The delegate is held by shared pointer and may outlive the
    // owner; from then on guarded() turns each call into a no-op.
    void forget() { owner_ = nullptr; }

private:
    // Runs one call for the owner and stops anything it throws, including types not derived from
    // std::exception. The selector serves only to name the call in the log.
    template <class F>
    void guarded(const char* selector, F&& body) {
        if (!owner_) return;
        try {
            body();
        } catch (const std::exception& e) {
            vb::logAt(vb::LogLevel::Error, "firewall", "%s: %s", selector, e.what());
        } catch (...) {
            vb::logAt(vb::LogLevel::Error, "firewall", "%s: failed", selector);
        }
    }

    // Not owned: the owner holds this delegate, so a shared pointer back would keep both alive.
    QxSecurity* owner_;
};

// Tells a link that has to be registered anew from an edit the monitor refused. Failed belongs
// here because the client also uses it when the server hands out no rule manager.
bool linkLost(vb::CallError error) {
    return error == vb::CallError::PeerGone || error == vb::CallError::ObjectGone || error == vb::CallError::Timeout ||
           error == vb::CallError::Failed;
}

// A rule like `rule` with its own condition list; the conditions are shared.
QxFilterItemRef copyRule(const QxFilterItemRef& rule, const QList<QxConditionItemRef>& conditions) {
    // The round trip through the archive gives a separate rule object, so rows already handed out
    // keep the rule they were built with. The picture and display name are then set by hand, and
    // the unarchived conditions are replaced by the caller's own objects, which keeps comparisons
    // by pointer working. Null means the copy failed; callers then leave the table as it is.
    QString why;
    auto copy = vb::unarchiveObject<QxFilterItem>(vb::archivedData(rule), QxFilterItem::archiveClasses(), &why);
    if (!copy) return nullptr;
    copy->initImage();
    copy->setDisplayName(rule->displayName());
    copy->setFilterCondition(conditions);
    return copy;
}

}  // namespace

QxSecurity* QxSecurity::instance() {
    // The lambda runs once, on the first call, so the death handler below is connected a single
    // time. The object is never deleted.
    static QxSecurity* const facade = [] {
        QxNetClient* client = QxNetClient::shareClient();
        MonitorLink link{
            [client](const QString& selector, const QVariantList& args) { return client->callServer(selector, args); },
            [client] { return client->registerClient(); }, [client] { client->startRegisterWithThread(); }};
        auto* made =
            new QxSecurity(std::move(link), vb::UserDefaults::standard(), vb::NotificationCenter::defaultCenter());
        // A monitor that ends takes the registration with it.
        QObject::connect(&vb::DistantObjectCenter::instance(), &vb::DistantObjectCenter::connectionDidDie,
                         &vb::DistantObjectCenter::instance(), [client](const QString&) {
                             // Registers at once if that works and leaves it to the background
                             // thread otherwise.
                             if (!client->registerClient()) client->startRegisterWithThread();
                         });
        return made;
    }();
    return facade;
}

// client_ takes its function from the member link_, since the parameter of that name has been
// moved from; link_ must therefore stay declared before client_. The defaults and the center are
// kept as references and have to outlive this object.
QxSecurity::QxSecurity(MonitorLink link, vb::UserDefaults& defaults, vb::NotificationCenter& center)
    : link_(std::move(link)), defaults_(defaults), center_(center), client_(link_.callServer) {
    QxFilterItem::registerArchiveClass();
    remoteDelegate_ = std::make_shared<RemoteFirewallDelegate>(this);
    // Observing starts before any registration is tried, so the end of a background attempt cannot
    // be missed.
    registerToken_ = center_.observe(QString::fromLatin1(kRegisterNetClientDidEnd), nullptr,
                                     [this](const vb::Notification& n) { netClientDidEnd(n); });
    // A registration that succeeds at once is followed by the delegate's own registration here.
    // After a background attempt, netClientDidEnd() does that step.
    if (link_.registerClient && link_.registerClient()) {
        registerWithMonitor();
    } else if (link_.registerInBackground) {
        link_.registerInBackground();
    }
}

QxSecurity::~QxSecurity() {
    // The observer goes first, so no late notification starts a registration from a half-destroyed
    // object. The cast below holds because the constructor stores nothing but a
    // RemoteFirewallDelegate.
    registerToken_ = {};
    std::static_pointer_cast<RemoteFirewallDelegate>(remoteDelegate_)->forget();
}

// Hands the monitor the delegate through which it reports modes, connections and rules. A lost
// link starts a background registration, whose end leads back here through netClientDidEnd(); a
// refusal is only logged and not tried again.
void QxSecurity::registerWithMonitor() {
    if (!link_.callServer) return;
    const vb::CallResult sent =
        link_.callServer(QStringLiteral("registerFireWallDelegate:"), {vb::objectValue(remoteDelegate_)});
    if (sent) return;
    vb::logAt(vb::LogLevel::Warning, "firewall", "registration with the monitor: %s", qPrintable(sent.message));
    if (linkLost(sent.error) && link_.registerInBackground) link_.registerInBackground();
}

void QxSecurity::netClientDidEnd(const vb::Notification& notification) {
    try {
        const QVariant outcome = notification.userInfo.value(QString::fromLatin1(QxNotificationObjectKey));
        // Only an outcome that is present and false stops here. A notification without one counts
        // as success.
        if (outcome.isValid() && !outcome.toBool()) return;
        registerWithMonitor();
    } catch (...) {
        vb::logAt(vb::LogLevel::Error, "firewall", "registration with the monitor failed");
    }
}

// Brings the two sides together again after a failed edit. It reads the client's last error kind,
// so it must be called right after the failure, before another client call overwrites that. With
// the link lost, only a background registration is started; otherwise registering again makes the
// monitor send its table, which replaces the local copy.
void QxSecurity::editFailed(const vb::Error& error) {
    vb::logTextAt(vb::LogLevel::Warning, "firewall", QStringLiteral("rule edit: ") + error.text());
    if (linkLost(client_.lastCallError())) {
        if (link_.registerInBackground) link_.registerInBackground();
        return;
    }
    // The monitor answers a registration with its whole table.
    registerWithMonitor();
}

void QxSecurity::fireWallSwitch(bool on) {
    defaults_.setBool(on, QxKey::kSecurityFileMonKextLoad);
    // The value is stored before the notification goes out, so an observer that reads the setting
    // finds the new one.
    defaults_.synchronize();
    center_.postNotificationName(QLatin1String(kSecurityFileMonKextLoadNotify), this);
    // The mode follows the switch until the monitor says more.
    if (on)
        setMode(mode_ == QLatin1String(kQxFirewallModeOff) ? QString::fromLatin1(kQxFirewallModeOn) : mode_,
                modeReason_, {});
    else
        setMode(QString::fromLatin1(kQxFirewallModeOff), {}, switchError_);
}

void QxSecurity::fireWallMode(const QString& mode, const QString& reason) {
    const bool known = mode == QLatin1String(kQxFirewallModeOn) || mode == QLatin1String(kQxFirewallModeObserving) ||
                       mode == QLatin1String(kQxFirewallModeOff);
    // Other parts compare the mode with these three values, so anything else leaves mode, reason
    // and error untouched. The log line takes at most 64 characters of the unknown text.
    if (!known) {
        vb::logAt(vb::LogLevel::Warning, "firewall", "an unknown firewall mode kept out: %s",
                  qPrintable(mode.left(64)));
        return;
    }
    const bool observing = mode == QLatin1String(kQxFirewallModeObserving);
    // A reason is kept only while observing, cut to the limit, and an error only while off. Any
    // other pairing is cleared here.
    setMode(mode, observing ? reason.left(kReasonLimit) : QString(),
            mode == QLatin1String(kQxFirewallModeOff) ? switchError_ : QString());
}

void QxSecurity::fireWallSwitchFailed(const QString& error) {
    const QString why = error.trimmed().isEmpty() ? QStringLiteral("unknown error") : error.trimmed();
    setMode(QString::fromLatin1(kQxFirewallModeOff), {}, why.left(kReasonLimit));
}

// Goes through setMode(), so observers are told only if there was an error to clear.
void QxSecurity::clearFireWallSwitchError() { setMode(mode_, modeReason_, {}); }

void QxSecurity::setMode(const QString& mode, const QString& reason, const QString& error) {
    // Repeated reports of the same state cause no notification. The arguments may be references to
    // the members themselves, as in clearFireWallSwitchError(); this is harmless because each
    // member is assigned only from its own counterpart.
    if (mode == mode_ && reason == modeReason_ && error == switchError_) return;
    mode_ = mode;
    modeReason_ = reason;
    switchError_ = error;
    center_.postNotificationName(QLatin1String(kQxSecurityFWModeChanged), this);
}

// Strips the time stamps and returns a new list that shares the items. Groups past their timeout
// still appear until the rows are next rebuilt.
QList<QxFWConnectionItemRef> QxSecurity::connectionItemArray() const {
    QList<QxFWConnectionItemRef> items;
    items.reserve(connectionItemArray_.size());
    for (const auto& group : connectionItemArray_) items.append(group.item);
    return items;
}

void QxSecurity::requstLogsItemWithData(const QVariant& groups) {
    if (!groups.isValid() || groups.isNull()) return;
    if (!vb::read::isArray(groups)) return;
    // The batch is read completely before the stored groups are touched, so a malformed entry
    // leaves them as they were. An empty list is valid: it adds nothing but still rebuilds the
    // rows, which drops groups that have timed out.
    QList<QxFWConnectionItemRef> incoming;
    for (const QVariant& dict : groups.toList()) {
        if (!vb::read::isDictionary(dict)) return;
        auto item = QxFWConnectionItem::initWithDict(dict.toMap());
        if (!item) return;  // the whole batch is dropped
        incoming.append(item);
    }
    // One monotonic time for the whole batch, so changes to the system clock do not age the
    // groups.
    const vb::Clock::TimePoint seen = vb::monotonicNow();
    // A stored group gives way to an incoming one with the same path and name. With A and B
    // stored, a new A leaves B followed by the new A. Groups without a path are never replaced and
    // leave only through dropIdleGroups().
    connectionItemArray_.removeIf([&](const Group& stored) {
        const QString path = stored.item->processPath();
        if (path.isNull()) return false;
        for (const auto& item : incoming) {
            if (item->processPath() == path && item->processName() == stored.item->processName()) return true;
        }
        return false;
    });
    for (const auto& item : incoming) connectionItemArray_.append({item, seen});
    fillFWDatItem();
}

void QxSecurity::fireWallRuleDataDidChange(const QByteArray& data, int oper) {
    QString why;
    const QVariant value = vb::unarchiveValue(data, QxFilterItem::archiveClasses(), &why);
    if (!value.isValid() || value.isNull()) {
        vb::logAt(vb::LogLevel::Warning, "firewall", "rule data of operation %d dropped: %s", oper, qPrintable(why));
        return;
    }
    // Only operation 4 changes the stored rules. For other codes the data has to unarchive, but
    // its content is not applied.
    if (oper == 4) {
        // A whole table replaces the copy; anything else keeps it, and the
        // rows are rebuilt as after every operation that unarchived.
        QMap<QString, QxFilterItemRef> rules;
        // The table is collected in a local map and taken over whole: the first entry that is no
        // rule clears the flag and the old table stays. An empty dictionary is a valid table and
        // removes every rule.
        bool table = vb::read::isDictionary(value);
        const QVariantMap all = table ? value.toMap() : QVariantMap();
        for (auto it = all.cbegin(); table && it != all.cend(); ++it) {
            auto rule = vb::archivableFrom<QxFilterItem>(it.value());
            table = rule != nullptr;
            if (!rule) break;
            rule->initImage();
            rules.insert(it.key(), rule);
        }
        if (table)
            ruleItemDict_ = rules;
        else
            vb::logAt(vb::LogLevel::Warning, "firewall",
                      "a rule table of operation 4 that is no table of rules kept out");
    }
    fillFWDatItem();
}

// Turns an application folder such as /Applications/Foo.app into the path of the program inside
// it. Row keys and newly made rules both use this form. A path that is no valid bundle, or whose
// bundle names no executable, comes back unchanged.
QString QxSecurity::executablePath(const QString& processPath) {
    if (processPath.isEmpty()) return processPath;
    const vb::Bundle bundle = vb::Bundle::fromMacPath(processPath);
    if (bundle.isValid()) {
        const QString exe = bundle.executablePath();
        if (!exe.isEmpty()) return exe;
    }
    return processPath;
}

// Age counts from the batch that last delivered the group, not from its traffic, and a group
// exactly at the timeout goes too. This runs only when the rows are rebuilt.
void QxSecurity::dropIdleGroups() {
    const vb::Clock::TimePoint now = vb::monotonicNow();
    connectionItemArray_.removeIf([&](const Group& g) { return now - g.seen >= groupTimeout(); });
}

// Builds all rows anew from the stored groups and rules, so it must follow each change to either.
// New row objects are needed because a row keeps its list of lines once built. Rows with
// connections come first, then rules without any, in key order.
void QxSecurity::fillFWDatItem() {
    dropIdleGroups();
    QxFWDataItemList rows;
    QSet<QString> used;
    for (const auto& group : connectionItemArray_) {
        auto row = std::make_shared<QxFWDataItem>();
        row->setFwConnectionItem(group.item);
        QString key = executablePath(group.item->processPath());
        // A group whose connections belong to a different program gets a key of both paths: /a/b
        // with self path /c/d gives "/a/b,/c/d". A key without a rule leaves the row's rule null.
        if (!group.item->selfPath().isEmpty()) key += QLatin1Char(',') + group.item->selfPath();
        row->setFilterItem(ruleItemDict_.value(key));
        rows.append(row);
        used.insert(key);
    }
    for (auto it = ruleItemDict_.cbegin(); it != ruleItemDict_.cend(); ++it) {
        if (used.contains(it.key())) continue;
        auto row = std::make_shared<QxFWDataItem>();
        row->setFilterItem(it.value());
        rows.append(row);
    }
    // Stored before the notification, so observers that ask for the rows see the same list as the
    // one sent along.
    fwDataItemArray_ = rows;
    center_.postNotificationName(QLatin1String(kQxSecurityFWChanged), this,
                                 {{QLatin1String(kQxSecurityFWDataKey), QVariant::fromValue(rows)}});
}

// Works as a toggle. A line with a condition is allowed again and one without is blocked; without
// a line, the whole application is allowed only if it is wholly blocked. A row with just some
// conditions, state 1, therefore becomes fully blocked.
vb::Result<void> QxSecurity::changeNetConnection(const QxFWDataItemRef& row, const QxFWInfoItemRef& line) {
    if (!row) return vb::Error{QStringLiteral("firewall"), 0, QStringLiteral("no row")};
    const bool allow = line ? line->condition() != nullptr : row->disableType() == QxFWDataItem::kDisableAll;
    return allow ? allowsNetConnection(row, line) : disNetConnection(row, line);
}

// Takes back one condition, or the whole rule with all its conditions when no line is given. The
// monitor is asked first and the local table changes only after it accepted. A line passed here
// must carry a condition, which changeNetConnection() ensures.
vb::Result<void> QxSecurity::allowsNetConnection(const QxFWDataItemRef& row, const QxFWInfoItemRef& line) {
    const QxFilterItemRef rule = row->filterItem();
    if (!rule) return vb::Error{QStringLiteral("firewall"), 0, QStringLiteral("the application has no rule")};
    if (line) {
        const QxConditionItemRef condition = line->condition();
        if (auto sent = client_.removeConditionItem(condition, rule->key()); !sent) {
            editFailed(sent.error());
            return sent;
        }
        QList<QxConditionItemRef> kept = rule->filterCondition();
        // Comparing pointers is not enough: a table received since the row was built holds new
        // objects for the same conditions. Those are recognised by equal index and content.
        kept.removeIf([&](const QxConditionItemRef& c) {
            return c == condition || (c && c->index() == condition->index() &&
                                      c->compareCondition(condition) == QxConditionItem::kSameCondition);
        });
        const QString key = rule->key();
        // The copy starts from the table's current rule, or from the row's if the table no longer
        // has it. Removing the last condition leaves a rule with an empty list, which shows as not
        // blocked.
        if (auto copy = copyRule(ruleItemDict_.value(key, rule), kept)) ruleItemDict_.insert(key, copy);
    } else {
        if (auto sent = client_.removeFilterRule(rule); !sent) {
            editFailed(sent.error());
            return sent;
        }
        ruleItemDict_.remove(rule->key());
    }
    fillFWDatItem();
    return {};
}

// Blocks one connection, or the whole application when no line is given. The rule comes from the
// row, else from the table, else it is made from the group; a row with neither rule nor group is
// an error. As with allowing, the local table follows only after the monitor accepted the edit.
vb::Result<void> QxSecurity::disNetConnection(const QxFWDataItemRef& row, const QxFWInfoItemRef& line) {
    const QxFWConnectionItemRef group = row->fwConnectionItem();
    const QString exe = group ? executablePath(group->processPath()) : QString();
    QxFilterItemRef rule = row->filterItem();
    if (!rule && !exe.isEmpty()) rule = ruleItemDict_.value(exe);
    if (!rule) {
        if (!group) return vb::Error{QStringLiteral("firewall"), 0, QStringLiteral("the row has no application")};
        rule = QxFilterItem::initWithPath(exe, group->selfPath());
        rule->setDisplayName(group->processName());
    }
    QxConditionItemRef condition;
    if (line) {
        condition = createConditionItem(line->logItem(), exe);
    } else {
        // The whole application: any address, port and protocol, on the
        // template of the row's first record; a row without one (a rule-only
        // row) gets a condition without a record.
        const QList<QxFWInfoItemRef> lines = row->infoItems();
        // The first line may itself come from a condition and have no record;
        // createConditionItem() accepts null for that case too.
        condition = createConditionItem(lines.isEmpty() ? nullptr : lines.first()->logItem(), exe);
        if (condition) {
            // These three override what the record supplied. The any-address kind is what makes
            // disableType() report the application as wholly blocked.
            condition->setServerType(QxConditionItem::kServerAny);
            condition->setPort(0);
            condition->setProtocl(0);
        }
    }
    if (!condition) {
        const vb::Error error{QStringLiteral("firewall"), 0, QStringLiteral("no condition index from the monitor")};
        editFailed(error);
        return error;
    }
    condition->setConnectType(QxConditionItem::kConnectDeny);
    if (auto sent = client_.addNewCondition(rule, condition); !sent) {
        editFailed(sent.error());
        return sent;
    }
    // The condition is added to a copy of the list, so the rule object that existing rows share is
    // not changed.
    QList<QxConditionItemRef> conditions = rule->filterCondition();
    conditions.append(condition);
    // The key is taken from the copy, because a rule made just above has no entry in the table
    // yet.
    if (auto copy = copyRule(rule, conditions)) ruleItemDict_.insert(copy->key(), copy);
    fillFWDatItem();
    return {};
}

// Makes a condition from a connection record, or an any-address one when there is no record. Null
// means the monitor gave no index. The connection type is left to the caller, which must set it
// before sending.
QxConditionItemRef QxSecurity::createConditionItem(const QxFWTcpLogRef& log, const QString& parentPath) {
    const std::optional<int> index = client_.currentConditionIndex();
    if (!index) return nullptr;
    auto condition = std::make_shared<QxConditionItem>();
    if (!log) {
        condition->setServerType(QxConditionItem::kServerAny);
    } else if (!log->remoteHost.isNull()) {
        condition->setServerType(QxConditionItem::kServerDomain);
        condition->setAddress(log->remoteHost);
    } else {
        condition->setServerType(QxConditionItem::kServerIp);
        condition->setAddress(log->remoteIp);
    }
    condition->setDomains(log ? log->domain : 0);
    condition->setPort(log ? log->remotePort : 0);
    const int protocol = log ? log->protocol : 0;
    // Only ICMP (1), TCP (6) and UDP (17) are kept; another protocol number, such as 2, becomes 0.
    condition->setProtocl(protocol == 1 || protocol == 6 || protocol == 17 ? protocol : 0);
    condition->setUntilQuit(false);
    condition->setIsOn(true);
    // One above the highest index in use: 0 gives 1, 7 gives 8. Asking does not reserve the
    // number, so the condition should be sent before another is made.
    condition->setIndex(*index + 1);
    if (log) {
        const QString processPath = QxPathUtils::convertPathByPid(log->pid);
        // The process path is recorded only when it differs from the application's executable, for
        // example for a helper program. parentPath must already have gone through
        // executablePath(), or the application itself would look like a different process.
        condition->setSelfPath(processPath == parentPath ? QString() : processPath);
        condition->setPidLayer(log->pidLayer);
    }
    return condition;
}
