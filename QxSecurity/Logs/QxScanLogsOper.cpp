/*
 * Keeps a history of scans in memory and mirrors it to a property list file. scanEnd has to come
 * first: it creates the current node, and recordScanLogsItem adds hits to that node only. The
 * public changing methods lead to saveFileMonToDisk, which prunes old nodes, writes the whole list
 * and tells the delegate the outcome. The writer object is told of the size loaded and of each
 * node or item added, because it limits what it will write by those amounts.
 */
#include "QxSecurity/Logs/QxScanLogsOper.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include "QxSecurity/Logs/QxLogsOperCommon.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace {

constexpr const char* kLog = "security";

// Sizes up to 9223372036854775807 are stored as signed 64-bit numbers. One more,
// 9223372036854775808, stays unsigned, since the signed cast would turn it negative.
QVariant unsignedValue(uint64_t n) {
    return n > uint64_t(std::numeric_limits<qint64>::max()) ? QVariant(quint64(n)) : QVariant(qint64(n));
}

// Gives seconds since 1970 with the milliseconds as a fraction, so 1500 ms becomes 1.5. An invalid
// date gives 0, which makes it older than real dates in the comparisons below.
double secondsOf(const QDateTime& t) { return t.isValid() ? double(t.toMSecsSinceEpoch()) / 1000.0 : 0.0; }

}  // namespace

// The values read here replace the header's defaults, so operType becomes whatever the reader
// returns for the key and does not fall back to kOperFound.
QxScanLogsItem::QxScanLogsItem(const QVariantMap& dict)
    : filePath(vb::read::string(dict, "FilePath")),
      fileSize(vb::read::unsignedInteger(dict, "FileSize")),
      operType(vb::read::int32(dict, "OperType")),
      trojanName(vb::read::string(dict, "TrojanName")) {}

QxScanLogsItem::QxScanLogsItem(const QxTorjanResultItems& hit, int32_t type)
    : filePath(hit.path()), fileSize(hit.fileSize()), operType(type), trojanName(hit.displayName()) {}

// Size and type are written even when they are zero, because zero is meaningful for both: an empty
// file, and kOperRemoved.
QVariantMap QxScanLogsItem::convertToDict() const {
    QVariantMap dict;
    if (!filePath.isEmpty()) dict.insert(QStringLiteral("FilePath"), filePath);
    dict.insert(QStringLiteral("FileSize"), unsignedValue(fileSize));
    dict.insert(QStringLiteral("OperType"), qint64(operType));
    if (!trojanName.isEmpty()) dict.insert(QStringLiteral("TrojanName"), trojanName);
    return dict;
}

QxScanLogsNode::QxScanLogsNode() : logTime(QDateTime::currentDateTimeUtc()) {}

// The delegated constructor first sets logTime to now, and the read below then overwrites it.
// Without that overwrite a loaded node would look freshly made at each start and escape pruning.
QxScanLogsNode::QxScanLogsNode(const QVariantMap& dict) : QxScanLogsNode() {
    scanTime = vb::read::date(dict, "ScanTime");
    logTime = vb::read::date(dict, "LogCreateTime");
    scanType = vb::read::int32(dict, "ScanType");
    // Elements that are not dictionaries are skipped one by one; the rest of the node is kept.
    for (const QVariant& v : vb::read::array(dict, "ScanItems"))
        if (vb::read::isDictionary(v)) items_.append(std::make_shared<QxScanLogsItem>(v.toMap()));
}

// "ScanItems" is written even for a scan that found nothing, as an empty array.
QVariantMap QxScanLogsNode::convertToDict() const {
    QVariantMap dict;
    if (scanTime.isValid()) dict.insert(QStringLiteral("ScanTime"), scanTime.toUTC());
    dict.insert(QStringLiteral("ScanType"), qint64(scanType));
    if (logTime.isValid()) dict.insert(QStringLiteral("LogCreateTime"), logTime.toUTC());
    QVariantList items;
    for (const QxScanLogsItemRef& item : items_) items.append(item->convertToDict());
    dict.insert(QStringLiteral("ScanItems"), items);
    return dict;
}

// Compares pointers, not contents: two separate items with the same path would both be accepted.
// Uniqueness by path is kept by recordScanLogsItem.
void QxScanLogsNode::addScanItem(const QxScanLogsItemRef& item) {
    if (item && !items_.contains(item)) items_.append(item);
}

QxScanLogsOper& QxScanLogsOper::sharedOper() {
    static QxScanLogsOper* const instance = new QxScanLogsOper(
        vb::UserDefaults::standard(),
        vb::root::hostPath(QxLogsOperCommon::logsFolder() + QLatin1Char('/') + QLatin1String(kFileName)));
    return *instance;
}

// A file that cannot be opened leaves the log empty. Otherwise the number of bytes read becomes
// the starting point for the writer's bound. The last-scan dates are raised afterwards because
// they are worked out from the loaded nodes.
QxScanLogsOper::QxScanLogsOper(vb::UserDefaults& defaults, const QString& hostFile)
    : defaults_(defaults), file_(hostFile) {
    QFile file(file_);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        logs_ = nodesFromPlist(bytes);
        writeBack_.reset(bytes.size());
    }
    raiseLastScanDates();
}

// Bytes that do not parse, or whose root is no array, give an empty list, so a caller cannot tell
// them from an empty log.
QList<QxScanLogsNodeRef> QxScanLogsOper::nodesFromPlist(const QByteArray& bytes) {
    QList<QxScanLogsNodeRef> nodes;
    const vb::PlistResult read = vb::readPlist(bytes);
    if (!read || !vb::read::isArray(read.value)) return nodes;
    for (const QVariant& v : read.value.toList())
        if (vb::read::isDictionary(v)) nodes.append(std::make_shared<QxScanLogsNode>(v.toMap()));
    return nodes;
}

// Dates only move forward, and an empty log leaves the defaults untouched. With stored values full
// 100 and quick 200 and a full scan ending at 300, full becomes 300 and quick becomes max(300,
// 200) = 300. If a quick scan ended at 400 as well, quick becomes 400 and full stays 300. Scans of
// dragged paths raise neither.
void QxScanLogsOper::raiseLastScanDates() {
    if (logs_.isEmpty()) return;
    double full = defaults_.doubleForKey(QxKey::LastScanTroajnTime);
    double quick = defaults_.doubleForKey(QxKey::LastQuickScanTime);
    for (const QxScanLogsNodeRef& node : logs_) {
        if (node->scanType == QxScanLogsNode::kFullScan) full = std::max(full, secondsOf(node->scanTime));
        if (node->scanType == QxScanLogsNode::kQuickScan) quick = std::max(quick, secondsOf(node->scanTime));
    }
    // A full scan counts as a quick scan too.
    defaults_.setDouble(full, QxKey::LastScanTroajnTime);
    defaults_.setDouble(std::max(full, quick), QxKey::LastQuickScanTime);
}

// The new node takes over as current, so the previous one loses its exemption from pruning. Only
// the bare node is added to the writer's bound here; its items are added one at a time as they are
// recorded.
void QxScanLogsOper::scanEnd(int32_t scanType) {
    auto node = std::make_shared<QxScanLogsNode>();
    node->scanType = scanType;
    node->scanTime = QDateTime::currentDateTimeUtc();
    // Must be set before the save, which spares only the current node from pruning. With zero days
    // to keep, the cutoff is the present moment, and a node made just before it would otherwise be
    // dropped at once.
    current_ = node;
    if (!logs_.contains(node)) logs_.append(node);
    writeBack_.add(node->convertToDict());
    // A write that fails is logged and told to the delegate (refreshScanLogsData).
    static_cast<void>(saveFileMonToDisk());
}

// An empty list returns without saving, so the delegate is not told. Null hits are skipped, but a
// list of nothing else still leads to a save.
void QxScanLogsOper::addScanLogsArray(const QList<QxTorjanResultItemsRef>& hits) {
    if (hits.isEmpty()) return;
    // The file is written once for the whole list, not once a hit: the end
    // of a scan runs on the main thread.
    for (const QxTorjanResultItemsRef& hit : hits)
        if (hit) recordScanLogsItem(*hit, QxScanLogsItem::kOperFound);
    // A write that fails is logged and told to the delegate (refreshScanLogsData).
    static_cast<void>(saveFileMonToDisk());
}

void QxScanLogsOper::addScanLogsItem(const QxTorjanResultItems& hit, int32_t operType) {
    recordScanLogsItem(hit, operType);
    // A write that fails is logged and told to the delegate (refreshScanLogsData).
    static_cast<void>(saveFileMonToDisk());
}

// The exact path string identifies an item within the current node. A file first recorded as found
// (2) and then removed by the user keeps its one item, whose type changes to 0; size and name stay
// as first recorded. Only a new item is added to the writer's bound.
void QxScanLogsOper::recordScanLogsItem(const QxTorjanResultItems& hit, int32_t operType) {
    if (current_) {
        const QString path = hit.path();
        const auto& items = current_->scanLogsItems();
        const auto found = std::find_if(items.begin(), items.end(),
                                        [&](const QxScanLogsItemRef& item) { return item->filePath == path; });
        if (found != items.end()) {
            (*found)->operType = operType;
        } else {
            auto item = std::make_shared<QxScanLogsItem>(hit, operType);
            writeBack_.add(item->convertToDict());
            current_->addScanItem(std::move(item));
        }
    }
}

// Matches by pointer, so the caller must pass a node taken from this log; an equal copy removes
// nothing, though the file is still saved.
void QxScanLogsOper::removeScanLogsItem(const QxScanLogsNodeRef& node) {
    logs_.removeAll(node);
    // A write that fails is logged and told to the delegate (refreshScanLogsData).
    static_cast<void>(saveFileMonToDisk());
}

// The current node has to be released as well, because the save appends it again when it is
// missing from the list. Afterwards hits are not recorded until the next scanEnd. The file is not
// deleted but rewritten with an empty array.
void QxScanLogsOper::removeAllLogs() {
    current_.reset();
    logs_.clear();
    // A write that fails is logged and told to the delegate (refreshScanLogsData).
    static_cast<void>(saveFileMonToDisk());
}

bool QxScanLogsOper::saveFileMonToDisk() {
    if (current_ && !logs_.contains(current_)) logs_.append(current_);
    const qint64 keepDays = defaults_.integerForKey(QxKey::LogsKeepDay);
    // Works in seconds: 30 days to keep puts the cutoff 30 × 86400 = 2592000 seconds before now.
    const double cutoff = secondsOf(QDateTime::currentDateTimeUtc()) - double(keepDays) * 86400.0;
    QVariantList out;
    QList<QxScanLogsNodeRef> kept;
    // The comparison is strict, so a node made exactly at the cutoff is kept. Pruning goes by
    // logTime, not scanTime.
    for (const QxScanLogsNodeRef& node : std::as_const(logs_)) {
        // A stored node without a creation time counts as made in 1970.
        if (node != current_ && secondsOf(node->logTime) - cutoff < 0) continue;
        kept.append(node);
        out.append(node->convertToDict());
    }
    // The pruned list replaces the one in memory before the write, so old nodes are gone from
    // memory even if the write fails.
    logs_ = kept;
    QString error;
    // Within the bound of what was read and added: a crafted log of shared
    // values is refused, the file left as it was.
    const bool written = writeBack_.writeKeepingText(file_, out, &error);
    if (!written)
        vb::logAt(vb::LogLevel::Error, kLog, "cannot write the scan log %s: %s", qPrintable(file_), qPrintable(error));
    // Called after success and failure alike. The pointer is not owned, so a delegate must be
    // unset before it is destroyed.
    if (delegate_) delegate_->refreshScanLogsData(written);
    return written;
}
