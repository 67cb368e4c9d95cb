/*
 * Keeps the list of checked downloads in memory and carries it to a property list file and to a
 * remote delegate. A new entry marks the list as changed and goes through scheduleSave(), which
 * saves at once or sets a single timer; saveFileMonToDisk() then prunes, pushes to the delegate
 * and writes. mutex_ guards the list and the save state but is released before the remote call and
 * the write, which work on a copy. The constructor loads the file, and what was read there also
 * sets the bound for later writes.
 */
#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"

#include "QxMonitor/QxMonitor/FileMon/QxFileMonItem.h"
#include "QxSecurity/Logs/QxLogsOperCommon.h"
#include "outside/QxUtility/QxLog.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

#include <QCoreApplication>
#include "platform/defaults/keys.h"

namespace {

// Keys of the file's dictionaries. They differ from the archive keys in encodeWithCoder(), and
// changing one makes entries of existing files load without that value.
const QString kFilePath = QStringLiteral("FilePath");
const QString kProcessName = QStringLiteral("ProcessName");
const QString kProcessPath = QStringLiteral("ProcessPath");
const QString kTrojanName = QStringLiteral("TrojanName");
const QString kDownLoadTime = QStringLiteral("DownLoadTime");
const QString kLogCreateTime = QStringLiteral("LogCreateTime");

// Tests for null, not for empty: an empty text is stored as a value, a null one counts as not set.
QVariant orNothing(const QString& text) { return text.isNull() ? QVariant() : QVariant(text); }
QVariant orNothing(const QDateTime& date) { return date.isValid() ? QVariant(date.toUTC()) : QVariant(); }

}  // namespace

// --- entries --------------------------------------------------------------------

std::shared_ptr<QxFileMonLogsItem> QxFileMonLogsItem::initWithDict(const QVariantMap& dict) {
    auto entry = std::make_shared<QxFileMonLogsItem>();
    entry->filePath = vb::read::string(dict, kFilePath);
    entry->processName = vb::read::string(dict, kProcessName);
    entry->processPath = vb::read::string(dict, kProcessPath);
    entry->trojanName = vb::read::string(dict, kTrojanName);
    entry->downLoadTime = vb::read::date(dict, kDownLoadTime);
    entry->logTime = vb::read::date(dict, kLogCreateTime);
    return entry;
}

std::shared_ptr<QxFileMonLogsItem> QxFileMonLogsItem::initWithFileMonItem(const QxFileMonItem& item) {
    auto entry = std::make_shared<QxFileMonLogsItem>();
    entry->filePath = item.dstPath;
    entry->processName = item.processName;
    entry->processPath = item.appPath;
    entry->downLoadTime = item.createTime;
    // downLoadTime is when the request's item was made, logTime is when this entry is made after
    // the check; pruning goes by logTime.
    entry->logTime = vb::now();
    return entry;
}

QVariantMap QxFileMonLogsItem::convertToDict() const {
    QVariantMap dict;
    const auto put = [&](const QString& key, const QVariant& value) {
        // A property list has no null value, so an unset field is left out and reads back as
        // missing.
        if (value.isValid()) dict.insert(key, value);
    };
    put(kFilePath, orNothing(filePath));
    put(kProcessName, orNothing(processName));
    put(kProcessPath, orNothing(processPath));
    put(kTrojanName, orNothing(trojanName));
    put(kDownLoadTime, orNothing(downLoadTime));
    put(kLogCreateTime, orNothing(logTime));
    return dict;
}

// Passes on every key, with an invalid value for an unset field, where convertToDict() leaves the
// key out.
void QxFileMonLogsItem::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("filePath"), orNothing(filePath));
    coder.encode(QStringLiteral("processName"), orNothing(processName));
    coder.encode(QStringLiteral("processPath"), orNothing(processPath));
    coder.encode(QStringLiteral("trojanName"), orNothing(trojanName));
    coder.encode(QStringLiteral("downLoadTime"), orNothing(downLoadTime));
    coder.encode(QStringLiteral("logTime"), orNothing(logTime));
}

// --- the store ------------------------------------------------------------------

QxFileMonLogsOper* QxFileMonLogsOper::sharedOper() {
    // The lambda runs once, so the exit routine is registered once. The store is never deleted, so
    // it still exists when the routine runs.
    static QxFileMonLogsOper* const instance = [] {
        auto* store = new QxFileMonLogsOper(logFilePath());
        // What is still unsaved when the application object goes is written then.
        qAddPostRoutine([] { sharedOper()->saveIfChanged(); });
        return store;
    }();
    return instance;
}

QString QxFileMonLogsOper::logFilePath() {
    return vb::root::hostPath(QxLogsOperCommon::logsFolder() + QStringLiteral("/qxFileMon.logs"));
}

QxFileMonLogsOper::QxFileMonLogsOper(QString logFile) : logFile_(std::move(logFile)) { load(); }

QxFileMonLogsOper::~QxFileMonLogsOper() = default;

void QxFileMonLogsOper::load() {
    const vb::PlistResult read = vb::readPlistFile(logFile_);
    // Handed over before the check below, so the write-back learns of a failed read too. The list
    // then starts empty.
    writeBack_.read(read);
    if (!read || !vb::read::isArray(read.value)) return;
    for (const QVariant& value : read.value.toList()) {
        // Array elements that are not dictionaries are skipped, so they are gone from the file
        // after the next save.
        if (vb::read::isDictionary(value)) items_.append(QxFileMonLogsItem::initWithDict(value.toMap()));
    }
}

void QxFileMonLogsOper::setDelegate(const vb::DistantObjectRef& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

vb::DistantObjectRef QxFileMonLogsOper::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void QxFileMonLogsOper::addFileLogsMonItem(const QxFileMonItem& item, const QString& trojanName) {
    auto entry = QxFileMonLogsItem::initWithFileMonItem(item);
    entry->trojanName = trojanName;
    // The bound has to grow with each entry added; otherwise a later write of the longer list
    // could be refused.
    writeBack_.add(entry->convertToDict());
    {
        // The block ends the lock before scheduleSave(), which takes the same mutex.
        std::lock_guard lock(mutex_);
        items_.append(entry);
        changed_ = true;
    }
    scheduleSave();
}

void QxFileMonLogsOper::scheduleSave() {
    std::unique_lock lock(mutex_);
    // One timer is enough: changes made while it is pending are written when it fires.
    if (saveScheduled_) return;
    const QDateTime now = vb::now();
    // A store that has not saved yet counts as 60000 ms old, so its first change is written at
    // once.
    const qint64 since = lastSave_.isValid() ? lastSave_.msecsTo(now) : qint64(kSaveDelaySeconds) * 1000;
    if (since >= qint64(kSaveDelaySeconds) * 1000) {
        // saveFileMonToDisk() locks mutex_ itself, so it must be free by then.
        lock.unlock();
        saveFileMonToDisk();
        return;
    }
    saveScheduled_ = true;
    const std::weak_ptr<int> alive = alive_;
    // The timer waits for the rest of the 60 s: with the last save 45 s ago, since is 45000 and
    // the delay 15000 ms.
    vb::dispatch::asyncMainAfter(std::chrono::milliseconds(qint64(kSaveDelaySeconds) * 1000 - since), [this, alive] {
        // The store may be destroyed before the timer fires; alive_ goes with it, and this is
        // checked before any member is touched.
        if (alive.expired()) return;
        {
            std::lock_guard guard(mutex_);
            // Cleared before the save, so a change that arrives during the write can schedule the
            // next one.
            saveScheduled_ = false;
        }
        // Another save may have run since the timer was set; then nothing is changed and no second
        // write follows.
        saveIfChanged();
    });
}

void QxFileMonLogsOper::saveIfChanged() {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = changed_;
    }
    if (changed) saveFileMonToDisk();
}

void QxFileMonLogsOper::saveFileMonToDisk() {
    // Only the user's own log gets its folder created; a store over another file relies on that
    // file's folder being there.
    if (logFile_ == logFilePath()) QxLogsOperCommon::creatLogsFilePath();
    const qint64 keepDays = vb::UserDefaults::standard().objectForKey(QxKey::LogsKeepDay).toLongLong();
    QList<QxFileMonLogsItemRef> kept;
    QVariantList dicts;
    {
        std::lock_guard lock(mutex_);
        const QDateTime now = vb::now();
        lastSave_ = now;
        // Reset under the same lock that copies the list: an entry added during the push or the
        // write sets the flag again and is caught by the next save.
        changed_ = false;
        // 0 (or no setting) keeps every entry.
        const QDateTime cutOff = keepDays > 0 ? now.addSecs(-keepDays * 86400) : QDateTime();
        // With 7 days the cut-off lies 604800 s back; an entry made exactly then stays. An entry
        // without a log time counts as made in 1970, so any limit removes it.
        for (const QxFileMonLogsItemRef& entry : items_) {
            const QDateTime made =
                entry->logTime.isValid() ? entry->logTime : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            if (cutOff.isValid() && made < cutOff) continue;
            kept.append(entry);
            dicts.append(entry->convertToDict());
        }
        items_ = kept;
    }
    // Has to run without the lock: senderDataToDelegate() takes it again to read the delegate, and
    // a remote call should not hold up other users of the list.
    senderDataToDelegate(kept);
    QString error;
    // A path escaped for bytes that are not valid UTF-8, or holding a control
    // character, is kept exactly by the binary form. Within the bound of what
    // was read and added: a crafted log of shared values is refused, the file
    // left as it was.
    if (!writeBack_.writeKeepingText(logFile_, QVariant(dicts), &error))
        QxLog(QxLogLevelWarn, "cannot write the file-monitor log %s: %s", qPrintable(logFile_), qPrintable(error));
}

void QxFileMonLogsOper::removeAllLogs() {
    {
        std::lock_guard lock(mutex_);
        items_.clear();
    }
    // Saves without asking changed_, so the empty list reaches the file and the delegate right
    // away.
    saveFileMonToDisk();
}

void QxFileMonLogsOper::removeFileLogsMonItem(const QxFileMonLogsItemRef& entry) {
    std::lock_guard lock(mutex_);
    // Compares the shared pointers, so the entry must come from this store's list; an equal copy,
    // or an entry already pruned, removes nothing.
    if (items_.removeAll(entry) > 0) changed_ = true;
}

int QxFileMonLogsOper::logsFileCount() const {
    std::lock_guard lock(mutex_);
    return int(items_.size());
}

// The list is a copy, but its entries are the store's own objects: changing one changes the log.
QList<QxFileMonLogsItemRef> QxFileMonLogsOper::fileMonLogsArray() const {
    std::lock_guard lock(mutex_);
    return items_;
}

QByteArray QxFileMonLogsOper::archivedLogs() const {
    // Works on a copy, so the archive is built without holding the lock.
    const QList<QxFileMonLogsItemRef> entries = fileMonLogsArray();
    if (entries.isEmpty()) return {};
    QVariantList values;
    for (const QxFileMonLogsItemRef& entry : entries) values.append(vb::archivableValue(entry));
    return vb::archivedData(QVariant(values));
}

void QxFileMonLogsOper::senderDataToDelegate(const QList<QxFileMonLogsItemRef>& entries) {
    const vb::DistantObjectRef receiver = delegate();
    if (!receiver) return;
    // An empty list is sent as well, so that the receiver also learns that the log was cleared.
    QVariantList values;
    for (const QxFileMonLogsItemRef& entry : entries) values.append(vb::archivableValue(entry));
    const QByteArray data = vb::archivedData(QVariant(values));
    const vb::CallResult result = receiver->call(QStringLiteral("refreshFileMonLogsData:"), {data});
    // A receiver that does not take the list is passed over and kept.
    if (!result && result.error != vb::CallError::NoSuchMethod) {
        // The receiver's process is gone (or it cannot take the list): it is
        // dropped, and the next push goes to whoever registers next.
        std::lock_guard lock(mutex_);
        // Another delegate may have registered during the call; the comparison keeps that one from
        // being dropped for the old one's failure.
        if (delegate_ == receiver) delegate_.reset();
    }
}
