/*
 * Samples the machine on three timed background loops and delivers the readings to registered
 * receivers. A loop's pass asks the collectors for dictionaries, and senderDataToDelegate first
 * parks them in a per-thread list; once the pass is over, the same method runs again and sends
 * them. Failed receivers leave the list during delivery. Network passes also maintain month totals
 * in the settings and a ring of speed samples, and temperature passes keep the fans at the user's
 * minimums. Separate mutexes guard receivers, pending answers, history, totals, fans and the loop
 * count, and helpers that lock for themselves are called with their mutex free.
 */
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>

#include "QxMonitor/QxMonitor/StatMonitor/QxStatInfoHelp.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxLog.h"
#include "outside/QxUtility/QxMonitorFuction.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/readings/readings.h"
#include "platform/values/archive.h"

#include "platform/defaults/keys.h"
#include "platform/values/typed_read.h"
namespace {

const QString kRefreshNotification = QStringLiteral("PasterToRefreshTimeNotification");
const QString kUninstallNotification = QStringLiteral("VelbrinReadyToUninstall");

// Limits the interval to 1 to 86400 seconds. A missing or unreadable setting converts to 0 and so
// becomes 1, and 100000 becomes 86400, which also keeps the cast to int in range.
int intervalFrom(const QVariant& value) {
    const qint64 seconds = value.toLongLong();
    return seconds <= 0 ? 1 : int(std::min<qint64>(seconds, 24 * 3600));
}

// Stored counters may come back as another number type than they were written with. Unsigned
// values are taken as they are, so those above the signed range survive; doubles lose their
// fraction, and negative or unreadable values become 0.
std::uint64_t u64Of(const QVariant& v) {
    if (v.typeId() == QMetaType::ULongLong) return v.toULongLong();
    if (v.typeId() == QMetaType::Double) return v.toDouble() > 0 ? std::uint64_t(v.toDouble()) : 0;
    const qint64 i = v.toLongLong();
    return i > 0 ? std::uint64_t(i) : 0;
}

QVariant u64Value(std::uint64_t v) { return QVariant::fromValue<qulonglong>(v); }

// The month of the system's time zone that holds `ms` (since 1970), as
// [start, end) in ms.
std::pair<qint64, qint64> localMonthOf(qint64 ms) {
    // For a moment on 17 December the result runs from 1 December to 1 January of the next year,
    // as addMonths carries into the year. Taking the start of the day in local time keeps the
    // bounds right across clock changes.
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    const QDate first(day.year(), day.month(), 1);
    return {first.startOfDay().toMSecsSinceEpoch(), first.addMonths(1).startOfDay().toMSecsSinceEpoch()};
}

// Reads back what storeFanTable writes: a dictionary with the fan index as a text key. An entry
// "2" with 1200 becomes 2 and 1200, while a key that is no integer or a value that is no number is
// skipped, so one bad entry does not lose the others.
QHash<int, float> fanTable(const QVariant& stored) {
    QHash<int, float> table;
    if (!vb::read::isDictionary(stored)) return table;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        bool ok = false;
        const int index = it.key().toInt(&ok);
        if (ok && vb::isPlistNumber(it.value())) table.insert(index, it.value().toFloat());
    }
    return table;
}

}  // namespace

QxStatMonitor* QxStatMonitor::shareMonitor() {
    // The instance is never deleted, so its destructor does not run at exit and the loops can use
    // it until the process ends.
    static QxStatMonitor* const instance = new QxStatMonitor(QxMonitorFuction::sharedFuction());
    return instance;
}

QxStatMonitor::QxStatMonitor(QxMonitorFuction* monitorFunction, vb::UserDefaults* defaults)
    : monitorFunction_(monitorFunction), defaults_(defaults) {
    refreshInterval_ = intervalFrom(this->defaults().objectForKey(QxKey::pasterToRefreshTime));
    isExistBattery_ = QxStatInfoHelp::checkBatteryExist(monitorFunction_->readings());

    // The interval follows the setting: its registration at start and the
    // main application's relays alike.
    this->defaults().addObserver(
        this, QxKey::pasterToRefreshTime,
        [this](const QString&, const QVariant&, const QVariant& value) { refreshInterval_ = intervalFrom(value); });
    // Both observers capture this, so the destructor has to remove them before the object goes.
    auto& center = vb::NotificationCenter::defaultCenter();
    center.addObserver(this, kRefreshNotification, nullptr, [this](const vb::Notification& n) {
        refreshTime(int(n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey)).toLongLong()));
    });
    center.addObserver(this, kUninstallNotification, nullptr, [this](const vb::Notification&) { readyToUninstall(); });

    // The interface counters start again with the machine: a total update
    // older than the boot must not subtract the old counters from the new.
    auto boot = monitorFunction_->readings().bootTime();
    // Without a known boot time the present time is used, which clears the old counters unless the
    // stored date lies in the future.
    const double bootTime = boot ? double(*boot) : double(vb::now().toSecsSinceEpoch());
    if (bootTime > this->defaults().doubleForKey(QxKey::LastFlowDate))
        this->defaults().setObjects({{QxKey::OldRecivedFlow, u64Value(0)}, {QxKey::OldSendedFlow, u64Value(0)}});
}

QxStatMonitor::~QxStatMonitor() {
    // The observers go first so that no new callback is started on an object being torn down. The
    // loops use this object too, hence the wait for their count to reach 0; it can last as long as
    // the longest sleep in progress, which for the slow loop is up to its whole interval.
    vb::NotificationCenter::defaultCenter().removeObserver(this);
    defaults().removeObserver(this);
    readyToUninstall();
    std::unique_lock lock(loopMutex_);
    vb::dispatch::waitLogged(
        loopsEnded_, lock, [this] { return runningLoops_ == 0; }, "the statistics loops");
}

vb::UserDefaults& QxStatMonitor::defaults() const { return defaults_ ? *defaults_ : vb::UserDefaults::standard(); }

void QxStatMonitor::refreshTime(int seconds) { refreshInterval_ = seconds <= 0 ? 1 : seconds; }

// Only raises the flag. A loop looks at it after its sleep, so a pass already under way is
// finished and its readings are still delivered.
void QxStatMonitor::readyToUninstall() { escThread_ = true; }

bool QxStatMonitor::isRunning() const {
    std::lock_guard lock(loopMutex_);
    return runningLoops_ > 0;
}

void QxStatMonitor::startRunMonitor() {
    {
        std::lock_guard lock(loopMutex_);
        if (runningLoops_ > 0) return;
        // The count is claimed under the lock before any loop exists, so two simultaneous starts
        // cannot both go on. It must equal the number of runLoop calls below, as each loop takes
        // one off when it ends and the destructor waits for 0.
        runningLoops_ = 3;
    }
    // Cleared before the loops start; a flag left from an earlier stop would end each of them
    // after a single pass.
    escThread_ = false;
    refreshInterval_ = intervalFrom(defaults().objectForKey(QxKey::pasterToRefreshTime));
    // The three loops keep one beat: those due at the same second pass
    // together, so their readings reach the receivers in one go.
    const auto origin = vb::monotonicNow();
    runLoop(
        "processes", [this] { processInfo(); }, [] { return 4.0; }, origin);
    runLoop(
        "network", [this] { netSpeed(); }, [] { return 1.0; }, origin);
    runLoop(
        "readings",
        [this] {
            memoryInfo();
            cpuInfo();
            diskInfo();
            batteryStateInfo();
            tempInfo();
        },
        [this] { return double(refreshInterval()); }, origin);
}

namespace {

// The readings a pass made, handed out together once it has made them all.
thread_local QList<std::pair<QVariant, int>>* t_passReadings = nullptr;

}  // namespace

void QxStatMonitor::runLoop(const char* name, const std::function<void()>& pass, const std::function<double()>& seconds,
                            std::chrono::steady_clock::time_point origin) {
    // The callables are captured by copy because runLoop returns at once and its reference
    // parameters would dangle. The first pass runs without waiting, since due starts at the shared
    // origin and is only moved on after a pass.
    vb::dispatch::asyncGlobal([this, name, pass, seconds, origin] {
        auto due = origin;
        for (;;) {
            QList<std::pair<QVariant, int>> readings;
            // While this pointer is set, senderDataToDelegate on this thread collects instead of
            // sending. The exceptions are caught inside the loop so that a failed pass does not
            // end it and leave runningLoops_ too high.
            t_passReadings = &readings;
            try {
                pass();
            } catch (const std::exception& e) {
                QxLog(QxLogLevelError, "the %s pass failed: %s", name, e.what());
            }
            // What the pass made before a failure still goes out.
            t_passReadings = nullptr;
            try {
                // What the readings start on the main thread (the windows'
                // updates) is done there in one turn, and the readings for
                // other processes leave together once all are made.
                vb::dispatch::MainWakeHold hold;
                vb::CallBatch batch;
                // Sending works here only because the pointer is null again; otherwise each call
                // would append to the list being walked.
                for (const auto& [reading, type] : std::as_const(readings)) senderDataToDelegate(reading, type);
            } catch (const std::exception& e) {
                QxLog(QxLogLevelError, "handing out the %s pass's readings failed: %s", name, e.what());
            }
            // The next pass is one period after this one was due (a pass
            // that ran late does not push the ones after it); one that is
            // already past is skipped.
            const auto period =
                std::chrono::duration_cast<vb::Clock::Duration>(std::chrono::duration<double>(seconds()));
            const auto now = vb::monotonicNow();
            due += period;
            // With a 1 s period, a pass due at 10.0 that ends at 12.4 first moves due to 11.0. The
            // whole periods missed are 1, plus one more gives 13.0, so the loop sleeps 0.6 s and
            // stays on the shared beat. The check for a zero period prevents a division by zero.
            if (due <= now && period > vb::Clock::Duration::zero()) due += period * ((now - due) / period + 1);
            vb::sleepFor(due - now);
            if (escThread_) break;
        }
        std::lock_guard lock(loopMutex_);
        // Notifying with the lock held keeps the waiting destructor from going on and destroying
        // the condition variable while it is still being used here.
        if (--runningLoops_ == 0) loopsEnded_.notify_all();
    });
}

// Receivers --------------------------------------------------------------------

void QxStatMonitor::addMonitorDelegate(const vb::DistantObjectRef& delegate) {
    if (!delegate) return;
    {
        // A receiver registering again starts afresh: the answers to what it
        // was sent before do not count against it.
        std::lock_guard sentLock(sentMutex_);
        sent_.removeIf([&](const SentReading& s) { return s.receiver == delegate; });
    }
    std::unique_lock lock(rwlock_);
    if (!delegateArray_.contains(delegate)) delegateArray_.append(delegate);
}

void QxStatMonitor::removeMonitorDelegate(const vb::DistantObjectRef& delegate) {
    // Pending answers of the receiver stay in sent_ for now; failedReceivers discards them once it
    // sees that the receiver is no longer registered.
    std::unique_lock lock(rwlock_);
    delegateArray_.removeAll(delegate);
}

QList<vb::DistantObjectRef> QxStatMonitor::monitorDelegates() const {
    // Callers get a copy, so they can call receivers with no lock held, and a receiver may
    // register or remove itself during such a call.
    std::shared_lock lock(rwlock_);
    return delegateArray_;
}

bool QxStatMonitor::callReceiver(const vb::DistantObjectRef& receiver, const QVariantMap* map, const QVariant& data,
                                 int type, QByteArray* archive) {
    // Returns false only for a call that has already failed. The archive buffer belongs to the
    // caller and acts as a cache: the first receiver in another process fills it and later ones
    // reuse it, so one buffer must serve one reading only.
    QVariant payload = data;
    if (!receiver->peerName().isEmpty()) {
        // Another process gets the keyed archive, made once per reading; a
        // reading that is nothing (no memory or disk figures) goes as the
        // archive of nothing.
        if (!data.isValid()) {
            if (archive->isEmpty()) *archive = vb::archivedNothing();
        } else if (archive->isEmpty()) {
            QString error;
            *archive = vb::archivedData(map ? QVariant(*map) : data, vb::PlistFormat::Binary, &error);
            if (archive->isEmpty())
                QxLog(QxLogLevelError, "cannot archive a reading of type %d: %s", type, qPrintable(error));
        }
        payload = *archive;
    }
    // A local receiver answers within the call; another process's answer is
    // looked at before the next reading.
    vb::PendingCallRef sent = receiver->callLater(QStringLiteral("refreshMonitorData:type:"), {payload, type});
    if (!sent->isFinished()) {
        std::lock_guard lock(sentMutex_);
        // The outcome is still open, so true here means no failure so far. The sending thread is
        // recorded because failedReceivers lets only that thread judge the answer.
        sent_.append({receiver, std::move(sent), std::this_thread::get_id()});
        return true;
    }
    if (const vb::CallResult result = sent->outcome(); !result) {
        QxLog(QxLogLevelWarn, "dropped a reading receiver: %s", qPrintable(result.message));
        return false;
    }
    return true;
}

QList<vb::DistantObjectRef> QxStatMonitor::failedReceivers(const QList<vb::DistantObjectRef>& registered) {
    QList<vb::DistantObjectRef> failed;
    std::lock_guard lock(sentMutex_);
    const std::thread::id self = std::this_thread::get_id();
    sent_.removeIf([&](const SentReading& s) {
        // An answer to another thread's call is not examined here; its entry is dropped only when
        // the receiver is no longer registered.
        if (s.sender != self) return !registered.contains(s.receiver);
        if (!s.call->isFinished()) return false;
        // One failure is enough to drop a receiver, so its further answers are forgotten without a
        // second log line.
        if (!registered.contains(s.receiver) || failed.contains(s.receiver)) return true;
        if (const vb::CallResult result = s.call->outcome(); !result) {
            QxLog(QxLogLevelWarn, "dropped a reading receiver: %s", qPrintable(result.message));
            failed.append(s.receiver);
        }
        return true;
    });
    return failed;
}

void QxStatMonitor::senderDataToDelegate(const QVariant& data, int type) {
    // Inside a pass the reading is only parked; runLoop calls this method again after the pass to
    // deliver it. A call from outside a pass goes straight on to the receivers.
    if (t_passReadings) {
        t_passReadings->append({data, type});
        return;
    }
    const QList<vb::DistantObjectRef> receivers = monitorDelegates();
    // Receivers whose earlier readings failed are skipped below and leave the list at the end
    // together with those that fail now.
    QList<vb::DistantObjectRef> failed = failedReceivers(receivers);
    const QVariantMap map = data.toMap();
    const bool isMap = vb::read::isDictionary(data);
    QByteArray archive;
    for (const vb::DistantObjectRef& receiver : receivers) {
        if (failed.contains(receiver)) continue;
        bool ok = true;
        if (type == QxMonitorDataNet && isMap) {
            // Waited for here; sent as the readings are, on the same line.
            const vb::CallResult asked = receiver->callLater(QStringLiteral("needSenderNetSpeedData"))->result();
            // The question is optional, so a receiver that does not know the method stays
            // registered and gets the plain reading. Any other error drops it.
            if (!asked && asked.error != vb::CallError::NoSuchMethod) {
                QxLog(QxLogLevelWarn, "dropped a reading receiver: %s", qPrintable(asked.message));
                failed.append(receiver);
                continue;
            }
            if (asked && asked.value.toBool()) {
                // The history goes to the receiver that asked, and to no other.
                QVariantMap withHistory = map;
                withHistory.insert(QStringLiteral("NetSpeedArray"), netSpeedHistory());
                // The version with the history needs its own buffer; in the shared one it would
                // reach the receivers that did not ask for it.
                QByteArray own;
                ok = callReceiver(receiver, &withHistory, withHistory, type, &own);
                if (!ok) failed.append(receiver);
                continue;
            }
        }
        ok = callReceiver(receiver, isMap ? &map : nullptr, data, type, &archive);
        if (!ok) failed.append(receiver);
    }
    if (failed.isEmpty()) return;
    // Receivers are removed by value from the current list, which may have changed since the copy
    // was taken. The exclusive lock is held for this short step and not during the calls.
    std::unique_lock lock(rwlock_);
    for (const vb::DistantObjectRef& receiver : failed) delegateArray_.removeAll(receiver);
}

// Passes -----------------------------------------------------------------------

void QxStatMonitor::cpuInfo() {
    if (!isCpuRunning_) return;
    const QVariantMap reading = monitorFunction_->cpuStateInfo();
    // An empty processor reading is not sent at all, whereas the memory and disk passes send an
    // invalid value, so that receivers learn there are no figures.
    if (!reading.isEmpty()) senderDataToDelegate(reading, QxMonitorDataCpu);
}

void QxStatMonitor::memoryInfo() {
    if (!isMemoryRunning_) return;
    const QVariantMap reading = monitorFunction_->memoryStateInfo();
    senderDataToDelegate(reading.isEmpty() ? QVariant() : QVariant(reading), QxMonitorDataMemory);
}

void QxStatMonitor::diskInfo() {
    if (!isDiskRunning_) return;
    const QVariantMap reading = monitorFunction_->diskStateInfo();
    senderDataToDelegate(reading.isEmpty() ? QVariant() : QVariant(reading), QxMonitorDataDisk);
}

void QxStatMonitor::batteryStateInfo() {
    if (!isBatteryRunning_ || !isExistBattery_) return;
    const QVariantMap reading = monitorFunction_->batteryStateInfo();
    if (reading.isEmpty()) {
        isExistBattery_ = false;  // the battery is gone: no battery pass until the next start
        return;
    }
    // A battery that does not tell its charge is not read as empty.
    if (!reading.contains(QStringLiteral("percentage"))) return;
    senderDataToDelegate(reading, QxMonitorDataBattery);
}

void QxStatMonitor::processInfo() {
    if (!isProcessRunning_) return;
    float totalCpu = 0;
    std::uint64_t totalMemory = 0;
    const auto list = QxCoreFunction::shareCoreFuction()->processInfo(&totalCpu, &totalMemory);
    QVariantMap reading;
    // Without a list the reading stays empty but is still posted and sent. The notification goes
    // out during the pass, ahead of the delivery to the receivers.
    if (list) {
        QVariantList processes;
        processes.reserve(list->size());
        for (const QxProcessInfoDataRef& p : *list) processes.append(vb::archivableValue(p));
        reading.insert(QStringLiteral("kProcessInfoArray"), processes);
        reading.insert(QStringLiteral("ProcessInfoTotalCPU"), totalCpu);
        reading.insert(QStringLiteral("ProcessInfoTotalMemory"), u64Value(totalMemory));
    }
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("ProcessInfoNotifiction"), nullptr, {{QString::fromLatin1(QxNotificationObjectKey), reading}});
    senderDataToDelegate(reading, QxMonitorDataProcess);
}

void QxStatMonitor::netSpeed() {
    if (!isNetRunning_) return;
    const int count = netLoopCount_.load();
    // The flag is true when the count is 3, 6 and so on up to 30, which is every third pass after
    // the first one.
    const QVariantMap reading = monitorFunction_->netStateInfo(count >= 0 && count % 3 == 0);
    if (reading.isEmpty()) return;
    // The count starts at -1, so the first pass with a reading updates the totals, sets it to 0
    // and leaves it at 1. It then climbs to 30, where the same happens again. A pass without a
    // reading returned above and does not count. Updating before getLastNetFlow puts the fresh
    // totals into this very reading.
    if (count == -1 || count == kTotalsEvery) {
        totalNetFlowDate(u64Of(reading.value(QStringLiteral("bytesRecv"))),
                         u64Of(reading.value(QStringLiteral("bytesSend"))));
        netLoopCount_ = 0;
    }
    netLoopCount_ += 1;
    std::uint64_t received = 0, sent = 0;
    getLastNetFlow(&received, &sent);
    QVariantMap withTotals = reading;
    withTotals.insert(QStringLiteral("UpFlowKey"), u64Value(sent));
    withTotals.insert(QStringLiteral("DownFlowKey"), u64Value(received));
    addNetSpeedData(
        {reading.value(QStringLiteral("DownSpeed")).toFloat(), reading.value(QStringLiteral("UpSpeed")).toFloat()});
    senderDataToDelegate(withTotals, QxMonitorDataNet);
}

void QxStatMonitor::tempInfo() {
    if (!isTempRunning_) return;
    bool readDisk = false;
    {
        std::lock_guard lock(fanMutex_);
        // The disk temperatures are requested on the first pass and then on every 500th. The
        // counter also advances when the reading turns out empty.
        if (tempPassCounter_ % 500 == 0) {
            tempPassCounter_ = 0;
            readDisk = true;
        }
        ++tempPassCounter_;
    }
    QVariantMap reading = monitorFunction_->tempSateInfo(readDisk);
    if (reading.isEmpty()) return;
    // updateFan takes fanMutex_ itself, so it must run with the mutex free. It also loads the
    // stored fan state, which is why fanSwitch_ is read only afterwards.
    reading.insert(QStringLiteral("fanArray"), updateFan(reading.value(QStringLiteral("fanArray")).toList()));
    {
        std::lock_guard lock(fanMutex_);
        reading.insert(QStringLiteral("fanSwitch"), fanSwitch_);
    }
    senderDataToDelegate(reading, QxMonitorDataTemp);
}

// Month totals -----------------------------------------------------------------

void QxStatMonitor::getLastNetFlow(std::uint64_t* received, std::uint64_t* sent) {
    std::lock_guard lock(flowMutex_);
    vb::UserDefaults& d = defaults();
    const qint64 nowMs = vb::now().toMSecsSinceEpoch();
    // Both bounds start at 0, so the first call computes the month; later calls do so only when
    // the time leaves it, in either direction.
    if (nowMs < monthStartMs_ || nowMs >= monthEndMs_) std::tie(monthStartMs_, monthEndMs_) = localMonthOf(nowMs);
    const double last = d.objectForKey(QxKey::LastFlowDate).toDouble() * 1000.0;
    // The clamp keeps the value within the range of a 64-bit integer. A missing or non-finite date
    // becomes 0, which lies outside the current month and clears the totals.
    const qint64 lastMs = std::isfinite(last) ? qint64(std::clamp(last, -9e15, 9e15)) : 0;
    // Only the month totals are cleared. The old interface counters stay, so traffic since the
    // last update is counted in the new month by the next one, which also writes the new date.
    if (lastMs < monthStartMs_ || lastMs >= monthEndMs_)
        d.setObjects({{QxKey::RecivedFlow, u64Value(0)}, {QxKey::SendedFlow, u64Value(0)}});
    *received = u64Of(d.objectForKey(QxKey::RecivedFlow));
    *sent = u64Of(d.objectForKey(QxKey::SendedFlow));
}

void QxStatMonitor::totalNetFlowDate(std::uint64_t receivedCounter, std::uint64_t sentCounter) {
    std::uint64_t received = 0, sent = 0;
    // This call locks flowMutex_ itself, so it has to come before the lock below; the mutex is not
    // recursive.
    getLastNetFlow(&received, &sent);
    std::lock_guard lock(flowMutex_);
    vb::UserDefaults& d = defaults();
    // With 5000 bytes stored, an old counter of 1200 and a new one of 1500, the month total
    // becomes 5300. The new counter is then saved as the base for the next difference.
    received += qxCounterDelta(u64Of(d.objectForKey(QxKey::OldRecivedFlow)), receivedCounter);
    sent += qxCounterDelta(u64Of(d.objectForKey(QxKey::OldSendedFlow)), sentCounter);
    // One write of the settings file for the five keys.
    d.setObjects({
        {QxKey::RecivedFlow, u64Value(received)},
        {QxKey::SendedFlow, u64Value(sent)},
        {QxKey::OldRecivedFlow, u64Value(receivedCounter)},
        {QxKey::OldSendedFlow, u64Value(sentCounter)},
        {QxKey::LastFlowDate, double(vb::now().toMSecsSinceEpoch()) / 1000.0},
    });
}

// Speed history ----------------------------------------------------------------

void QxStatMonitor::addNetSpeedData(QxNetSpeedSample sample) {
    std::lock_guard lock(historyMutex_);
    currentIndex_ = (currentIndex_ + 1) % kHistorySize;
    monitorNetData_[std::size_t(currentIndex_)] = sample;
    // When the write position catches up with the oldest sample, the start moves on by one. The
    // 3600th sample lands in slot 0 and moves the start to 1; from then on the start is always the
    // slot after the newest.
    if (currentIndex_ <= startIndex_) startIndex_ = (startIndex_ + 1) % kHistorySize;
}

QVariantList QxStatMonitor::netSpeedHistory() const {
    std::lock_guard lock(historyMutex_);
    // After a wrap the end is extended past the array so that one rising loop covers both parts.
    // With the newest in slot 1 and the oldest in slot 2, i runs from 2 to 3601, and the remainder
    // maps 3600 and 3601 to slots 0 and 1.
    const int end = currentIndex_ < startIndex_ ? currentIndex_ + kHistorySize : currentIndex_;
    QVariantList history;
    history.reserve(end - startIndex_ + 1);
    for (int i = startIndex_; i <= end; ++i) {
        const QxNetSpeedSample& s = monitorNetData_[std::size_t(i % kHistorySize)];
        history.append(QByteArray(reinterpret_cast<const char*>(&s), sizeof s));
    }
    return history;
}

// Fans -------------------------------------------------------------------------

void QxStatMonitor::loadFanState() {
    if (fanStateLoaded_) return;
    fanStateLoaded_ = true;
    fanUserMinimums_ = fanTable(defaults().objectForKey(QxKey::temFanMinSpeedArray));
    fanValidMinimums_ = fanTable(defaults().objectForKey(QxKey::temFanMinValidSpeedInfo));
    const QVariant stored = defaults().objectForKey(QxKey::tempFanControlSwitch);
    // A setting that is missing or neither a number nor a flag leaves fan control on.
    fanSwitch_ = vb::isPlistNumber(stored) || vb::read::isFlag(stored) ? stored.toBool() : true;
}

void QxStatMonitor::storeFanTable(QLatin1String key, const QHash<int, float>& table) {
    QVariantMap stored;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        stored.insert(QString::number(it.key()), double(it.value()));
    defaults().setObject(stored, key);
}

QVariantList QxStatMonitor::updateFan(const QVariantList& fans) {
    QVariantList out;
    QList<std::pair<int, float>> apply;
    {
        std::lock_guard lock(fanMutex_);
        loadFanState();
        for (int i = 0; i < fans.size(); ++i) {
            QVariantMap fan = fans[i].toMap();
            const float current = fan.value(QStringLiteral("fanMinSpeed")).toFloat();
            const float stored = fanValidMinimums_.value(i, 0);
            // A stored minimum counts only between 100 and 1000 rpm; otherwise 1000 is assumed. If
            // the fan then reports 800, that lower value is stored and used, while a later 1200
            // changes nothing. Reports of 100 or less are ignored.
            float valid = stored >= 100 && stored <= 1000 ? stored : 1000;
            if (current > 100 && valid > current) {
                fanValidMinimums_.insert(i, current);
                storeFanTable(QxKey::temFanMinValidSpeedInfo, fanValidMinimums_);
                valid = current;
            }
            fan.insert(QStringLiteral("fanMinValidSpeed"), double(valid));
            out.append(fan);
            const auto user = fanUserMinimums_.constFind(i);
            // The user's minimum is applied again only when the fan is more than 100 rpm away from
            // it: with 1500 wanted, a reported 1200 is corrected and 1450 is left alone.
            if (fanSwitch_ && user != fanUserMinimums_.cend() && std::fabs(*user - current) > 100)
                apply.append({i, *user});
        }
    }
    // The fan calls run after fanMutex_ is released, so they do not hold up a setter or a query
    // meanwhile.
    for (const auto& [index, speed] : apply) QxCoreFunction::shareCoreFuction()->setFanMinSpeeds(index, speed);
    return out;
}

void QxStatMonitor::setFanMinSpeed(float speed, int index) {
    {
        std::lock_guard lock(fanMutex_);
        loadFanState();
        fanUserMinimums_.insert(index, speed);
        storeFanTable(QxKey::temFanMinSpeedArray, fanUserMinimums_);
    }
    QxCoreFunction::shareCoreFuction()->setFanMinSpeeds(index, speed);
}

void QxStatMonitor::fanControlSwitch(bool on) {
    QList<int> handBack;
    {
        std::lock_guard lock(fanMutex_);
        loadFanState();
        fanSwitch_ = on;
        defaults().setObject(on, QxKey::tempFanControlSwitch);
        // Switching on sends nothing here; the next updateFan applies the stored minimums where
        // they differ enough.
        if (!on) handBack = fanUserMinimums_.keys();
    }
    // A hash gives its keys in no fixed order; sorting hands the fans back by rising index.
    std::sort(handBack.begin(), handBack.end());
    for (int index : handBack) QxCoreFunction::shareCoreFuction()->setFanMinSpeeds(index, 0.0f);
}

QHash<int, float> QxStatMonitor::fanMinSpeeds() {
    std::lock_guard lock(fanMutex_);
    // Loading first gives the stored values even when no temperature pass has run yet.
    loadFanState();
    return fanUserMinimums_;
}

bool QxStatMonitor::fanControl() {
    std::lock_guard lock(fanMutex_);
    loadFanState();
    return fanSwitch_;
}
