#pragma once
// QxFirewallClient: sends rule edits to the monitor's rule manager, which the
// monitor's server hands out by reference ("fireWallManagerDelegate"). Rules
// and conditions travel as keyed archives of the one object; rule keys,
// indexes, process ids and operation codes as they are. A fresh manager
// reference is asked for on every call; nothing is cached and no rule data is
// kept here.
//
//   QxFirewallClient* client = QxFirewallClient::shareClient();
//   if (auto sent = client->removeFilterRule(rule); !sent) show(sent.error());
//
// Every edit answers whether the monitor took it, so that a caller keeps its
// own copy of the rules only in step with edits that arrived. Failures are
// logged as warnings; nothing is retried.

#include "qxsecurity_export.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "libFirewall/QxFirewall/FWRuleData/QxConditionItem.h"
#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"
#include "platform/distobj/distobj.h"
#include "platform/log/result.h"

class QXSECURITY_EXPORT QxFirewallClient {
public:
    // A call to the monitor's server by selector.
    using ServerCall = std::function<vb::CallResult(const QString& selector, const QVariantList& args)>;

    // The process's client, over QxNetClient.
    static QxFirewallClient* shareClient();
    explicit QxFirewallClient(ServerCall server);

    vb::Result<void> addFilterRule(const QxFilterItemRef& rule);
    vb::Result<void> addCondition(const QxFilterItemRef& rule, const QxConditionItemRef& condition);
    vb::Result<void> addNewCondition(const QxFilterItemRef& rule, const QxConditionItemRef& condition);
    vb::Result<void> replaceConditionItem(const QxFilterItemRef& rule, const QxConditionItemRef& condition,
                                          uint64_t index);
    vb::Result<void> removeFilterRule(const QxFilterItemRef& rule);
    vb::Result<void> removeConditionItem(const QxConditionItemRef& condition, const QString& fliterKey);
    vb::Result<void> removeConditionItemByPid(int pid);
    vb::Result<void> revertAllRule();
    vb::Result<void> updateRuleNotify(int oper, const QxFilterItemRef& rule, const QxConditionItemRef& condition);
    // The highest condition index in use (0 when none); nothing when the
    // manager could not be asked.
    std::optional<int> currentConditionIndex();
    // Stores key = value in the monitor's settings.
    vb::Result<void> updateFireWallMode(const QVariant& value, const QString& key);

    // The error kind of the last failed call (None after a good one), so that a
    // caller can tell a lost link from a refused edit.
    vb::CallError lastCallError() const { return lastCallError_; }

private:
    vb::Result<QVariant> send(const QString& selector, const QVariantList& args);
    static std::optional<QByteArray> archive(const vb::ArchivableRef& object);

    ServerCall server_;
    vb::CallError lastCallError_ = vb::CallError::None;
};
