// The readings file over the host's readings. The file is a property-list
// dictionary; each entry stands for one kind of reading, and a kind without an
// entry comes from the host:
//
//   "processor":    {"brand", "ticksPerSecond", "cores": [{"user", "nice", "system", "idle"}, ...]}
//   "memory":       {"free", "inactive", "active", "wired", "pageIns", "pageOuts", "swapIns", "swapOuts"}
//   "disks":        {"volumes": [{"name", "path", "device", "total", "free", "ejectable", "internal"}],
//                    "bytesRead", "bytesWritten"}
//   "network":      {"interfaces": [{"name", "type", "received", "sent", "address", "up", "default"}]}
//   "processes":    {"ticksPerSecond", "list": [{"pid", "uid", "user", "name", "path", "ticks", "resident"}]}
//   "battery":      {"charge" (fraction), "charging", "externalPower", "cycles", "designCapacity",
//                    "maxCapacity", "minutesRemaining", "temperature", "serial"}; false: no battery
//   "temperatures": {"cpu", "gpu", "disk", "battery"} in degrees Celsius
//   "fans":         [{"id", "speed", "min", "max"}]; empty: no fans
//   "machine":      {"model", "serial"}
//   "bootTime":     seconds since 1970
//
// Fan minimums asked of the file's fans are kept in memory (fixtureFanRequests)
// and, for the readings file under the root, written to kFanRequestsFile for
// other processes to see: an array of {"index", "min"}, oldest first.

#include "platform/files/host_names.h"
#include "platform/readings/readings.h"

#include <QFile>
#include <QVariantMap>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>

#include "platform/files/rootpath.h"
#include "platform/values/plist.h"
#include "platform/values/typed_read.h"

namespace vb::readings {

namespace {

// EINVAL tells an entry of the wrong shape. The reading then fails instead of falling back to the
// host, so a mistake in the file shows.
Error invalid(const QString& what) {
    return Error{QStringLiteral("readings"), EINVAL, QStringLiteral("readings file: ") + what};
}

// Counters may be written as reals (large ones often are): they are truncated.
std::uint64_t u64(const QVariantMap& m, const char* key) {
    return read::unsignedInteger(m, key, 0, read::Reals::Truncated);
}

int i32(const QVariantMap& m, const char* key, int fallback) {
    return read::int32(m, key, fallback, read::Reals::Truncated);
}

// NaN is passed as the fallback and turned into nullopt, so callers can tell a missing value from
// a real 0.
std::optional<double> real(const QVariantMap& m, const char* key) {
    const double d = read::real(m, key, std::nan(""));
    if (std::isnan(d)) return std::nullopt;
    return d;
}

QString text(const QVariantMap& m, const char* key) { return read::string(m, key); }
bool flag(const QVariantMap& m, const char* key) { return read::boolean(m, key); }

// Elements that are not dictionaries are skipped, so a position in the result can differ from the
// one in the file: of [dictionary, 5, dictionary] the last gets index 1. A missing list gives an
// empty result.
QList<QVariantMap> maps(const QVariant& list) {
    QList<QVariantMap> out;
    for (const QVariant& v : list.toList())
        if (vb::read::isDictionary(v)) out.append(v.toMap());
    return out;
}

// Chooses between file and host for each reading separately. An invalid QVariant from entry()
// means the key is absent and the call goes to `base_`; a present entry replaces the host's
// reading whole, with defaults for its missing keys and no host values mixed in. Subclasses supply
// the dictionary through entries() and may pass fan requests on through recordRequests().
class Overlay : public Readings {
public:
    explicit Overlay(std::unique_ptr<Readings> base) : base_(std::move(base)) {}

    Result<Processor> processor() override {
        const QVariant e = entry("processor");
        if (!e.isValid()) return base_->processor();
        if (!vb::read::isDictionary(e)) return invalid(QStringLiteral("\"processor\" is not a dictionary"));
        const QVariantMap m = e.toMap();
        Processor p;
        p.brand = text(m, "brand");
        // Keeps the rate usable as a divisor: 0 or a negative number in the file becomes 1, and a
        // missing key 100.
        p.ticksPerSecond = std::max(1, i32(m, "ticksPerSecond", 100));
        for (const QVariantMap& c : maps(m.value(QStringLiteral("cores")))) {
            CpuTicks t{u64(c, "user"), u64(c, "nice"), u64(c, "system"), u64(c, "idle")};
            p.cores.append(t);
            // The totals are summed here and not read from the file, so they agree with the cores:
            // user ticks of 10 and 30 give 40.
            p.all.user += t.user;
            p.all.nice += t.nice;
            p.all.system += t.system;
            p.all.idle += t.idle;
        }
        return p;
    }

    Result<Memory> memory() override {
        const QVariant e = entry("memory");
        if (!e.isValid()) return base_->memory();
        if (!vb::read::isDictionary(e)) return invalid(QStringLiteral("\"memory\" is not a dictionary"));
        const QVariantMap m = e.toMap();
        Memory r;
        r.free = u64(m, "free");
        r.inactive = u64(m, "inactive");
        r.active = u64(m, "active");
        r.wired = u64(m, "wired");
        // The total is built up from the parts: free 4, inactive 3, active 2 and wired 1 give 7,
        // then 9, then 10. Each builtin returns true when its sum does not fit, and || stops at
        // the first that does so.
        if (__builtin_add_overflow(r.free, r.inactive, &r.total) ||
            __builtin_add_overflow(r.total, r.active, &r.total) || __builtin_add_overflow(r.total, r.wired, &r.total))
            return invalid(QStringLiteral("the memory parts add up to more than 64 bits"));
        r.pageIns = u64(m, "pageIns");
        r.pageOuts = u64(m, "pageOuts");
        r.swapIns = u64(m, "swapIns");
        r.swapOuts = u64(m, "swapOuts");
        return r;
    }

    Result<Disks> disks() override {
        const QVariant e = entry("disks");
        if (!e.isValid()) return base_->disks();
        if (!vb::read::isDictionary(e)) return invalid(QStringLiteral("\"disks\" is not a dictionary"));
        const QVariantMap m = e.toMap();
        Disks d;
        for (const QVariantMap& v : maps(m.value(QStringLiteral("volumes")))) {
            Volume volume;
            volume.name = text(v, "name");
            volume.path = text(v, "path");
            volume.device = text(v, "device");
            volume.totalBytes = u64(v, "total");
            // Capped so that total less free cannot wrap below zero: total 100 with free 150 gives
            // free 100.
            volume.freeBytes = std::min(u64(v, "free"), volume.totalBytes);
            volume.ejectable = flag(v, "ejectable");
            // Without the key a volume counts as internal exactly when it is not ejectable;
            // contains() is needed to tell a missing key from a written false.
            volume.internal = v.contains(QStringLiteral("internal")) ? flag(v, "internal") : !volume.ejectable;
            d.volumes.append(volume);
        }
        d.bytesRead = u64(m, "bytesRead");
        d.bytesWritten = u64(m, "bytesWritten");
        return d;
    }

    Result<Network> network() override {
        const QVariant e = entry("network");
        if (!e.isValid()) return base_->network();
        if (!vb::read::isDictionary(e)) return invalid(QStringLiteral("\"network\" is not a dictionary"));
        Network n;
        for (const QVariantMap& i : maps(e.toMap().value(QStringLiteral("interfaces")))) {
            Interface interface;
            interface.name = text(i, "name");
            interface.type = i.contains(QStringLiteral("type")) ? text(i, "type") : QStringLiteral("Ethernet");
            interface.bytesReceived = u64(i, "received");
            interface.bytesSent = u64(i, "sent");
            interface.address = text(i, "address");
            // A missing key means up, while a written false still takes the interface down.
            interface.isUp = i.contains(QStringLiteral("up")) ? flag(i, "up") : true;
            interface.isDefault = flag(i, "default");
            n.interfaces.append(interface);
        }
        return n;
    }

    Result<Processes> processes() override {
        const QVariant e = entry("processes");
        if (!e.isValid()) return base_->processes();
        if (!vb::read::isDictionary(e)) return invalid(QStringLiteral("\"processes\" is not a dictionary"));
        const QVariantMap m = e.toMap();
        Processes r;
        r.ticksPerSecond = std::max(1, i32(m, "ticksPerSecond", 100));
        for (const QVariantMap& p : maps(m.value(QStringLiteral("list")))) {
            Process process;
            process.pid = i32(p, "pid", 0);
            // The fallback is -1 because 0 is a real user id, root's.
            process.uid = i32(p, "uid", -1);
            process.user = text(p, "user");
            process.name = text(p, "name");
            process.executablePath = text(p, "path");
            process.ticks = u64(p, "ticks");
            process.residentBytes = u64(p, "resident");
            r.list.append(process);
        }
        return r;
    }

    Result<Battery> battery() override {
        const QVariant e = entry("battery");
        if (!e.isValid()) return base_->battery();
        // Any value that is not a dictionary, not just false, means no battery here. The code is
        // ENOENT, as in the host's readings, and not the EINVAL that other entries of the wrong
        // type give.
        if (!vb::read::isDictionary(e))
            return Error{QStringLiteral("readings"), ENOENT, QStringLiteral("this machine has no battery")};
        const QVariantMap m = e.toMap();
        Battery b;
        // Stays unset when the file gives no charge; otherwise it is held within 0 to 1, so 1.2
        // becomes 1.0.
        if (auto charge = real(m, "charge")) b.charge = std::clamp(*charge, 0.0, 1.0);
        b.charging = flag(m, "charging");
        b.externalPower = flag(m, "externalPower");
        // For this and the next three numbers -1 means unknown, as it does in the host's battery
        // reading.
        b.cycleCount = i32(m, "cycles", -1);
        b.designCapacity = i32(m, "designCapacity", -1);
        b.maxCapacity = i32(m, "maxCapacity", -1);
        b.minutesRemaining = i32(m, "minutesRemaining", -1);
        b.temperature = real(m, "temperature");
        b.serial = text(m, "serial");
        return b;
    }

    Result<Temperatures> temperatures() override {
        const QVariant e = entry("temperatures");
        if (!e.isValid()) return base_->temperatures();
        if (!vb::read::isDictionary(e)) return invalid(QStringLiteral("\"temperatures\" is not a dictionary"));
        const QVariantMap m = e.toMap();
        // Each sensor is optional by itself: a file with only "cpu" leaves the other three empty,
        // and the host is not asked for them.
        return Temperatures{real(m, "cpu"), real(m, "gpu"), real(m, "disk"), real(m, "battery")};
    }

    Result<QList<Fan>> fans() override {
        const QVariant e = entry("fans");
        if (!e.isValid()) return base_->fans();
        if (!vb::read::isArray(e)) return invalid(QStringLiteral("\"fans\" is not an array"));
        QList<Fan> list;
        // The order of this list defines the index that setFanMinimum() takes.
        for (const QVariantMap& f : maps(e)) {
            Fan fan;
            fan.id = text(f, "id");
            fan.speed = real(f, "speed").value_or(0);
            fan.minSpeed = real(f, "min").value_or(0);
            fan.maxSpeed = real(f, "max").value_or(0);
            list.append(fan);
        }
        return list;
    }

    Result<Machine> machine() override {
        const QVariant e = entry("machine");
        if (!e.isValid()) return base_->machine();
        if (!vb::read::isDictionary(e)) return invalid(QStringLiteral("\"machine\" is not a dictionary"));
        return Machine{text(e.toMap(), "model"), text(e.toMap(), "serial")};
    }

    Result<qint64> bootTime() override {
        const QVariant e = entry("bootTime");
        if (!e.isValid()) return base_->bootTime();
        // Checked first because toLongLong() answers 0 for a value it cannot convert, which would
        // pass for a boot in 1970.
        if (!isPlistNumber(e)) return invalid(QStringLiteral("\"bootTime\" is not a number"));
        return e.toLongLong();
    }

    // For the file's fans this only records the request: fans() goes on answering the "min"
    // written in the file. With no "fans" entry the request goes to the host and is not recorded.
    Result<void> setFanMinimum(int index, double rpm) override {
        const QVariant e = entry("fans");
        if (!e.isValid()) return base_->setFanMinimum(index, rpm);
        // Counts the same filtered list that fans() returns, so an index names the same fan in
        // both. With two fans, 0 and 1 are accepted and 2 gives ENOENT.
        if (index < 0 || index >= maps(e).size())
            return Error{QStringLiteral("readings"), ENOENT, QStringLiteral("no fan %1").arg(index)};
        // Held through recordRequests() too, so that two threads cannot record their lists in the
        // wrong order. An override must therefore not call back into the request methods, which
        // take this mutex again.
        std::lock_guard lock(requestMutex_);
        requests_.append(FanRequest{index, rpm});
        recordRequests(requests_);
        return {};
    }

    QList<FanRequest> fixtureFanRequests() const override {
        std::lock_guard lock(requestMutex_);
        return requests_;
    }

    void clearFixtureFanRequests() override {
        std::lock_guard lock(requestMutex_);
        requests_.clear();
        // Passes on the empty list, so that what was recorded outside this process is cleared as
        // well.
        recordRequests(requests_);
    }

protected:
    virtual QVariantMap entries() = 0;
    // Where the requests are told beyond this process (nowhere unless given).
    virtual void recordRequests(const QList<FanRequest>&) {}

private:
    // Each reading calls this once and works on the returned copy, so one reading never mixes two
    // states of the file. Two separate readings may still see different ones.
    QVariant entry(const char* key) { return entries().value(QLatin1String(key)); }

    std::unique_ptr<Readings> base_;
    mutable std::mutex requestMutex_;
    QList<FanRequest> requests_;
};

// Empty, unreadable or non-dictionary input gives an empty map, which makes every reading come
// from the base.
QVariantMap entriesOf(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    const PlistResult parsed = readPlist(bytes);
    if (!parsed || !vb::read::isDictionary(parsed.value)) return {};
    return parsed.value.toMap();
}

// Parses its bytes once, on construction. It leaves recordRequests() as the empty default, so its
// fan requests stay in memory.
class BytesOverlay : public Overlay {
public:
    BytesOverlay(const QByteArray& bytes, std::unique_ptr<Readings> base)
        : Overlay(std::move(base)), entries_(entriesOf(bytes)) {}

protected:
    QVariantMap entries() override { return entries_; }

private:
    QVariantMap entries_;
};

// Reads the file under the current root again whenever it changes.
class FileOverlay : public Overlay {
public:
    using Overlay::Overlay;

protected:
    QVariantMap entries() override {
        // filePath() locks `mutex_` itself, so it has to be called before the lock below is taken.
        const QByteArray path = filePath();
        struct stat info {};
        // The file is examined before it is read. If it changes in between, the older stamp is
        // kept with the newer content, and the next call sees a difference and reads again.
        const bool exists = ::stat(path.constData(), &info) == 0;
        std::lock_guard lock(mutex_);
        // A missing file gets size -1, which no existing file has, so its appearing or vanishing
        // changes the stamp. The inode number tells a file replaced by another of equal size and
        // time.
        const Stamp stamp = exists ? Stamp{path, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec}
                                   : Stamp{path, 0, -1, 0, 0};
        if (!(stamp == stamp_)) {
            stamp_ = stamp;
            QFile file(QString::fromLocal8Bit(path));
            // Reads at most 1 MiB (1 << 20 bytes). A file that is missing or cannot be opened
            // leaves no entries, so the host answers everything.
            entries_ = exists && file.open(QIODevice::ReadOnly) ? entriesOf(file.read(1 << 20)) : QVariantMap();
        }
        return entries_;
    }

    // Writes the whole list anew each time, with the caller holding the request mutex. Requests of
    // 1200 for fan 0 and then 900 for fan 1 give two dictionaries in that order.
    void recordRequests(const QList<FanRequest>& requests) override {
        const QString path = vb::root::hostPath(QString::fromLatin1(kFanRequestsFile));
        // No requests are told by the file's absence, not by an empty array.
        if (requests.isEmpty()) {
            QFile::remove(path);
            return;
        }
        QVariantList list;
        for (const FanRequest& r : requests)
            list.append(QVariantMap{{QStringLiteral("index"), r.index}, {QStringLiteral("min"), r.minSpeed}});
        writePlistFile(path, list, vb::PlistFormat::Xml, vb::kOwnPlistBound);
    }

private:
    // The file's host path, made again only when the root has changed.
    QByteArray filePath() {
        // Taken before the path is made: if the root changes in between, the new path is stored
        // under the old number and is simply made again on the next call.
        const quint64 generation = vb::root::generation();
        std::lock_guard lock(mutex_);
        // The empty check covers the first call, when the initial 0 could equal the current
        // generation.
        if (pathGeneration_ != generation || path_.isEmpty()) {
            path_ = vb::encodeHostName(vb::root::hostPath(QString::fromLatin1(kReadingsFile)));
            pathGeneration_ = generation;
        }
        return path_;
    }

    struct Stamp {
        QByteArray path;
        ino_t inode = 0;
        off_t size = -1;
        time_t seconds = 0;
        long nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::mutex mutex_;
    QByteArray path_;
    quint64 pathGeneration_ = 0;
    // Size -2 matches neither an existing file nor the -1 of a missing one, so the first call to
    // entries() always loads.
    Stamp stamp_{QByteArray(), 0, -2, 0, 0};
    QVariantMap entries_;
};

}  // namespace

std::unique_ptr<Readings> parse::fixture(const QByteArray& plist, std::unique_ptr<Readings> base) {
    return std::make_unique<BytesOverlay>(plist, std::move(base));
}

Readings& shared() {
    // Made on first use, which the language guards against racing threads, and never deleted, so
    // the reference stays valid while other statics are destroyed at exit.
    static Readings* const instance = new FileOverlay(makeHostReadings());
    return *instance;
}

}  // namespace vb::readings
