/*
 * Turns raw system readings into maps of named values for processor, memory, disks, battery,
 * network, temperatures and fans. Loads and speeds are differences between the current counters
 * and the sample kept from the previous call, so they cover the time since any caller last asked.
 * The kept samples, the cached interface details and the last disk temperature are shared state
 * under one mutex. A method whose source gives no reading returns an empty map and leaves the kept
 * state alone.
 */
#include "outside/QxUtility/QxMonitorFuction.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <chrono>
#include <cmath>

namespace {

// Fixes the stored type to qulonglong. On 64-bit Linux std::uint64_t is usually unsigned long,
// which Qt treats as a different meta type.
QVariant u64(std::uint64_t v) { return QVariant::fromValue<qulonglong>(v); }

double secondsBetween(vb::Clock::TimePoint from, vb::Clock::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

// Two samples with equal ticks give a whole of 0; the result is then 0 instead of NaN.
double share(std::uint64_t part, std::uint64_t whole) { return whole == 0 ? 0.0 : double(part) / double(whole); }

// User, system and idle load over the ticks between two samples.
void appendLoad(QVariantList* ticks, const vb::readings::CpuTicks& now, const vb::readings::CpuTicks* before,
                double* usage = nullptr) {
    // Without an earlier sample the counters are compared with zero, which gives the average load
    // since they began.
    const vb::readings::CpuTicks zero;
    const vb::readings::CpuTicks& b = before ? *before : zero;
    // Nice time counts as user time. With deltas of 40 user, 10 system and 50 idle, the appended
    // shares are 0.4, 0.1 and 0.5, and usage is 0.5.
    const std::uint64_t user = qxCounterDelta(b.user + b.nice, now.user + now.nice);
    const std::uint64_t system = qxCounterDelta(b.system, now.system);
    const std::uint64_t idle = qxCounterDelta(b.idle, now.idle);
    const std::uint64_t all = user + system + idle;
    ticks->append(share(user, all));
    ticks->append(share(system, all));
    ticks->append(share(idle, all));
    if (usage) *usage = share(user + system, all);
}

// Rounds to the nearest degree, halves away from zero: 41.5 becomes 42, where a plain cast would
// give 41.
int wholeDegrees(double celsius) { return int(std::lround(celsius)); }

}  // namespace

void QxVolumeInfo::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("volName"), volName);
    coder.encode(QStringLiteral("volPath"), volPath);
    coder.encode(QStringLiteral("devName"), devName);
    coder.encode(QStringLiteral("icnsPath"), icnsPath);
    coder.encode(QStringLiteral("totalBytes"), u64(totalBytes));
    coder.encode(QStringLiteral("freeBytes"), u64(freeBytes));
    coder.encode(QStringLiteral("ejectable"), ejectable);
    coder.encode(QStringLiteral("internalDevice"), internalDevice);
}

std::shared_ptr<QxVolumeInfo> QxVolumeInfo::initWithCoder(vb::ArchiveDecoder& decoder) {
    auto v = std::make_shared<QxVolumeInfo>();
    v->volName = decoder.string(QStringLiteral("volName"));
    v->volPath = decoder.string(QStringLiteral("volPath"));
    v->devName = decoder.string(QStringLiteral("devName"));
    v->icnsPath = decoder.string(QStringLiteral("icnsPath"));
    v->totalBytes = decoder.uinteger(QStringLiteral("totalBytes"));
    v->freeBytes = decoder.uinteger(QStringLiteral("freeBytes"));
    v->ejectable = decoder.boolean(QStringLiteral("ejectable"));
    v->internalDevice = decoder.boolean(QStringLiteral("internalDevice"), true);
    // A single check after the last field covers them all, so a partly read volume is never
    // returned.
    return decoder.failed() ? nullptr : v;
}

void QxVolumeInfo::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] { vb::registerArchiveClass<QxVolumeInfo>(QString::fromLatin1(ClassName)); });
}

QxMonitorFuction* QxMonitorFuction::sharedFuction() {
    // Created on first use and never deleted, so it stays usable while the process exits.
    static QxMonitorFuction* const instance = new QxMonitorFuction(vb::readings::shared());
    return instance;
}

QxMonitorFuction::QxMonitorFuction(vb::readings::Readings& readings) : readings_(readings) {
    // Done in the constructor so that the class is registered before diskStateInfo() wraps any
    // volume.
    QxVolumeInfo::registerClass();
}

QVariantMap QxMonitorFuction::cpuStateInfo() {
    auto reading = readings_.processor();
    if (!reading) return {};
    std::lock_guard lock(mutex_);
    // Cores are matched by index. If their number changed, the old per-core samples are set aside
    // and each core is compared with zero; the total does not depend on the count and still uses
    // its old sample.
    const bool sameShape = lastProcessor_ && lastProcessor_->cores.size() == reading->cores.size();
    // A flat list with three shares per core, then three for the whole processor: 4 cores give 15
    // entries, the last three being the total.
    QVariantList ticks;
    for (qsizetype i = 0; i < reading->cores.size(); ++i)
        appendLoad(&ticks, reading->cores[i], sameShape ? &lastProcessor_->cores[i] : nullptr);
    double usage = 0;
    appendLoad(&ticks, reading->all, lastProcessor_ ? &lastProcessor_->all : nullptr, &usage);
    // Replaced only after every comparison, and under the same lock, or the next loads would be
    // measured from the wrong sample.
    lastProcessor_ = *reading;
    return {
        {QStringLiteral("CpuUsage"), usage},
        {QStringLiteral("BrandStr"), reading->brand},
        {QStringLiteral("Count"), int(reading->cores.size())},
        {QStringLiteral("Ticks"), ticks},
    };
}

QVariantMap QxMonitorFuction::memoryStateInfo() {
    auto m = readings_.memory();
    if (!m) return {};
    // Both lists carry no names, so readers depend on the positions: the total is entry 4 of
    // SizeArray. Inserting a value in the middle would shift the others.
    return {
        {QStringLiteral("SizeArray"),
         QVariantList{u64(m->free), u64(m->inactive), u64(m->active), u64(m->wired), u64(m->total)}},
        {QStringLiteral("memPageInfo"),
         QVariantList{u64(m->pageIns), u64(m->pageOuts), u64(m->swapIns), u64(m->swapOuts)}},
    };
}

QVariantMap QxMonitorFuction::diskStateInfo() {
    auto d = readings_.disks();
    if (!d) return {};
    QVariantList volumes;
    for (const vb::readings::Volume& v : d->volumes) {
        auto info = std::make_shared<QxVolumeInfo>();
        info->volName = v.name;
        info->volPath = v.path;
        info->devName = v.device;
        info->totalBytes = v.totalBytes;
        info->freeBytes = v.freeBytes;
        info->ejectable = v.ejectable;
        info->internalDevice = v.internal;
        volumes.append(vb::archivableValue(info));
    }
    QVariantMap result{{QStringLiteral("Volumnes"), volumes}};
    // Taken before the lock, so a call that had to wait may find a kept sample newer than its own
    // time. The test for seconds > 0 covers that as well as division by zero.
    const auto now = vb::monotonicNow();
    std::lock_guard lock(mutex_);
    // The first call has nothing to compare with and leaves DiskSpeed out altogether. Later calls
    // give bytes per second, reading first: 3000000 bytes read in 2 seconds give 1500000.
    if (lastDisk_) {
        const double seconds = secondsBetween(lastDisk_->at, now);
        if (seconds > 0) {
            result.insert(QStringLiteral("DiskSpeed"),
                          QVariantList{double(qxCounterDelta(lastDisk_->first, d->bytesRead)) / seconds,
                                       double(qxCounterDelta(lastDisk_->second, d->bytesWritten)) / seconds});
        }
    }
    lastDisk_ = Counters{d->bytesRead, d->bytesWritten, now};
    return result;
}

QVariantMap QxMonitorFuction::batteryStateInfo() {
    auto b = readings_.battery();
    if (!b) return {};
    QVariantMap result{
        {QStringLiteral("isCharging"), b->charging},
        {QStringLiteral("externalPlug"), b->externalPower},
        {QStringLiteral("batSerial"), b->serial.isEmpty() ? QVariant(-1) : QVariant(b->serial)},
        {QStringLiteral("batCycle"), b->cycleCount},
        {QStringLiteral("batDesignCapacity"), b->designCapacity},
        {QStringLiteral("batMaxCapacity"), b->maxCapacity},
        {QStringLiteral("batRemain"), b->minutesRemaining},
        {QStringLiteral("batRemainTime"), b->minutesRemaining},
        {QStringLiteral("internetRemain"), -1},
        {QStringLiteral("musicRemain"), -1},
        {QStringLiteral("movieRemain"), -1},
        {QStringLiteral("standyRemain"), -1},
    };
    // Left out when the charge is unknown, so readers must test for the key rather than expect 0.
    if (b->charge) result.insert(QStringLiteral("percentage"), *b->charge);
    // Health is the share of the design capacity still reachable: 4000 of 5000 gives 0.8. The test
    // keeps an unknown or zero design capacity from being a divisor.
    if (b->designCapacity > 0 && b->maxCapacity >= 0)
        result.insert(QStringLiteral("health"), double(b->maxCapacity) / double(b->designCapacity));
    return result;
}

namespace {

// One property of a NetworkManager object on the system bus (an invalid value
// when NetworkManager does not answer within half a second).
QVariant networkManagerProperty(const QString& path, const QString& interface, const QString& name) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return {};
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.NetworkManager"), path,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Properties.Get wraps its answer in a D-Bus variant; this unwraps it to the plain value.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The name of the active NetworkManager connection, else `interfaceName`.
QString networkLocation(const QString& interfaceName) {
    const QVariant primary =
        networkManagerProperty(QStringLiteral("/org/freedesktop/NetworkManager"),
                               QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("PrimaryConnection"));
    const QString path = primary.value<QDBusObjectPath>().path();
    // D-Bus has no null object path, so "/" stands for no active connection. An empty path comes
    // from a failed query. Both lead to the fallback.
    if (!path.isEmpty() && path != QLatin1String("/")) {
        const QString id =
            networkManagerProperty(path, QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                                   QStringLiteral("Id"))
                .toString();
        if (!id.isEmpty()) return id;
    }
    return interfaceName;
}

}  // namespace

QVariantMap QxMonitorFuction::netStateInfo(bool refreshInterface) {
    auto n = readings_.network();
    if (!n) return {};
    std::uint64_t received = 0, sent = 0;
    const vb::readings::Interface* chosen = nullptr;
    for (const vb::readings::Interface& i : n->interfaces) {
        // Loopback traffic never leaves the machine and would inflate the totals.
        if (i.type == QLatin1String("Loopback")) continue;
        received += i.bytesReceived;
        sent += i.bytesSent;
        // The first interface that is up is only provisional; a default one replaces it wherever
        // it stands in the list. The pointer refers into `n`, which lives until the method
        // returns.
        if (i.isDefault || (!chosen && i.isUp)) chosen = &i;
    }
    const auto now = vb::monotonicNow();
    std::lock_guard lock(mutex_);
    double down = 0, up = 0;
    if (lastNet_) {
        const double seconds = secondsBetween(lastNet_->at, now);
        if (seconds > 0) {
            // Speeds are in units of 1024 bytes per second, unlike DiskSpeed: 2097152 bytes in 2
            // seconds give 1024. On the first call both stay 0.
            down = double(qxCounterDelta(lastNet_->first, received)) / 1024.0 / seconds;
            up = double(qxCounterDelta(lastNet_->second, sent)) / 1024.0 / seconds;
        }
    }
    lastNet_ = Counters{received, sent, now};
    // networkLocation() can block on two bus calls of up to half a second each, so type, address
    // and location are cached and describe the last refresh, while the byte counts are current on
    // each call.
    if (refreshInterface || !interfaceKnown_) {
        interfaceType_ = chosen ? chosen->type : QString();
        interfaceAddress_ = chosen ? chosen->address : QString();
        interfaceLocation_ = networkLocation(chosen ? chosen->name : QString());
        // Set even when no interface was found; the empty details then stay until a caller asks
        // for a refresh.
        interfaceKnown_ = true;
    }
    return {
        {QStringLiteral("bytesRecv"), u64(received)},        {QStringLiteral("bytesSend"), u64(sent)},
        {QStringLiteral("DownSpeed"), float(down)},          {QStringLiteral("UpSpeed"), float(up)},
        {QStringLiteral("interfaceType"), interfaceType_},   {QStringLiteral("ipAddr"), interfaceAddress_},
        {QStringLiteral("netLocation"), interfaceLocation_},
    };
}

QVariantMap QxMonitorFuction::tempSateInfo(bool readDisk) {
    auto t = readings_.temperatures();
    auto fans = readings_.fans();
    // One source is enough: fans without temperatures, or the reverse, still give a result.
    if (!t && !fans) return {};
    QVariantMap result;
    if (t) {
        if (t->cpu) result.insert(QStringLiteral("CpuTemp"), wholeDegrees(*t->cpu));
        if (t->gpu) result.insert(QStringLiteral("NorthbgTemp"), wholeDegrees(*t->gpu));
        if (t->battery) result.insert(QStringLiteral("BatteryTemp"), wholeDegrees(*t->battery));
        std::lock_guard lock(mutex_);
        // With readDisk false the value kept from an earlier call is reported again. With readDisk
        // true a missing disk reading clears it, so HddTemp disappears instead of going stale.
        if (readDisk) diskTemp_ = t->disk ? std::optional<int>(wholeDegrees(*t->disk)) : std::nullopt;
        if (diskTemp_) result.insert(QStringLiteral("HddTemp"), *diskTemp_);
    }
    QVariantList fanArray;
    if (fans) {
        for (const vb::readings::Fan& f : *fans) {
            fanArray.append(QVariantMap{
                {QStringLiteral("fanId"), f.id},
                {QStringLiteral("fanSpeed"), f.speed},
                {QStringLiteral("fanMinSpeed"), f.minSpeed},
                {QStringLiteral("fanMaxValidSpeed"), f.maxSpeed},
            });
        }
    }
    // Present in every non-empty result; the list is empty when the fans could not be read.
    result.insert(QStringLiteral("fanArray"), fanArray);
    return result;
}
