/*
 * Turns each rule edit into one call by selector on the monitor's rule manager. An edit first
 * archives its objects, then send() fetches the manager and makes the call, and outcome() reduces
 * the answer to success or error. The kind of failure stays behind in lastCallError_, the one
 * state the calls share, so it has to be read before the next call. updateFireWallMode() goes
 * straight to the server instead, without the manager.
 */
#include "QxSecurity/Firewall/QxFirewallClient.h"

#include "outside/QxUtility/QxNetClient.h"
#include "platform/log/log.h"
#include "platform/values/archive.h"

namespace {

// The code is 0 for every error made here; callers that need the kind of failure ask
// lastCallError().
vb::Error error(const QString& message) { return vb::Error{QStringLiteral("firewall"), 0, message}; }

}  // namespace

QxFirewallClient* QxFirewallClient::shareClient() {
    // Built on first use and never deleted, so the pointer stays valid until the process ends.
    static QxFirewallClient* const instance =
        new QxFirewallClient([](const QString& selector, const QVariantList& args) {
            return QxNetClient::shareClient()->callServer(selector, args);
        });
    return instance;
}

QxFirewallClient::QxFirewallClient(ServerCall server) : server_(std::move(server)) {}

// Nothing comes back for a null object as well as for an empty archive, so the edits can stop
// before anything is sent. No call is made then, and lastCallError() keeps what the previous call
// left.
std::optional<QByteArray> QxFirewallClient::archive(const vb::ArchivableRef& object) {
    if (!object) return std::nullopt;
    QByteArray data = vb::archivedData(object);
    if (data.isEmpty()) return std::nullopt;
    return data;
}

// Makes two calls in a row: one to the server for the manager, one to the manager with the edit.
// Whichever step fails, fail() records the kind, logs the selector and builds the error, so
// callers need not log again.
vb::Result<QVariant> QxFirewallClient::send(const QString& selector, const QVariantList& args) {
    auto fail = [&](vb::CallError kind, const QString& message) -> vb::Result<QVariant> {
        lastCallError_ = kind;
        vb::logAt(vb::LogLevel::Warning, "firewall", "%s: %s", qPrintable(selector), qPrintable(message));
        return error(message);
    };
    // An empty std::function would throw when called, so a client built without a server reports a
    // lost peer instead.
    if (!server_) return fail(vb::CallError::PeerGone, QStringLiteral("no link to the monitor"));
    const vb::CallResult reference = server_(QStringLiteral("fireWallManagerDelegate"), {});
    if (!reference) return fail(reference.error, reference.message);
    const vb::DistantObjectRef manager = vb::distantObjectFrom(reference.value);
    // The call itself worked but its answer is no object reference. It is recorded as Failed,
    // which QxSecurity treats like a lost link.
    if (!manager) return fail(vb::CallError::Failed, QStringLiteral("the monitor handed out no rule manager"));
    const vb::CallResult sent = manager->call(selector, args);
    if (!sent) return fail(sent.error, sent.message);
    lastCallError_ = vb::CallError::None;
    return sent.value;
}

namespace {

// Drops the manager's return value: only a call that failed counts as an error.
vb::Result<void> outcome(const vb::Result<QVariant>& result) {
    if (!result) return result.error();
    return {};
}

}  // namespace

vb::Result<void> QxFirewallClient::addFilterRule(const QxFilterItemRef& rule) {
    const auto data = archive(rule);
    if (!data) return error(QStringLiteral("the rule cannot be archived"));
    return outcome(send(QStringLiteral("addFilterRule:"), {*data}));
}

vb::Result<void> QxFirewallClient::addCondition(const QxFilterItemRef& rule, const QxConditionItemRef& condition) {
    const auto r = archive(rule);
    const auto c = archive(condition);
    if (!r || !c) return error(QStringLiteral("the rule or condition cannot be archived"));
    return outcome(send(QStringLiteral("addCondition:condition:"), {*r, *c}));
}

vb::Result<void> QxFirewallClient::addNewCondition(const QxFilterItemRef& rule, const QxConditionItemRef& condition) {
    const auto r = archive(rule);
    const auto c = archive(condition);
    if (!r || !c) return error(QStringLiteral("the rule or condition cannot be archived"));
    return outcome(send(QStringLiteral("addNewCondition:condition:"), {*r, *c}));
}

vb::Result<void> QxFirewallClient::replaceConditionItem(const QxFilterItemRef& rule,
                                                        const QxConditionItemRef& condition, uint64_t index) {
    const auto r = archive(rule);
    const auto c = archive(condition);
    if (!r || !c) return error(QStringLiteral("the rule or condition cannot be archived"));
    // The argument order follows the selector's parts. The index is wrapped explicitly as
    // qulonglong, so the variant holds an unsigned 64-bit number.
    return outcome(send(QStringLiteral("replaceConditionItem:condition:index:"),
                        {*r, *c, QVariant::fromValue<qulonglong>(index)}));
}

vb::Result<void> QxFirewallClient::removeFilterRule(const QxFilterItemRef& rule) {
    const auto data = archive(rule);
    if (!data) return error(QStringLiteral("the rule cannot be archived"));
    return outcome(send(QStringLiteral("removeFilterRule:"), {*data}));
}

vb::Result<void> QxFirewallClient::removeConditionItem(const QxConditionItemRef& condition, const QString& fliterKey) {
    const auto data = archive(condition);
    if (!data) return error(QStringLiteral("the condition cannot be archived"));
    return outcome(send(QStringLiteral("removeConditionItem:fliterKey:"), {*data, fliterKey}));
}

vb::Result<void> QxFirewallClient::removeConditionItemByPid(int pid) {
    return outcome(send(QStringLiteral("removeConditionItemByPid:"), {pid}));
}

vb::Result<void> QxFirewallClient::revertAllRule() { return outcome(send(QStringLiteral("revertAllRule"), {})); }

vb::Result<void> QxFirewallClient::updateRuleNotify(int oper, const QxFilterItemRef& rule,
                                                    const QxConditionItemRef& condition) {
    const auto r = archive(rule);
    const auto c = archive(condition);
    if (!r || !c) return error(QStringLiteral("the rule or condition cannot be archived"));
    // The selector text is what reaches the manager, so renaming this method does not change the
    // call. The operation code goes first, then the rule and the condition.
    return outcome(send(QStringLiteral("updataFilterRule:filter:contion:"), {oper, *r, *c}));
}

std::optional<int> QxFirewallClient::currentConditionIndex() {
    const auto answer = send(QStringLiteral("currentConditionIndex"), {});
    if (!answer) return std::nullopt;
    bool ok = false;
    const int index = answer.value().toInt(&ok);
    // An answer that is no number is treated like a failed call. Returning 0 instead would read as
    // "no condition yet" and lead createConditionItem() to hand out index 1.
    if (!ok) return std::nullopt;
    return index;
}

vb::Result<void> QxFirewallClient::updateFireWallMode(const QVariant& value, const QString& key) {
    if (!server_) return error(QStringLiteral("no link to the monitor"));
    // The selector takes the key before the value, the reverse of this method's parameters. A
    // failure here is returned but not logged.
    const vb::CallResult sent = server_(QStringLiteral("userDefaultsDidChange:value:operFlags:"), {key, value, 0});
    lastCallError_ = sent.error;
    if (!sent) return error(sent.message);
    return {};
}
