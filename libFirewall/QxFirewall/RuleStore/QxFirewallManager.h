#pragma once
// QxFirewallManager: the one owner of the firewall rules in the monitor
// process. It applies the rule changes that the main application sends (as
// archives) and that the kernel side makes (as objects), writes them to the
// rule store, announces each change to the kernel side and reports most of
// them to its delegate, the firewall server object.
//
//   auto& manager = QxFirewallManager::shareManager();
//   manager.setDelegate(server);
//   manager.addNewCondition(ruleArchive, conditionArchive);   // deny a connection
//   manager.removeConditionItem(conditionArchive, key);       // allow it again
//
// Kernel notice: the notification "UpdateRuleNotify" on the manager's centre,
// no object, delivered inside the change (so the kernel request is made before
// the change goes on), with the user information
//   "RuleOper"   int: 0 update a condition (the kernel drops the rule with its
//                index and takes it again), 1 add a condition, 2 remove a
//                condition (by index), 3 remove every rule
//   "FilterItem" the rule (vb::archivableValue of a QxFilterItemRef), when the change has one
//   "RuleItem"   the condition (vb::archivableValue of a QxConditionItemRef), when it has one
// A removal is announced only for a condition that was removed, and with that
// condition (its index is the one the kernel knows).
//
// The archive forms answer an error when the store could not save the change
// or the kernel side refused it (kernelRefused(), called by the kernel side
// while the notice is delivered); the change stays in the kept rules.
//
// Every member runs on the monitor's main thread; there is no lock.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "libFirewall/QxFirewall/FWRuleData/QxConditionItem.h"
#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallDao.h"
#include "platform/log/result.h"
#include "qxfirewallrules_export.h"

class QxFWTcpLog;
namespace vb {
class NotificationCenter;
}

// What the manager tells its delegate (the firewall server object); a method
// left as it is means "does not respond".
class QXFIREWALLRULES_EXPORT QxFireWallDelegate {
public:
    virtual ~QxFireWallDelegate() = default;
    // A rule was added or changed (the rule as the manager now keeps it).
    virtual void ruleDataDidChange(const QxFilterItemRef& rule) { (void)rule; }
    // For the delegate's own side; the manager never calls it.
    virtual void removeRuleDataWithKey(const QString& key) { (void)key; }
    // Every rule was removed.
    virtual void revertRuleData() {}
};

class QXFIREWALLRULES_EXPORT QxFirewallManager {
public:
    static constexpr const char* kUpdateRuleNotify = "UpdateRuleNotify";
    static constexpr const char* kRuleOperKey = "RuleOper";
    static constexpr const char* kFilterItemKey = "FilterItem";
    static constexpr const char* kRuleItemKey = "RuleItem";
    enum : int { kOperUpdate = 0, kOperAdd = 1, kOperRemove = 2, kOperRemoveAll = 3 };

    // The process's manager, with the user's rule store and the default
    // notification centre; made on first use, kept for the process's life.
    static QxFirewallManager& shareManager();

    // A manager of the given store that posts on the given centre.
    QxFirewallManager(std::unique_ptr<QxFirewallDao> store, vb::NotificationCenter& center);
    QxFirewallManager(const QxFirewallManager&) = delete;
    QxFirewallManager& operator=(const QxFirewallManager&) = delete;

    // Not owned; the delegate's owner clears it before deleting it.
    QxFireWallDelegate* delegate() const { return delegate_; }
    void setDelegate(QxFireWallDelegate* delegate) { delegate_ = delegate; }

    // Archives as the main application sends them. Anything else is an error
    // and changes nothing.
    static vb::Result<QxFilterItemRef> deCodeFilterItem(const QByteArray& data);
    static vb::Result<QxConditionItemRef> deCodeCondtionItem(const QByteArray& data);

    // Keeps a rule whose key is new, with its row, and announces its
    // conditions to the kernel; tells the delegate in either case.
    void addFilterRule(const QxFilterItemRef& rule);
    vb::Result<void> addFilterRule(const QByteArray& rule);

    // Adds a condition to the rule given (the caller's copy of it): nothing
    // when the rule holds the same condition; when it holds the same target in
    // another state, that condition takes the new one's on state, verdict, pid
    // and until-quit (kernel update, delegate told); otherwise the condition is
    // appended (kernel add). Either change makes the given rule the stored one,
    // with its row.
    void addCondition(const QxFilterItemRef& rule, const QxConditionItemRef& condition);
    vb::Result<void> addCondition(const QByteArray& rule, const QByteArray& condition);

    // Removes the very condition object from the stored rule of the rule's key
    // (a condition just read from an archive is never there, so nothing is
    // removed), then addCondition().
    void addNewCondition(const QxFilterItemRef& rule, const QxConditionItemRef& condition);
    vb::Result<void> addNewCondition(const QByteArray& rule, const QByteArray& condition);

    // Replaces the condition at a position of the given rule's list (a
    // position outside the list changes and announces nothing), announces the
    // update, keeps the rule with its row rewritten and tells the delegate.
    void replaceConditionItem(const QxFilterItemRef& rule, const QxConditionItemRef& condition, uint64_t index);
    vb::Result<void> replaceConditionItem(const QByteArray& rule, const QByteArray& condition, uint64_t index);

    // Removes the stored rule of the rule's key and its rows, announcing the
    // removal of each condition the stored rule held.
    void removeFilterRule(const QxFilterItemRef& rule);
    vb::Result<void> removeFilterRule(const QByteArray& rule);

    // Removes a condition from the stored rule of the key: the very object
    // given, or, for an archive, the first condition that is the same as it.
    // When one was removed: announced, and the rule's row rewritten (the rule
    // and its rows removed when it has no condition left).
    void removeConditionItem(const QxConditionItemRef& condition, const QString& key);
    vb::Result<void> removeConditionItem(const QByteArray& condition, const QString& key);

    // Removes every until-quit condition of the process from the rule that holds it.
    void removeConditionItemByPid(int32_t pid);

    // Announces "remove every rule", empties the store and its table, tells the delegate.
    void revertAllRule();

    // Announces the operation with the rule and condition as given, keeps the
    // rule with its row rewritten and tells the delegate.
    void updataFilterRule(int oper, const QxFilterItemRef& rule, const QxConditionItemRef& condition);
    vb::Result<void> updataFilterRule(int oper, const QByteArray& rule, const QByteArray& condition);

    // The highest index of all conditions (those of rules whose applications
    // are away included); 0 when there is none or all are negative. A new
    // condition is numbered with this plus 1.
    int32_t currentConditionIndex() const;

    [[nodiscard]] bool saveData() { return store_->saveData(); }
    const QxFirewallDao::RuleDictionary& getAllFilterItem() const { return store_->getAllFilterItem(); }
    bool existFilterRule(const QxFilterItemRef& rule) const { return store_->existFilterRule(rule); }

    // The stored rule whose executable is the path, else a new rule for it
    // (added with addFilterRule()).
    QxFilterItemRef addFilterRuleByPath(const QString& path);
    // A permanent, switched-on condition that allows the connection: its
    // address (kind 3), else its host name (kind 1), else any address; the
    // connection's family, port and protocol; numbered after every other.
    QxConditionItemRef convertTcpToRuleItem(const QxFWTcpLog& log) const;

    // Called by the kernel side while it handles "UpdateRuleNotify": the
    // device refused the change, which the change then answers.
    void kernelRefused(const QString& what);

private:
    void fail(const vb::Error& error);
    void stored(bool ok);
    // The archive form's answer: the reading error, else the first failure
    // of the change (which it clears).
    vb::Result<void> outcome(vb::Result<void> read);
    void post(int oper, const QxFilterItemRef& rule, const QxConditionItemRef& condition);
    // Removes `match` (or the condition found by it) from the stored rule of the key.
    void removeCondition(const QString& key, const std::function<bool(const QxConditionItemRef&)>& match);

    std::unique_ptr<QxFirewallDao> store_;
    vb::NotificationCenter& center_;
    QxFireWallDelegate* delegate_ = nullptr;
    std::optional<vb::Error> failure_;  // of the change in progress
};
