/*
 * Applies changes to the firewall rules and carries them to the store and the kernel side. The
 * archive forms decode their input, clear failure_, run the object form or the helper behind it,
 * and let outcome() turn what failed on the way into the answer. The object forms edit the rule,
 * post a notice and write the store; several also tell the delegate. Notices are delivered inside
 * post(), so a refusal reaches failure_ through kernelRefused() before the change returns, and
 * store failures land there through stored().
 */
#include "libFirewall/QxFirewall/RuleStore/QxFirewallManager.h"

#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"

namespace {

vb::Error archiveError(const char* what, const QString& detail) {
    return vb::Error{QStringLiteral("firewall"), 0,
                     QStringLiteral("not the archive of a %1: %2").arg(QLatin1String(what), detail)};
}

// Both arguments read, or the first error.
template <class Fn>
vb::Result<void> withRuleAndCondition(const QByteArray& ruleData, const QByteArray& conditionData, Fn fn) {
    // A bad rule hides a bad condition. fn runs only once both are decoded, so a failed read
    // changes no rule and posts nothing.
    auto rule = QxFirewallManager::deCodeFilterItem(ruleData);
    if (!rule) return rule.error();
    auto condition = QxFirewallManager::deCodeCondtionItem(conditionData);
    if (!condition) return condition.error();
    fn(*rule, *condition);
    return {};
}

vb::Error storeError() {
    return vb::Error{QStringLiteral("firewall"), 0, QStringLiteral("the rule store could not save the change")};
}

}  // namespace

QxFirewallManager& QxFirewallManager::shareManager() {
    // Built on the first call. The manager keeps the centre by reference, so the centre has to
    // outlive it.
    static QxFirewallManager manager(std::make_unique<QxFirewallDao>(), vb::NotificationCenter::defaultCenter());
    return manager;
}

QxFirewallManager::QxFirewallManager(std::unique_ptr<QxFirewallDao> store, vb::NotificationCenter& center)
    : store_(std::move(store)), center_(center) {
    QxFilterItem::registerArchiveClass();
}

vb::Result<QxFilterItemRef> QxFirewallManager::deCodeFilterItem(const QByteArray& data) {
    // The decoders are static and can run before a manager has been constructed, so they cannot
    // rely on the constructor's registration.
    QxFilterItem::registerArchiveClass();
    QString error;
    auto rule = vb::unarchiveObject<QxFilterItem>(data, QxFilterItem::archiveClasses(), &error);
    if (!rule) return archiveError("rule", error);
    return rule;
}

vb::Result<QxConditionItemRef> QxFirewallManager::deCodeCondtionItem(const QByteArray& data) {
    QxFilterItem::registerArchiveClass();
    QString error;
    // A condition is read against its own class name alone, while a rule archive is read against
    // the whole list from archiveClasses().
    auto condition =
        vb::unarchiveObject<QxConditionItem>(data, {QString::fromLatin1(QxConditionItem::kArchiveClassName)}, &error);
    if (!condition) return archiveError("condition", error);
    return condition;
}

void QxFirewallManager::fail(const vb::Error& error) {
    // The first failure wins: when the kernel side refuses during post() and the store then fails
    // to save, the answer names the refusal.
    if (!failure_) failure_ = error;
}

void QxFirewallManager::kernelRefused(const QString& what) {
    fail(vb::Error{QStringLiteral("firewall"), 0, QStringLiteral("the firewall refused the rule: %1").arg(what)});
}

void QxFirewallManager::stored(bool ok) {
    if (!ok) fail(storeError());
}

vb::Result<void> QxFirewallManager::outcome(vb::Result<void> read) {
    // The argument has already run the change by the time this body starts, so failure_ is
    // complete here. It is emptied even when the read error is the one returned, so that nothing
    // carries over into the next change.
    std::optional<vb::Error> failure = std::exchange(failure_, std::nullopt);
    if (!read) return read;
    if (failure) return *failure;
    return {};
}

void QxFirewallManager::post(int oper, const QxFilterItemRef& rule, const QxConditionItemRef& condition) {
    QVariantMap info{{QString::fromLatin1(kRuleOperKey), oper}};
    // Absent parts leave their key out altogether; "remove all" passes neither, so its notice
    // holds the operation alone.
    if (rule) info.insert(QString::fromLatin1(kFilterItemKey), vb::archivableValue(rule));
    if (condition) info.insert(QString::fromLatin1(kRuleItemKey), vb::archivableValue(condition));
    center_.postNotificationName(QString::fromLatin1(kUpdateRuleNotify), nullptr, info);
}

void QxFirewallManager::addFilterRule(const QxFilterItemRef& rule) {
    if (!rule) return;
    // A known key leaves the stored rule and its conditions as they are; the caller's copy then
    // goes to the delegate only.
    if (!store_->getAllFilterItem().contains(rule->key())) {
        stored(store_->addFilterRule(rule, true));
        // What the store now holds is in force in the kernel too.
        for (const auto& c : rule->filterCondition()) post(kOperAdd, rule, c);
    }
    if (delegate_) delegate_->ruleDataDidChange(rule);
}

vb::Result<void> QxFirewallManager::addFilterRule(const QByteArray& data) {
    auto rule = deCodeFilterItem(data);
    if (!rule) return rule.error();
    // The object forms return nothing, so a failure from an earlier one may still be waiting here.
    // Without the reset it would be reported as this change's failure.
    failure_.reset();
    addFilterRule(*rule);
    return outcome({});
}

void QxFirewallManager::addCondition(const QxFilterItemRef& rule, const QxConditionItemRef& condition) {
    if (!rule || !condition) return;
    for (const auto& existing : rule->filterCondition()) {
        // Three outcomes: the same condition ends the call with no change, the same target is
        // updated in place, and anything else moves on to the next condition. Only when no
        // condition matches is the new one appended.
        const int answer = existing->compareCondition(condition);
        if (answer == QxConditionItem::kSameCondition) return;
        if (answer == QxConditionItem::kSameTarget) {
            // The existing object is edited and keeps its index, so the kernel side replaces the
            // entry it already has under that number.
            existing->setIsOn(condition->isOn());
            existing->setConnectType(condition->connectType());
            existing->setPid(condition->pid());
            existing->setUntilQuit(condition->untilQuit());
            post(kOperUpdate, rule, existing);
            // The given rule may be a decoded copy, so it has to take the stored rule's place as
            // well as have its row written.
            store_->updateFilterRule(rule, false);
            stored(store_->saveItemToDataBase(rule));
            if (delegate_) delegate_->ruleDataDidChange(rule);
            return;
        }
    }
    rule->addCondition(condition);
    // The delegate is not called on this path, unlike the update above.
    post(kOperAdd, rule, condition);
    store_->updateFilterRule(rule, false);
    stored(store_->saveItemToDataBase(rule));
}

vb::Result<void> QxFirewallManager::addCondition(const QByteArray& rule, const QByteArray& condition) {
    failure_.reset();
    return outcome(withRuleAndCondition(
        rule, condition, [this](const QxFilterItemRef& r, const QxConditionItemRef& c) { addCondition(r, c); }));
}

void QxFirewallManager::addNewCondition(const QxFilterItemRef& rule, const QxConditionItemRef& condition) {
    if (!rule || !condition) return;
    // If the rule given is the stored object, this takes the condition off its list; otherwise
    // addCondition() would find the same condition and do nothing. The kernel side then sees a
    // removal followed by an add. Should the removal empty the stored rule and drop it,
    // addCondition() stores the given rule again.
    removeConditionItem(condition, rule->key());
    addCondition(rule, condition);
}

vb::Result<void> QxFirewallManager::addNewCondition(const QByteArray& rule, const QByteArray& condition) {
    failure_.reset();
    return outcome(withRuleAndCondition(
        rule, condition, [this](const QxFilterItemRef& r, const QxConditionItemRef& c) { addNewCondition(r, c); }));
}

void QxFirewallManager::replaceConditionItem(const QxFilterItemRef& rule, const QxConditionItemRef& condition,
                                             uint64_t index) {
    if (!rule || !condition) return;
    QList<QxConditionItemRef> conditions = rule->filterCondition();
    // Compared as unsigned before the cast below, so a huge index is turned away here and cannot
    // become a negative position.
    if (index >= uint64_t(conditions.size())) return;
    // Held before the slot is overwritten, since its index is still needed. Replacing index 7 with
    // index 9 posts a removal of 7 and an update of 9; replacing 7 with another 7 posts the update
    // alone.
    const QxConditionItemRef replaced = conditions[qsizetype(index)];
    conditions[qsizetype(index)] = condition;
    rule->setFilterCondition(conditions);
    // The kernel knows a condition by its index: one that changes number is
    // removed under the old one.
    if (replaced->index() != condition->index()) post(kOperRemove, rule, replaced);
    post(kOperUpdate, rule, condition);
    stored(store_->updateFilterRule(rule, true));
    if (delegate_) delegate_->ruleDataDidChange(rule);
}

vb::Result<void> QxFirewallManager::replaceConditionItem(const QByteArray& rule, const QByteArray& condition,
                                                         uint64_t index) {
    failure_.reset();
    return outcome(withRuleAndCondition(rule, condition, [&](const QxFilterItemRef& r, const QxConditionItemRef& c) {
        replaceConditionItem(r, c, index);
    }));
}

void QxFirewallManager::removeFilterRule(const QxFilterItemRef& rule) {
    if (!rule) return;
    // The kernel holds the stored rule's conditions, whatever the caller's copy holds.
    if (const QxFilterItemRef stored = store_->getAllFilterItem().value(rule->key()))
        for (const auto& c : stored->filterCondition()) post(kOperRemove, stored, c);
    // The local named stored ended with the if statement, so this is the member function again. An
    // unknown key posts no removal but still reaches the store.
    stored(store_->removeFilterRule(rule, true));
}

vb::Result<void> QxFirewallManager::removeFilterRule(const QByteArray& data) {
    auto rule = deCodeFilterItem(data);
    if (!rule) return rule.error();
    failure_.reset();
    removeFilterRule(*rule);
    return outcome({});
}

// Shared by both removal forms, which differ only in how they match. It edits the stored rule,
// never a caller's copy, takes out the first match only, and does not call the delegate.
void QxFirewallManager::removeCondition(const QString& key,
                                        const std::function<bool(const QxConditionItemRef&)>& match) {
    const QxFilterItemRef rule = store_->getAllFilterItem().value(key);
    if (!rule) return;
    QList<QxConditionItemRef> conditions = rule->filterCondition();
    const auto found = std::find_if(conditions.begin(), conditions.end(), match);
    if (found == conditions.end()) return;
    // Keeps the condition alive after the erase, because the notice needs its index.
    const QxConditionItemRef removed = *found;
    conditions.erase(found);
    rule->setFilterCondition(conditions);
    post(kOperRemove, rule, removed);
    // A rule that loses its last condition goes away entirely instead of being saved empty.
    if (conditions.isEmpty())
        stored(store_->removeFilterRule(rule, true));
    else
        stored(store_->updateFilterRule(rule, true));
}

void QxFirewallManager::removeConditionItem(const QxConditionItemRef& condition, const QString& key) {
    if (!condition) return;
    // Compares references, not contents: an equal condition held in another object is not removed.
    removeCondition(key, [&](const QxConditionItemRef& c) { return c == condition; });
}

vb::Result<void> QxFirewallManager::removeConditionItem(const QByteArray& data, const QString& key) {
    auto condition = deCodeCondtionItem(data);
    if (!condition) return condition.error();
    const QxConditionItemRef wanted = *condition;
    failure_.reset();
    removeCondition(key, [&](const QxConditionItemRef& c) {
        // A decoded condition is a new object, so identity could never match; contents are
        // compared instead.
        return c->compareCondition(wanted) == QxConditionItem::kSameCondition;
    });
    return outcome({});
}

void QxFirewallManager::removeConditionItemByPid(int32_t pid) {
    // Collected first, because each removal edits the lists and may drop a rule from the
    // dictionary this loop walks.
    QList<std::pair<QString, QxConditionItemRef>> ended;
    for (auto it = store_->getAllFilterItem().cbegin(); it != store_->getAllFilterItem().cend(); ++it)
        for (const auto& c : it.value()->filterCondition())
            if (c->pid() == pid && c->untilQuit()) ended.append({it.key(), c});
    for (const auto& [key, condition] : ended) removeConditionItem(condition, key);
}

void QxFirewallManager::revertAllRule() {
    post(kOperRemoveAll, nullptr, nullptr);
    store_->removeAllRules();
    stored(store_->saveData());
    if (delegate_) delegate_->revertRuleData();
}

void QxFirewallManager::updataFilterRule(int oper, const QxFilterItemRef& rule, const QxConditionItemRef& condition) {
    if (!rule) return;
    // The operation is passed on unchecked, and the condition is not put into or taken out of the
    // rule here; the caller's rule is stored as it stands.
    post(oper, rule, condition);
    stored(store_->updateFilterRule(rule, true));
    if (delegate_) delegate_->ruleDataDidChange(rule);
}

vb::Result<void> QxFirewallManager::updataFilterRule(int oper, const QByteArray& rule, const QByteArray& condition) {
    failure_.reset();
    return outcome(withRuleAndCondition(
        rule, condition, [&](const QxFilterItemRef& r, const QxConditionItemRef& c) { updataFilterRule(oper, r, c); }));
}

int32_t QxFirewallManager::currentConditionIndex() const {
    // Starts from the rules not loaded, whose numbers must not be given out again. Loaded indexes
    // 3 and 8 with an unloaded 5 give 8, so the next condition gets 9; if all are negative the
    // answer is 0 and the next gets 1.
    int32_t highest = std::max(0, store_->highestUnloadedIndex());
    for (const auto& rule : store_->getAllFilterItem())
        for (const auto& c : rule->filterCondition()) highest = std::max(highest, c->index());
    return highest;
}

QxFilterItemRef QxFirewallManager::addFilterRuleByPath(const QString& path) {
    // Searches by executable path, not by key, so every stored rule may be visited. A match is
    // returned with no notice and no delegate call.
    for (const auto& rule : store_->getAllFilterItem())
        if (rule->realPath() == path) return rule;
    auto rule = QxFilterItem::initWithInfo(path, QxFilterItem::kSpecApplication);
    addFilterRule(rule);
    return rule;
}

QxConditionItemRef QxFirewallManager::convertTcpToRuleItem(const QxFWTcpLog& log) const {
    auto condition = std::make_shared<QxConditionItem>();
    // The address wins when the log has both. With neither, server type and address keep the
    // values of a new condition.
    if (!log.remoteIp.isEmpty()) {
        condition->setServerType(QxConditionItem::kServerIp);
        condition->setAddress(log.remoteIp);
    } else if (!log.remoteHost.isEmpty()) {
        condition->setServerType(QxConditionItem::kServerDomain);
        condition->setAddress(log.remoteHost);
    }
    condition->setDomains(log.domain);
    condition->setPort(log.remotePort);
    condition->setProtocl(log.protocol);
    condition->setUntilQuit(false);
    condition->setIsOn(true);
    condition->setConnectType(QxConditionItem::kConnectAllow);
    // The number is computed, not reserved: a second conversion before this condition is added
    // gets the same index.
    condition->setIndex(currentConditionIndex() + 1);
    return condition;
}
