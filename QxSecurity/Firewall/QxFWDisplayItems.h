#pragma once
// The firewall page's rows (QxFWDataItem: one application, with its latest
// connection group, its rule, or both) and the detail view's lines
// (QxFWInfoItem: one connection record, one rule condition, or a record with
// the condition that matches it). Every value is read from the wrapped
// firewall objects on request; only a row's list of lines is built once, on
// its first request, and kept.
//
// State values (rows and lines): 0 active, 1 inactive, 2 closed (blocked).
// A row's disableType: 0 no rule or no conditions, 1 conditions for some
// connections only, 2 the whole application is blocked (a condition with
// address kind 0).

#include "qxsecurity_export.h"

#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "libFirewall/QxFirewall/ConnectionData/QxFWConnectionItem.h"
#include "libFirewall/QxFirewall/ConnectionData/QxFWTcpLog.h"
#include "libFirewall/QxFirewall/FWRuleData/QxConditionItem.h"
#include "libFirewall/QxFirewall/FWRuleData/QxFilterItem.h"

class QXSECURITY_EXPORT QxFWInfoItem {
public:
    enum : int64_t { kStateActive = 0, kStateInactive = 1, kStateClosed = 2 };

    QxFWTcpLogRef logItem() const { return logItem_; }
    void setLogItem(const QxFWTcpLogRef& log) { logItem_ = log; }
    QxConditionItemRef condition() const { return condition_; }
    void setCondition(const QxConditionItemRef& condition) { condition_ = condition; }

    // The record's host name, else its address, else the condition's address, else "".
    QString address() const;
    int port() const;
    int protocl() const;
    uint64_t upFlow() const;
    uint64_t downFlow() const;
    uint64_t upSpeed() const;  // bytes per second, truncated
    uint64_t downSpeed() const;
    int64_t stateType() const;

private:
    QxFWTcpLogRef logItem_;
    QxConditionItemRef condition_;
};
using QxFWInfoItemRef = std::shared_ptr<QxFWInfoItem>;

class QXSECURITY_EXPORT QxFWDataItem {
public:
    enum : int64_t { kDisableNone = 0, kDisableSome = 1, kDisableAll = 2 };

    QxFilterItemRef filterItem() const { return filterItem_; }
    void setFilterItem(const QxFilterItemRef& rule) { filterItem_ = rule; }
    QxFWConnectionItemRef fwConnectionItem() const { return fwConnectionItem_; }
    void setFwConnectionItem(const QxFWConnectionItemRef& group) { fwConnectionItem_ = group; }

    // The group's process name and icon, else the rule's.
    QString name() const;
    QImage icon() const;
    uint64_t upFlow() const;
    uint64_t downFlow() const;
    uint64_t upSpeed() const;
    uint64_t downSpeed() const;
    int64_t disableType() const;
    int64_t stateType() const;
    // Empty when the whole application is blocked; else the record lines (the
    // conditions that match them set) followed by a line per condition that
    // matches no record.
    QList<QxFWInfoItemRef> infoItems() const;

private:
    QxFilterItemRef filterItem_;
    QxFWConnectionItemRef fwConnectionItem_;
    mutable std::optional<QList<QxFWInfoItemRef>> infoItems_;
};
using QxFWDataItemRef = std::shared_ptr<QxFWDataItem>;
