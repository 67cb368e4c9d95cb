/*
 * Works out what a firewall row and its detail lines show from the wrapped group, record, rule and
 * condition objects. A row prefers its connection group and falls back to its rule; a line prefers
 * its connection record and falls back to its condition. The row's block state steers the rest:
 * stateType() and infoItems() both ask disableType() first. infoItems() pairs records with
 * conditions and keeps the result, so a row's group and rule must be set before either of those
 * two is first called.
 */
#include "QxSecurity/Firewall/QxFWDisplayItems.h"

#include <limits>

namespace {

// A speed as a whole number: none for a negative or NaN reading, the largest
// for one beyond the range (a cast of such a float is undefined).
uint64_t truncated(float speed) {
    // The negated test also catches NaN, for which every comparison is false. A reading of 1536.9
    // passes both tests and becomes 1536.
    if (!(speed > 0)) return 0;
    if (speed >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();  // 2^64
    return static_cast<uint64_t>(speed);
}

bool matches(const QxConditionItem& condition, const QxFWTcpLog& log) {
    const QString address = condition.realAddress();
    // The null tests matter because Qt treats a null and an empty string as equal: without them a
    // condition with no address would match a record that has no host name.
    const bool sameAddress =
        (!log.remoteHost.isNull() && address == log.remoteHost) || (!log.remoteIp.isNull() && address == log.remoteIp);
    return sameAddress && condition.protocl() == log.protocol && condition.port() == log.remotePort;
}

}  // namespace

QString QxFWInfoItem::address() const {
    if (logItem_ && !logItem_->remoteHost.isNull()) return logItem_->remoteHost;
    if (logItem_ && !logItem_->remoteIp.isNull()) return logItem_->remoteIp;
    if (condition_ && !condition_->address().isNull()) return condition_->address();
    return QStringLiteral("");
}

int QxFWInfoItem::port() const {
    if (logItem_) return logItem_->remotePort;
    return condition_ ? condition_->port() : 0;
}

int QxFWInfoItem::protocl() const {
    if (logItem_) return logItem_->protocol;
    return condition_ ? condition_->protocl() : 0;
}

uint64_t QxFWInfoItem::upFlow() const { return logItem_ ? logItem_->bytes_out : 0; }
uint64_t QxFWInfoItem::downFlow() const { return logItem_ ? logItem_->bytes_in : 0; }
uint64_t QxFWInfoItem::upSpeed() const { return logItem_ ? truncated(logItem_->upSpeed) : 0; }
uint64_t QxFWInfoItem::downSpeed() const { return logItem_ ? truncated(logItem_->downSpeed) : 0; }

// The condition is tested first, so a blocked line shows as closed even while its record still
// says connected.
int64_t QxFWInfoItem::stateType() const {
    if (condition_) return kStateClosed;
    return logItem_ && logItem_->connected ? kStateActive : kStateInactive;
}

QString QxFWDataItem::name() const {
    if (fwConnectionItem_) return fwConnectionItem_->processName();
    return filterItem_ ? filterItem_->displayName() : QString();
}

QImage QxFWDataItem::icon() const {
    if (fwConnectionItem_) return fwConnectionItem_->iconImage();
    return filterItem_ ? filterItem_->iconImage() : QImage();
}

uint64_t QxFWDataItem::upFlow() const { return fwConnectionItem_ ? fwConnectionItem_->upFlow() : 0; }
uint64_t QxFWDataItem::downFlow() const { return fwConnectionItem_ ? fwConnectionItem_->downFlow() : 0; }
uint64_t QxFWDataItem::upSpeed() const { return fwConnectionItem_ ? truncated(fwConnectionItem_->upSpeed()) : 0; }
uint64_t QxFWDataItem::downSpeed() const { return fwConnectionItem_ ? truncated(fwConnectionItem_->downSpeed()) : 0; }

// One condition of the any-address kind decides for the whole rule, wherever it stands in the
// list. Null entries are skipped, but a list holding only those still counts as kDisableSome.
int64_t QxFWDataItem::disableType() const {
    if (!filterItem_) return kDisableNone;
    const QList<QxConditionItemRef> conditions = filterItem_->filterCondition();
    if (conditions.isEmpty()) return kDisableNone;
    for (const auto& condition : conditions) {
        if (condition && condition->serverType() == QxConditionItem::kServerAny) return kDisableAll;
    }
    return kDisableSome;
}

int64_t QxFWDataItem::stateType() const {
    // This must come first: infoItems() is empty for a blocked application, which would otherwise
    // end as inactive.
    if (disableType() == kDisableAll) return QxFWInfoItem::kStateClosed;
    for (const auto& line : infoItems()) {
        if (line->stateType() == QxFWInfoItem::kStateActive) return QxFWInfoItem::kStateActive;
    }
    return QxFWInfoItem::kStateInactive;
}

QList<QxFWInfoItemRef> QxFWDataItem::infoItems() const {
    if (disableType() == kDisableAll) return {};
    if (infoItems_) return *infoItems_;
    QList<QxFWInfoItemRef> lines;
    if (fwConnectionItem_) {
        for (const auto& log : fwConnectionItem_->displayFwLogArray()) {
            auto line = std::make_shared<QxFWInfoItem>();
            line->setLogItem(log);
            lines.append(line);
        }
    }
    // Kept apart so that the search below sees record lines only. With records A and B and
    // conditions for B and C, the result is A, B with its condition, then C.
    QList<QxFWInfoItemRef> conditionLines;
    if (filterItem_) {
        for (const auto& condition : filterItem_->filterCondition()) {
            if (!condition) continue;
            bool matched = false;
            for (const auto& line : lines) {
                if (line->logItem() && matches(*condition, *line->logItem())) {
                    line->setCondition(condition);
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                auto line = std::make_shared<QxFWInfoItem>();
                line->setCondition(condition);
                conditionLines.append(line);
            }
        }
    }
    lines.append(conditionLines);
    infoItems_ = lines;
    return lines;
}
