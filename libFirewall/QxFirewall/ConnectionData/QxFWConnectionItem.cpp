/*
 * Keeps the network traffic of one process group: running byte totals, the speeds of the last
 * closed cycle and the logs behind them. addLogItemArray() compares each log with the one seen a
 * cycle earlier and gathers the byte gains. addLogItemArrayEnd() then folds those gains into
 * totals and speeds, so it has to follow the last addLogItemArray() of a cycle. convertToDict()
 * flattens the state into a map, and initWithDict() rebuilds an item from it. One mutex guards the
 * fields; the helpers ending in Locked leave the locking to their callers.
 */
#include "libFirewall/QxFirewall/ConnectionData/QxFWConnectionItem.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPair>
#include <QSet>

#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "libFirewall/QxFirewall/FWTool/QxProcessName.h"
#include "platform/dispatch/clock.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"
#include "platform/workspace/icons.h"

namespace {

constexpr int kIconSize = 32;

// Gives a null image for an empty path, and also when no QGuiApplication is running, as in a
// console process, before the icon lookup is reached.
QImage iconOf(const QString& macPath) {
    if (macPath.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    return vb::workspace::iconImage(vb::workspace::iconForFile(macPath), kIconSize);
}

// Gain of a byte counter since the previous cycle; none when it went back.
uint64_t gain(uint64_t now, uint64_t before) { return now >= before ? now - before : 0; }

}  // namespace

QString QxFWConnectionItem::logKey(const QxFWTcpLog& log) { return QString::number(qint64(log.index)); }

// The stored pid and application path come from retPid; pid serves just for the name lookup.
std::shared_ptr<QxFWConnectionItem> QxFWConnectionItem::initWithPid(int32_t pid, int32_t retPid,
                                                                    const QString& selfPath,
                                                                    const QString& endedOwnerExecutable) {
    if (selfPath.isEmpty()) return nullptr;
    QString ownerExecutable = QxPathUtils::convertPathByPid(retPid);
    if (ownerExecutable.isEmpty()) ownerExecutable = endedOwnerExecutable;
    if (ownerExecutable.isEmpty()) return nullptr;
    auto item = std::make_shared<QxFWConnectionItem>();
    item->pid_ = retPid;
    item->processPath_ = QxPathUtils::getAppPath(ownerExecutable);
    item->selfPath_ = selfPath;
    QString name = stringWithRunningProcess(retPid, pid);
    // The name falls back to one built from the two paths when the lookup by pids finds nothing.
    if (name.isEmpty()) name = stringWithDisplayProcess(item->processPath_, selfPath);
    item->processName_ = name;
    item->iconImage_ = iconOf(item->processPath_);
    return item;
}

// A missing key leaves the field at its default, while a value of the wrong type rejects the whole
// item. The pid, terminal flag and stop date are not in the map, so a snapshot keeps their
// defaults.
std::shared_ptr<QxFWConnectionItem> QxFWConnectionItem::initWithDict(const QVariantMap& dict) {
    auto item = std::make_shared<QxFWConnectionItem>();
    for (const auto& [key, field] :
         {std::pair{kProcessPath, &item->processPath_}, std::pair{kSelfPath, &item->selfPath_},
          std::pair{kProcessName, &item->processName_}}) {
        const QVariant v = dict.value(QLatin1String(key));
        if (!v.isValid()) continue;
        if (!vb::read::isString(v)) return nullptr;
        *field = v.toString();
    }
    for (const auto& [key, field] : {std::pair{kUpSpeed, &item->upSpeed_}, std::pair{kDownSpeed, &item->downSpeed_}}) {
        const QVariant v = dict.value(QLatin1String(key));
        if (!v.isValid()) continue;
        if (!vb::isPlistNumber(v)) return nullptr;
        *field = v.toFloat();
    }
    for (const auto& [key, field] : {std::pair{kTotalOut, &item->totalOut_}, std::pair{kTotalIn, &item->totalIn_}}) {
        const QVariant v = dict.value(QLatin1String(key));
        if (!v.isValid()) continue;
        if (!vb::isPlistNumber(v)) return nullptr;
        *field = v.toULongLong();
    }
    const QVariant records = dict.value(QLatin1String(kTcpLog));
    if (records.isValid()) {
        if (!vb::read::isArray(records)) return nullptr;
        for (const QVariant& r : records.toList()) {
            if (!vb::read::isData(r)) return nullptr;
            auto log = QxFWTcpLog::initWithNetData(r.toByteArray());
            if (!log) return nullptr;
            // No lock is needed here because the item is still local to this function. Two records
            // with the same index share a key, so the later one replaces the earlier.
            item->storeLocked(log, logKey(*log));
        }
    }
    // The icon does not travel in the map; it is looked up again from the path.
    item->iconImage_ = iconOf(item->processPath_);
    return item;
}

QVariantMap QxFWConnectionItem::convertToDict() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QVariantMap dict;
    dict.insert(QLatin1String(kProcessPath), processPath_);
    dict.insert(QLatin1String(kSelfPath), selfPath_);
    dict.insert(QLatin1String(kProcessName), processName_);
    dict.insert(QLatin1String(kUpSpeed), upSpeed_);
    dict.insert(QLatin1String(kDownSpeed), downSpeed_);
    dict.insert(QLatin1String(kTotalOut), quint64(totalOut_));
    dict.insert(QLatin1String(kTotalIn), quint64(totalIn_));

    QList<QxFWTcpLogRef> logs;
    logs.reserve(logOrder_.size());
    for (const QString& key : logOrder_) {
        const QxFWTcpLogRef& log = addTcpLogDict_.value(key);
        // An earlier call cleared these marks, so each conversion sets them again before merging.
        log->needMerger = true;
        logs.append(log);
    }
    // Logs merge when they reach the same endpoint: the same host name, or
    // else the same address text (a missing text equals nothing), and the
    // same port. Each log still marked opens a record and takes in the later
    // marked logs of its endpoint, in their order; the record keeps the first
    // log's protocol and family. The logs are indexed by endpoint first, so
    // the merge stays linear in the group's size: an index entry is used by
    // one record at most, since every marked log in it joins that record.
    using Endpoint = QPair<QString, int32_t>;
    // Positions are appended in rising order, which the paired walk below relies on.
    QHash<Endpoint, QList<qsizetype>> byHost, byAddress;
    for (qsizetype i = 0; i < logs.size(); ++i) {
        const QxFWTcpLog& log = *logs[i];
        if (!log.remoteHost.isNull()) byHost[{log.remoteHost, log.remotePort}].append(i);
        if (!log.remoteIp.isNull()) byAddress[{log.remoteIp, log.remotePort}].append(i);
    }
    const auto take = [](QHash<Endpoint, QList<qsizetype>>& index, const QString& text, int32_t port) {
        if (text.isNull()) return QList<qsizetype>();
        return index.take({text, port});
    };
    QVariantList records;
    for (qsizetype i = 0; i < logs.size(); ++i) {
        QxFWTcpLog& a = *logs[i];
        if (!a.needMerger) continue;
        // The sums go into this separate record, so the stored logs keep their own byte counts and
        // speeds.
        QxFWNetData record = a.convertToNetData();
        a.needMerger = false;
        // Matching is against the opening log, not against logs it has absorbed. With one port,
        // take logs 0 (host A, address 1), 1 (host B, address 1) and 2 (host B, address 2): 1
        // joins 0 by address, and 2 opens its own record although it shares a host with 1.
        const QList<qsizetype> sameHost = take(byHost, a.remoteHost, a.remotePort);
        const QList<qsizetype> sameAddress = take(byAddress, a.remoteIp, a.remotePort);
        // Both lists ascend; walk them together so the logs join in order.
        qsizetype h = 0, d = 0;
        while (h < sameHost.size() || d < sameAddress.size()) {
            qsizetype j;
            // For host positions 0, 3 and address positions 0, 2, 3 the walk visits 0, 2, 3. On a
            // tie the host list supplies the position and the address list steps past it.
            if (d >= sameAddress.size() || (h < sameHost.size() && sameHost[h] <= sameAddress[d])) {
                j = sameHost[h++];
                if (d < sameAddress.size() && sameAddress[d] == j) ++d;
            } else {
                j = sameAddress[d++];
            }
            QxFWTcpLog& b = *logs[j];
            // The lists also contain the opening log itself and logs already taken by earlier
            // records. A log with the same index under another key stays marked and opens its own
            // record later.
            if (j <= i || !b.needMerger || b.index == a.index) continue;
            b.needMerger = false;
            record.bytesIn += b.bytes_in;
            record.bytesOut += b.bytes_out;
            record.upSpeed += b.upSpeed;
            record.downSpeed += b.downSpeed;
            if (b.isConnectForDisplay()) record.display = 1;
        }
        records.append(record.toData());
    }
    dict.insert(QLatin1String(kTcpLog), records);
    return dict;
}

void QxFWConnectionItem::addLogItemArray(const QList<QxFWTcpLogRef>& logs, const QString& pidKey) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pruning runs before the new logs are stored, so the group can exceed the limit until the
    // next call.
    pruneLocked();
    // This reference stays valid through the loop because nothing else is inserted into the outer
    // hash meanwhile. It holds the earlier log objects, so each cycle needs fresh ones: an object
    // updated in place would be compared with itself and show no gain.
    QHash<QString, QxFWTcpLogRef>& previous = lastTcpLogDict_[pidKey];
    QHash<QString, QxFWTcpLogRef> current;
    for (const QxFWTcpLogRef& log : logs) {
        if (!log) continue;
        const QString key = logKey(*log);
        if (log->isConnectActive()) {
            const QxFWTcpLogRef before = previous.value(key);
            const uint64_t beforeIn = before ? before->bytes_in : 0;
            const uint64_t beforeOut = before ? before->bytes_out : 0;
            // A counter going from 1000 to 1500 adds 500; one seen for the first time adds its
            // full count.
            inOffset_ += gain(log->bytes_in, beforeIn);
            outOffset_ += gain(log->bytes_out, beforeOut);
            log->calculateNetSpeed(beforeIn, beforeOut);
            current.insert(key, log);
        } else if (!log->active) {
            // An ended connection counts what it moved since it was last
            // seen open, all of it when it was never seen before (one
            // shorter than a cycle); a log already stored as ended adds nothing.
            const QxFWTcpLogRef before = previous.value(key);
            // If a connection was last open at 700 bytes and ends at 900, it adds 200. Reported
            // again next cycle, it has left the previous set but is already stored, so it adds
            // nothing. This test must therefore come before storeLocked().
            if (before || !addTcpLogDict_.contains(key)) {
                inOffset_ += gain(log->bytes_in, before ? before->bytes_in : 0);
                outOffset_ += gain(log->bytes_out, before ? before->bytes_out : 0);
            }
        }
        // Ended logs are listed too; addLogItemArrayEnd() checks for itself which ones are active.
        activeKeyArray_.append(key);
        storeLocked(log, key);
    }
    // Only logs active in this call form the next baseline, so an empty list clears it for this
    // process key.
    previous = current;
}

void QxFWConnectionItem::addLogItemArrayEnd(double interval) {
    std::lock_guard<std::mutex> lock(mutex_);
    const QSet<QString> reported(activeKeyArray_.begin(), activeKeyArray_.end());
    // True once a reported log is active, even if it moved no bytes.
    bool traffic = false;
    for (auto it = addTcpLogDict_.cbegin(); it != addTcpLogDict_.cend(); ++it) {
        if (it.value()->isConnectActive() && reported.contains(it.key())) {
            traffic = true;
        } else {
            it.value()->resetNetSpeed();
        }
    }
    activeKeyArray_.clear();
    // Totals grow even when the speeds below become zero, so the last bytes of ended connections
    // still count.
    totalIn_ += inOffset_;
    totalOut_ += outOffset_;
    // A cycle of no length gives no speed rather than an infinite one.
    if (!traffic || !(interval > 0)) {
        upSpeed_ = 0;
        downSpeed_ = 0;
    } else {
        // With 4096 bytes gained over 2 seconds, the speed is 2048 bytes per second.
        upSpeed_ = float(double(outOffset_) / interval);
        downSpeed_ = float(double(inOffset_) / interval);
    }
    if (upSpeed_ + downSpeed_ == 0) {
        // Keeps the first idle moment: later idle cycles leave a valid date alone, and a cycle
        // with speed clears it.
        if (!stopDate_.isValid()) stopDate_ = vb::now();
    } else {
        stopDate_ = QDateTime();
    }
    // The gains are now in the totals; left in place, they would be counted again next cycle.
    inOffset_ = 0;
    outOffset_ = 0;
}

// Stores without counting: totals are untouched and the key is not reported for the cycle.
void QxFWConnectionItem::addLogItem(const QxFWTcpLogRef& log, const QString& key) {
    if (!log) return;
    std::lock_guard<std::mutex> lock(mutex_);
    storeLocked(log, key);
}

// The caller holds mutex_, which cannot be locked twice by one thread. A replaced log keeps its
// original place, and logOrder_ lists each stored key once.
void QxFWConnectionItem::storeLocked(const QxFWTcpLogRef& log, const QString& key) {
    if (!addTcpLogDict_.contains(key)) logOrder_.append(key);
    addTcpLogDict_.insert(key, log);
}

void QxFWConnectionItem::removeLogOldItem() {
    std::lock_guard<std::mutex> lock(mutex_);
    pruneLocked();
}

void QxFWConnectionItem::pruneLocked() {
    // With 65 logs the excess is 15, so up to 15 inactive logs go, oldest first. If just 5 are
    // inactive, 60 remain.
    const qsizetype excess = addTcpLogDict_.size() - kKeptLogs;
    if (excess < 11) return;  // 60 logs or fewer
    QSet<QString> drop;
    for (const QString& key : logOrder_) {
        if (drop.size() >= excess) break;
        if (!addTcpLogDict_.value(key)->isConnectActive()) drop.insert(key);
    }
    if (drop.isEmpty()) return;
    for (const QString& key : drop) addTcpLogDict_.remove(key);
    // Both containers must lose the same keys, since readers dereference the log found for each
    // ordered key.
    logOrder_.removeIf([&drop](const QString& key) { return drop.contains(key); });
}

// The list belongs to the caller, but its entries refer to the item's own logs, whose speeds later
// calls can reset.
QList<QxFWTcpLogRef> QxFWConnectionItem::displayFwLogArray() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QList<QxFWTcpLogRef> logs;
    logs.reserve(logOrder_.size());
    for (const QString& key : logOrder_) logs.append(addTcpLogDict_.value(key));
    return logs;
}

// Bytes gathered in a cycle still open are not included until addLogItemArrayEnd() runs.
uint64_t QxFWConnectionItem::upFlow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalOut_;
}

uint64_t QxFWConnectionItem::downFlow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalIn_;
}

QString QxFWConnectionItem::processName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return processName_;
}

QString QxFWConnectionItem::processPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return processPath_;
}

QString QxFWConnectionItem::selfPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return selfPath_;
}

QImage QxFWConnectionItem::iconImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return iconImage_;
}

float QxFWConnectionItem::upSpeed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return upSpeed_;
}

float QxFWConnectionItem::downSpeed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return downSpeed_;
}

int32_t QxFWConnectionItem::pid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pid_;
}

bool QxFWConnectionItem::terminal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminal_;
}

// The item just keeps this flag for its callers; no other method here acts on it.
void QxFWConnectionItem::setTerminal(bool terminal) {
    std::lock_guard<std::mutex> lock(mutex_);
    terminal_ = terminal;
}

QDateTime QxFWConnectionItem::stopDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopDate_;
}

// A valid date set here survives idle cycles and is cleared by the next cycle with speed; an
// invalid one lets the next idle cycle fill in the time.
void QxFWConnectionItem::setStopDate(const QDateTime& date) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopDate_ = date;
}
