/*
 * Plays the monitor inside the test process and builds the data it would send. A test hands link()
 * to the code under test; its calls arrive in serve(), where a registration stores the caller's
 * object as delegate and, by default, is answered at once with the rule table. From then on
 * sendTable() and sendGroups() push data the other way through that delegate, so a registration
 * has to come before either. Edits go to the ScriptedManager, which only notes them in calls: the
 * table stays as the test filled it.
 */
#pragma once
// A scripted monitor for the firewall's main-application side: its server
// (registration, the rule manager by reference) and its rule manager, which
// records every edit, as local distributed objects; and the records, groups,
// conditions and rules the monitor sends.

#include <stdexcept>

#include "QxSecurity/Firewall/QxFWDisplayItems.h"
#include "QxSecurity/QxSecurity.h"
#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "platform/distobj/distobj.h"
#include "platform/values/archive.h"

#include <gtest/gtest.h>

namespace vb::test::firewall {

struct Record {
    uint64_t index;
    QString text;
    bool host;
    int port;
    int protocol;
    bool connected = true;
    float upSpeed = 0;
};

// The byte counts follow from the index, so a test can tell from the numbers which record it sees:
// index 3 gives 300 in and 30 out, index 0 gives zero for both.
inline QByteArray recordData(const Record& r) {
    QxFWNetData d{};
    d.index = r.index;
    d.bytesIn = 100 * r.index;
    d.bytesOut = 10 * r.index;
    d.setText(r.text);
    d.hostFlag = r.host ? 1 : 0;
    d.port = r.port;
    d.domain = 2;
    d.protocol = r.protocol;
    d.upSpeed = r.upSpeed;
    d.display = r.connected ? 1 : 0;
    return d.toData();
}

inline QVariantMap group(const QString& path, const QString& name, const QList<Record>& records,
                         const QString& self = {}) {
    // The speeds and totals are fixed and are not the sums of the records' own counts.
    QVariantMap g{{QStringLiteral("processPath"), path},
                  {QStringLiteral("processName"), name},
                  {QStringLiteral("upSpeed"), 2.9},
                  {QStringLiteral("downSpeed"), 0.9},
                  {QStringLiteral("totalOut"), quint64(1000)},
                  {QStringLiteral("totalIn"), quint64(2000)}};
    // Null and empty differ here: the default leaves selfPath out of the map, an empty but
    // non-null string is sent as a value.
    if (!self.isNull()) g.insert(QStringLiteral("selfPath"), self);
    QVariantList logs;
    for (const auto& r : records) logs.append(recordData(r));
    g.insert(QStringLiteral("tcpLog"), logs);
    return g;
}

// Builds a condition that denies and is switched on. A null address is left unset, and the default
// index of 1 is the same for each call, so conditions that must differ by index need their own.
inline QxConditionItemRef condition(int32_t kind, const QString& address, int port, int protocol, int32_t index = 1) {
    auto c = std::make_shared<QxConditionItem>();
    c->setServerType(kind);
    if (!address.isNull()) c->setAddress(address);
    c->setPort(port);
    c->setProtocl(protocol);
    c->setConnectType(QxConditionItem::kConnectDeny);
    c->setIsOn(true);
    c->setIndex(index);
    return c;
}

inline QxFilterItemRef rule(const QString& path, const QList<QxConditionItemRef>& conditions,
                            const QString& child = {}) {
    auto r = QxFilterItem::initWithPath(path, child);
    r->setFilterCondition(conditions);
    return r;
}

class ScriptedManager : public vb::Vendable {
public:
    ScriptedManager() {
        addProtocol(QStringLiteral("QxFWMangerDelegate"));
        for (const char* selector :
             {"addNewCondition:condition:", "removeConditionItem:fliterKey:", "removeFilterRule:"}) {
            const QString s = QString::fromLatin1(selector);
            // The selector is captured by value because the handler outlives the loop; each one
            // then logs under its own name.
            addMethod(s, [this, s](const QVariantList& a) {
                // Throws before the append, so a refused edit leaves no entry in calls.
                if (refuse) throw std::runtime_error("the rule store is full");
                calls.append({s, a});
                return QVariant();
            });
        }
        addMethod(QStringLiteral("currentConditionIndex"), [this](const QVariantList&) {
            // Has its own switch, so the index question can fail while edits still succeed, and
            // the other way round.
            if (refuseIndex) throw std::runtime_error("no index");
            return QVariant(index);
        });
    }
    QList<std::pair<QString, QVariantList>> calls;
    bool refuse = false;
    bool refuseIndex = false;
    int index = 7;
};

class ScriptedMonitor {
public:
    // The three functions keep a pointer to this monitor, which therefore has to outlive whatever
    // holds the link. They read reachable at each call, so a test can cut the connection halfway.
    QxSecurity::MonitorLink link() {
        return {[this](const QString& selector, const QVariantList& args) { return serve(selector, args); },
                [this] { return reachable; }, [this] { ++backgroundRegistrations; }};
    }

    vb::CallResult serve(const QString& selector, const QVariantList& args) {
        if (!reachable) return vb::CallResult::failure(vb::CallError::PeerGone, QStringLiteral("no monitor"));
        if (selector == QLatin1String("registerFireWallDelegate:")) {
            ++registrations;
            delegate = vb::distantObjectFrom(args.value(0));
            // The table goes out before the registration itself returns, so the caller must be
            // ready to receive it by then.
            if (answersRegistration) sendTable();
            return {};
        }
        if (selector == QLatin1String("fireWallManagerDelegate")) return {vb::objectValue(manager), {}, {}};
        return vb::CallResult::failure(vb::CallError::NoSuchMethod, selector);
    }

    // Operation 4, as the monitor's firewall server sends it.
    void sendTable() {
        QVariantMap all;
        // Rules are filed under their key; of two rules with the same key the later one replaces
        // the earlier.
        for (const auto& r : table) all.insert(r->key(), vb::archivableValue(r));
        ASSERT_TRUE(delegate->call(QStringLiteral("fireWallRuleDataDidChange:oper:"), {vb::archivedData(all), 4}));
    }
    void sendGroups(const QVariantList& groups) {
        ASSERT_TRUE(delegate->call(QStringLiteral("requstLogsItemWithData:"), {QVariant(groups)}));
    }

    bool reachable = true;
    bool answersRegistration = true;  // with operation 4
    int registrations = 0;
    int backgroundRegistrations = 0;
    QList<QxFilterItemRef> table;
    vb::DistantObjectRef delegate;
    std::shared_ptr<ScriptedManager> manager = std::make_shared<ScriptedManager>();
};

}  // namespace vb::test::firewall
