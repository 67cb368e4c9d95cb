// The host's readings: /proc, /sys and statvfs. Files are read with plain
// system calls into reused buffers; the sensor and disk lists are found once
// and then only their value files are read; the mount table is parsed again
// only when the kernel marks it changed.

#include "platform/readings/readings.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/system/unique_fd.h"

namespace vb::readings {

namespace {

Error failure(int code, const QString& what) { return Error{QStringLiteral("readings"), code, what}; }
Error absent(const QString& what) { return failure(ENOENT, what); }

// Reads the rest of a kernel text from `fd` at `offset` into `out` (which
// holds what came before); 0 or the errno. A short read ends the text: the
// kernel's virtual files hand out everything they have in one read when the
// buffer is large enough, so a second call would only find the end.
int readRest(int fd, QByteArray* out, off_t offset, bool positioned) {
    qsizetype capacity = std::max<qsizetype>(out->capacity() - out->size(), 8192);
    for (;;) {
        const qsizetype before = out->size();
        out->resize(before + capacity);
        const ssize_t n = positioned ? ::pread(fd, out->data() + before, size_t(capacity), offset)
                                     : ::read(fd, out->data() + before, size_t(capacity));
        if (n < 0) {
            out->resize(before);
            if (errno == EINTR) continue;
            return errno;
        }
        out->resize(before + qsizetype(n));
        offset += n;
        if (n < capacity) return 0;              // short: the end
        if (out->size() > (64 << 20)) return 0;  // no kernel text is this long
        capacity *= 2;
    }
}

// Reads a whole (small, virtual) file; 0 or the errno of the failing call.
int readFile(const char* path, QByteArray* out) {
    out->resize(0);
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return errno;
    return readRest(fd.get(), out, 0, false);
}

// A kernel text read again and again (/proc/stat every pass): opened once and
// then read from its start, which makes the kernel write it anew, so each
// read is as fresh as opening it again. Safe from any thread.
class KeptFile {
public:
    explicit KeptFile(const char* path) : path_(path) {}
    // 0 or the errno; `out` gets the whole text.
    int read(QByteArray* out) {
        std::lock_guard lock(mutex_);
        return readLocked(out);
    }
    // For a file whose descriptor the kernel marks when it changes (poll
    // answers POLLPRI, as for /proc/self/mounts): 0 with *changed false and
    // `out` untouched when nothing changed since the last read, else as read().
    int readWhenChanged(QByteArray* out, bool* changed) {
        std::lock_guard lock(mutex_);
        *changed = true;
        if (fd_ && pollMark() == 0) {
            *changed = false;
            return 0;
        }
        // A change after the mark is taken here and before the read below
        // marks the descriptor again, so it is read anew on the next call.
        if (fd_) pollMark();
        return readLocked(out);
    }

private:
    int pollMark() {
        pollfd p{fd_.get(), POLLPRI, 0};
        int ready;
        do ready = ::poll(&p, 1, 0);
        while (ready < 0 && errno == EINTR);
        return ready;
    }
    int readLocked(QByteArray* out) {
        out->resize(0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!fd_) {
                fd_.reset(::open(path_, O_RDONLY | O_CLOEXEC));
                if (!fd_) return errno;
            }
            out->reserve(lastSize_ + 1024);
            const int e = readRest(fd_.get(), out, 0, true);
            if (e == 0) {
                lastSize_ = out->size();
                return 0;
            }
            // A descriptor gone stale is opened again, once.
            fd_.reset();
            out->resize(0);
            if (attempt == 1) return e;
        }
        return EIO;
    }

    const char* const path_;
    std::mutex mutex_;
    UniqueFd fd_;
    qsizetype lastSize_ = 0;
};

int readFile(const QString& path, QByteArray* out) { return readFile(QFile::encodeName(path).constData(), out); }

QByteArray readText(const QString& path) {
    QByteArray text;
    if (readFile(path, &text) != 0) return {};
    return text.trimmed();
}

std::optional<qint64> readNumber(const QString& path) {
    const QByteArray text = readText(path);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

QList<QByteArray> fields(const QByteArray& line) { return line.simplified().split(' '); }

// Calls `each` with the first two whitespace-separated fields of every line
// that has at least two ("MemTotal:", "16318440"), without copying the text:
// the key-value texts read every second are long (vmstat has some 190 lines).
template <class F>
void forEachPair(const QByteArray& text, F each) {
    const char* p = text.constData();
    const char* const end = p + text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lineEnd) lineEnd = end;
        QByteArrayView field[2];
        int found = 0;
        for (const char* q = p; q < lineEnd && found < 2;) {
            while (q < lineEnd && blank(*q)) ++q;
            const char* start = q;
            while (q < lineEnd && !blank(*q)) ++q;
            if (q > start) field[found++] = QByteArrayView(start, q - start);
        }
        if (found == 2) each(field[0], field[1]);
        p = lineEnd + 1;
    }
}

std::uint64_t toU64(QByteArrayView field) {
    bool ok = false;
    const std::uint64_t v = field.toULongLong(&ok);
    return ok ? v : 0;
}

// The entries of a folder by name (as QDir lists them by name: hidden ones
// left out, the filter a wildcard matched without regard to case), read with
// plain system calls: the power supplies are listed on every pass.
QStringList sortedEntries(const QString& folder, const QString& filter = {}) {
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    const QByteArray pattern = QFile::encodeName(filter);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.') continue;
        if (!pattern.isEmpty() && ::fnmatch(pattern.constData(), name, FNM_CASEFOLD) != 0) continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Mount points and devices of the real file systems, from /proc/self/mounts.
struct Mount {
    QString device, path, type;
};

QString unescapeMount(const QByteArray& field) {
    // Spaces, tabs and newlines in mount points come octal-escaped ("\040").
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && c > 0 && c < 256) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// The mount table (/proc/self/mounts) with its real file systems parsed: the
// table is read and parsed again only when the kernel marks it changed, and
// answered from the last reading otherwise. Safe from any thread.
class MountTable {
public:
    struct Snapshot {
        QByteArray text;      // the table as read, telling one table from another
        QList<Mount> mounts;  // the lines whose device is under /dev, loop devices left out
    };
    // 0 or the errno.
    int read(Snapshot* out) {
        std::lock_guard lock(mutex_);
        QByteArray text;
        bool changed = true;
        if (const int e = file_.readWhenChanged(&text, &changed)) return e;
        if (changed) last_ = {text, parse(text)};
        *out = last_;
        return 0;
    }

private:
    static QList<Mount> parse(const QByteArray& text) {
        QList<Mount> mounts;
        for (const QByteArray& line : text.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() < 3 || !f[0].startsWith("/dev/")) continue;
            Mount m{unescapeMount(f[0]), unescapeMount(f[1]), QString::fromUtf8(f[2])};
            if (m.device.startsWith(QLatin1String("/dev/loop"))) continue;
            mounts.append(m);
        }
        return mounts;
    }

    std::mutex mutex_;
    KeptFile file_{"/proc/self/mounts"};
    Snapshot last_;
};

}  // namespace

namespace parse {

Processor procStat(const QByteArray& text, qint64* bootTime) {
    Processor p;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("cpu")) {
            const QList<QByteArray> f = fields(line);
            if (f.size() < 5) continue;
            auto at = [&](int i) { return i < f.size() ? toU64(f[i]) : 0; };
            CpuTicks t;
            t.user = at(1);
            t.nice = at(2);
            t.system = at(3) + at(6) + at(7) + at(8);  // with interrupts and stolen time
            t.idle = at(4) + at(5);                    // with I/O wait
            if (f[0] == "cpu")
                p.all = t;
            else
                p.cores.append(t);
        } else if (bootTime && line.startsWith("btime ")) {
            const QList<QByteArray> f = fields(line);
            if (f.size() >= 2) *bootTime = qint64(toU64(f[1]));
        }
    }
    return p;
}

std::optional<Memory> meminfo(const QByteArray& meminfo, const QByteArray& vmstat) {
    std::uint64_t total = 0, freeBytes = 0, active = 0, inactive = 0, available = 0, anon = 0;
    bool haveTotal = false, haveAvailable = false, haveAnon = false;
    forEachPair(meminfo, [&](QByteArrayView key, QByteArrayView value) {
        const std::uint64_t kb = toU64(value);
        const std::uint64_t bytes = kb > UINT64_MAX / 1024 ? 0 : kb * 1024;
        if (key == "MemTotal:") {
            total = bytes;
            haveTotal = true;
        } else if (key == "MemFree:") {
            freeBytes = bytes;
        } else if (key == "MemAvailable:") {
            available = bytes;
            haveAvailable = true;
        } else if (key == "AnonPages:") {
            anon = bytes;
            haveAnon = true;
        } else if (key == "Active:") {
            active = bytes;
        } else if (key == "Inactive:") {
            inactive = bytes;
        }
    });
    if (!haveTotal || total == 0) return std::nullopt;
    Memory m;
    m.total = total;
    // The parts never exceed the total, whatever the text says.
    m.free = std::min(freeBytes, total);
    if (haveAvailable) {
        // What programs and the kernel hold is the total less what the kernel
        // can hand out without swapping (MemAvailable): the page cache counts
        // as inactive, as the Mac's file cache does, so active + wired (the
        // gauge's "used") is total - MemAvailable, the used figure of free(1).
        const std::uint64_t avail = std::min(available, total);
        m.free = std::min(m.free, avail);
        m.inactive = avail - m.free;
        const std::uint64_t held = total - avail;
        // Programs' own pages are active; the rest held is the kernel's.
        m.active = std::min(haveAnon ? anon : active, held);
        m.wired = held - m.active;
    } else {
        m.active = std::min(active, total - m.free);
        m.inactive = std::min(inactive, total - m.free - m.active);
        m.wired = total - m.free - m.active - m.inactive;
    }
    forEachPair(vmstat, [&](QByteArrayView key, QByteArrayView value) {
        if (key == "pgpgin")
            m.pageIns = toU64(value);
        else if (key == "pgpgout")
            m.pageOuts = toU64(value);
        else if (key == "pswpin")
            m.swapIns = toU64(value);
        else if (key == "pswpout")
            m.swapOuts = toU64(value);
    });
    return m;
}

QList<Interface> netDev(const QByteArray& text) {
    QList<Interface> list;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed();
        if (name.isEmpty() || name.contains(' ') || name.contains('|')) continue;
        const QList<QByteArray> f = fields(line.mid(colon + 1));
        if (f.size() < 9) continue;
        Interface i;
        i.name = QString::fromUtf8(name);
        i.bytesReceived = toU64(f[0]);
        i.bytesSent = toU64(f[8]);
        list.append(i);
    }
    return list;
}

std::pair<std::uint64_t, std::uint64_t> diskstats(const QByteArray& text, const QStringList& disks) {
    std::uint64_t read = 0, written = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = fields(line);
        if (f.size() < 10) continue;
        if (!disks.contains(QString::fromUtf8(f[2]))) continue;
        read += toU64(f[5]) * 512;  // the kernel counts 512-byte sectors whatever the disk's own size
        written += toU64(f[9]) * 512;
    }
    return {read, written};
}

bool processStat(const QByteArray& text, Process* process, std::uint64_t pageSize) {
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open) return false;
    // Fields after the name, counted from the state (field 3): utime is field
    // 14, stime 15, rss 24. Read in place, with no list of fields.
    const QByteArrayView rest = QByteArrayView(text).sliced(close + 1);
    QByteArrayView utime, stime, started, rss;
    int index = -1;
    qsizetype i = 0;
    while (i < rest.size() && index < 21) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\n')) ++i;
        if (i >= rest.size()) break;
        const qsizetype start = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') ++i;
        const QByteArrayView field = rest.sliced(start, i - start);
        ++index;
        if (index == 11)
            utime = field;
        else if (index == 12)
            stime = field;
        else if (index == 19)
            started = field;
        else if (index == 21)
            rss = field;
    }
    if (index < 21) return false;
    process->name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
    auto number = [](QByteArrayView v) {
        bool ok = false;
        const std::uint64_t n = v.toULongLong(&ok);
        return ok ? n : 0;
    };
    process->ticks = number(utime) + number(stime);
    process->startTime = number(started);
    bool ok = false;
    const qint64 pages = rss.toLongLong(&ok);
    process->residentBytes = ok && pages > 0 ? std::uint64_t(pages) * pageSize : 0;
    return true;
}

}  // namespace parse

namespace {

constexpr std::uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

bool isKernelThread(const QByteArray& stat) {
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return false;
    // The flags are the seventh field after the name.
    qsizetype i = close + 1;
    for (int field = 0; field < 6; ++field) {
        while (i < stat.size() && stat[i] == ' ') ++i;
        while (i < stat.size() && stat[i] != ' ') ++i;
    }
    while (i < stat.size() && stat[i] == ' ') ++i;
    qsizetype end = i;
    while (end < stat.size() && stat[end] != ' ') ++end;
    bool ok = false;
    const std::uint64_t flags = QByteArrayView(stat).sliced(i, end - i).toULongLong(&ok);
    return ok && (flags & kKernelThreadFlag) != 0;
}

struct HwmonSensor {
    QString input;  // value file
};

struct KnownProcess {
    std::uint64_t startTime = 0;
    QString name;
    QString executablePath;
    // A kernel thread is not read again while its /proc entry stays the one
    // it was (the entry's inode number, which /proc gives every task's folder
    // anew: a pid taken again by another task comes with another number).
    bool kernelThread = false;
    ino_t inode = 0;
    // Its /proc/<pid>/stat, kept open between passes and read again from the
    // start (fresh each time, as KeptFile); once the process is gone, even
    // when its pid is taken again, the descriptor answers an error.
    std::shared_ptr<UniqueFd> stat;
};

// How many processes' stat files a pass keeps open: a share of the
// descriptors this process may hold, never all of them.
qsizetype keptStatLimit() {
    static const qsizetype limit = [] {
        rlimit r{};
        if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return qsizetype(256);
        return std::clamp<qsizetype>(qsizetype(r.rlim_cur / 4), 0, 2048);
    }();
    return limit;
}

struct FanSensor {
    QString id;
    QString input, minFile, maxFile;
    std::optional<qint64> originalMin;  // the machine's own minimum, restored by 0
};

class HostReadings : public Readings {
public:
    Result<Processor> processor() override {
        QByteArray text;
        if (const int e = procStat_.read(&text)) return failure(e, QStringLiteral("cannot read /proc/stat"));
        Processor p = parse::procStat(text);
        p.brand = brand();
        p.ticksPerSecond = ticksPerSecond();
        return p;
    }

    Result<Memory> memory() override {
        QByteArray info, vm;
        if (const int e = meminfo_.read(&info)) return failure(e, QStringLiteral("cannot read /proc/meminfo"));
        vmstat_.read(&vm);
        auto m = parse::meminfo(info, vm);
        if (!m) return failure(EINVAL, QStringLiteral("/proc/meminfo has no total"));
        return *m;
    }

    Result<Disks> disks() override {
        Disks d;
        MountTable::Snapshot table;
        if (const int e = mounts_.read(&table)) return failure(e, QStringLiteral("cannot read the mount table"));
        QSet<QString> seenDevices;
        for (const Mount& m : std::as_const(table.mounts)) {
            if (seenDevices.contains(m.device)) continue;
            // A file mounted over another (a container's /etc/hosts) is no volume.
            const QByteArray mountPoint = QFile::encodeName(m.path);
            struct stat info {};
            if (::stat(mountPoint.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            struct statvfs vfs {};
            if (::statvfs(mountPoint.constData(), &vfs) != 0 || vfs.f_blocks == 0) continue;
            seenDevices.insert(m.device);
            Volume v;
            v.path = m.path;
            v.device = m.device;
            v.name = m.path == QLatin1String("/") ? QStringLiteral("/") : m.path.section(QLatin1Char('/'), -1);
            v.totalBytes = vfs.f_blocks * vfs.f_frsize;
            v.freeBytes = vfs.f_bavail * vfs.f_frsize;
            const DiskKind kind = diskKind(m.device, table.text);
            v.ejectable = kind.ejectable;
            v.internal = kind.internal;
            d.volumes.append(v);
        }
        QByteArray stats;
        if (diskstats_.read(&stats) == 0) {
            const auto [read, written] = parse::diskstats(stats, wholeDisks());
            d.bytesRead = read;
            d.bytesWritten = written;
        }
        return d;
    }

    Result<Network> network() override {
        QByteArray text;
        if (const int e = netDev_.read(&text)) return failure(e, QStringLiteral("cannot read /proc/net/dev"));
        Network n;
        n.interfaces = parse::netDev(text);
        const QString defaultName = defaultRouteInterface();
        for (Interface& i : n.interfaces) {
            i.type = cachedInterfaceType(i.name);
            const InterfaceState state = interfaceState(i.name);
            i.address = state.address;
            i.isUp = state.up;
            i.isDefault = i.name == defaultName;
        }
        return n;
    }

    Result<Processes> processes() override {
        Processes result;
        result.ticksPerSecond = ticksPerSecond();
        const std::uint64_t pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));
        DIR* proc = ::opendir("/proc");
        if (!proc) return failure(errno, QStringLiteral("cannot list /proc"));
        const int procFd = ::dirfd(proc);
        QByteArray stat;
        char path[300];
        char exe[4096];
        std::lock_guard lock(processMutex_);
        QHash<qint32, KnownProcess> seen;
        seen.reserve(known_.size());
        qsizetype keptFiles = 0;
        while (dirent* entry = ::readdir(proc)) {
            const char* name = entry->d_name;
            if (name[0] < '1' || name[0] > '9') continue;
            bool numeric = true;
            for (const char* c = name; *c; ++c) numeric = numeric && *c >= '0' && *c <= '9';
            if (!numeric) continue;
            const qint32 pid = qint32(std::strtol(name, nullptr, 10));
            const auto it = known_.constFind(pid);
            if (it != known_.cend() && it->kernelThread && entry->d_ino != 0 && it->inode == entry->d_ino) {
                seen.insert(pid, *it);
                continue;
            }
            std::snprintf(path, sizeof path, "%s/stat", name);
            std::shared_ptr<UniqueFd> statFile = it != known_.cend() ? it->stat : nullptr;
            stat.resize(0);
            if (!statFile || readRest(statFile->get(), &stat, 0, true) != 0) {
                // New, or the process that had this pid is gone: open it by name.
                stat.resize(0);
                statFile = std::make_shared<UniqueFd>(::openat(procFd, path, O_RDONLY | O_CLOEXEC));
                if (!*statFile || readRest(statFile->get(), &stat, 0, true) != 0) continue;  // gone meanwhile
            }
            KnownProcess known;
            if (isKernelThread(stat)) {
                known.kernelThread = true;
                known.inode = entry->d_ino;
                seen.insert(pid, std::move(known));
                continue;
            }
            // The owner is asked of the name, which the kernel checks afresh (a
            // kept descriptor keeps the owner it was opened with).
            struct stat info {};
            const uid_t owner = ::fstatat(procFd, path, &info, 0) == 0 ? info.st_uid : uid_t(-1);
            // Its stat file stays open for the next pass: a pid taken again by
            // another program is told by its failing read.
            if (keptFiles < keptStatLimit()) {
                known.stat = std::move(statFile);
                ++keptFiles;
            }
            Process p;
            p.pid = pid;
            if (!parse::processStat(stat, &p, pageSize)) continue;
            if (owner != uid_t(-1)) {
                p.uid = qint64(owner);
                p.user = userName(owner);
            }
            // The executable is asked once per process (a pid, a start time and a name).
            if (it != known_.cend() && it->startTime == p.startTime && it->name == p.name) {
                p.executablePath = it->executablePath;
            } else {
                std::snprintf(path, sizeof path, "%s/exe", name);
                const ssize_t n = ::readlinkat(procFd, path, exe, sizeof exe - 1);
                if (n > 0) {
                    QString target = QFile::decodeName(QByteArray(exe, qsizetype(n)));
                    if (target.endsWith(QLatin1String(" (deleted)"))) target.chop(10);
                    p.executablePath = target;
                }
            }
            known.startTime = p.startTime;
            known.name = p.name;
            known.executablePath = p.executablePath;
            seen.insert(p.pid, std::move(known));
            result.list.append(p);
        }
        ::closedir(proc);
        known_ = std::move(seen);
        return result;
    }

    Result<Battery> battery() override {
        Battery b;
        bool found = false;
        bool onMains = false;
        for (const QString& name : sortedEntries(QStringLiteral("/sys/class/power_supply"))) {
            const QString dir = QStringLiteral("/sys/class/power_supply/") + name;
            const QByteArray type = readText(dir + QStringLiteral("/type"));
            if (type == "Mains" || type == "USB") {
                if (readNumber(dir + QStringLiteral("/online")).value_or(0) == 1) onMains = true;
                continue;
            }
            if (type != "Battery" || found) continue;
            if (readText(dir + QStringLiteral("/scope")) == "Device") continue;  // a mouse's or a pen's
            if (readNumber(dir + QStringLiteral("/present")).value_or(1) == 0) continue;
            found = true;
            readBattery(dir, &b);
        }
        if (!found) return absent(QStringLiteral("this machine has no battery"));
        b.externalPower = b.externalPower || onMains;
        return b;
    }

    Result<Temperatures> temperatures() override {
        std::call_once(sensorsOnce_, [this] { findSensors(); });
        Temperatures t;
        t.cpu = readCelsius(cpuSensor_);
        t.gpu = readCelsius(gpuSensor_);
        t.disk = readCelsius(diskSensor_);
        if (auto b = battery()) t.battery = b->temperature;
        return t;
    }

    Result<QList<Fan>> fans() override {
        std::call_once(sensorsOnce_, [this] { findSensors(); });
        QList<Fan> list;
        std::lock_guard lock(fanMutex_);
        for (const FanSensor& s : fanSensors_) {
            Fan f;
            f.id = s.id;
            f.speed = double(readNumber(s.input).value_or(0));
            if (!s.minFile.isEmpty()) f.minSpeed = double(readNumber(s.minFile).value_or(0));
            if (!s.maxFile.isEmpty()) f.maxSpeed = double(readNumber(s.maxFile).value_or(0));
            list.append(f);
        }
        return list;
    }

    Result<Machine> machine() override {
        Machine m;
        m.model = QString::fromUtf8(readText(QStringLiteral("/sys/class/dmi/id/product_name")));
        if (m.model.isEmpty()) {
            QByteArray model = readText(QStringLiteral("/proc/device-tree/model"));
            while (model.endsWith('\0')) model.chop(1);
            m.model = QString::fromUtf8(model);
        }
        m.serial = QString::fromUtf8(readText(QStringLiteral("/sys/class/dmi/id/product_serial")));
        if (m.model.isEmpty() && m.serial.isEmpty())
            return absent(QStringLiteral("the machine does not tell its model"));
        return m;
    }

    Result<qint64> bootTime() override {
        QByteArray text;
        if (const int e = procStat_.read(&text)) return failure(e, QStringLiteral("cannot read /proc/stat"));
        qint64 boot = -1;
        parse::procStat(text, &boot);
        if (boot < 0) return failure(EINVAL, QStringLiteral("/proc/stat has no boot time"));
        return boot;
    }

    Result<void> setFanMinimum(int index, double rpm) override {
        std::call_once(sensorsOnce_, [this] { findSensors(); });
        std::lock_guard lock(fanMutex_);
        if (index < 0 || index >= fanSensors_.size()) return absent(QStringLiteral("no fan %1").arg(index));
        FanSensor& s = fanSensors_[index];
        if (s.minFile.isEmpty()) return failure(ENOTSUP, QStringLiteral("fan %1 has no settable minimum").arg(index));
        if (!s.originalMin) s.originalMin = readNumber(s.minFile);
        const qint64 value = rpm <= 0 ? s.originalMin.value_or(0) : qint64(rpm);
        const QByteArray text = QByteArray::number(value);
        const UniqueFd fd(::open(QFile::encodeName(s.minFile).constData(), O_WRONLY | O_CLOEXEC));
        if (!fd) return failure(errno, QStringLiteral("cannot set the minimum of fan %1").arg(index));
        if (::write(fd.get(), text.constData(), size_t(text.size())) < 0)
            return failure(errno, QStringLiteral("cannot set the minimum of fan %1").arg(index));
        return {};
    }

    QList<FanRequest> fixtureFanRequests() const override { return {}; }
    void clearFixtureFanRequests() override {}

private:
    static int ticksPerSecond() {
        static const int ticks = int(::sysconf(_SC_CLK_TCK));
        return ticks > 0 ? ticks : 100;
    }

    QString brand() {
        std::call_once(brandOnce_, [this] {
            QByteArray text;
            readFile("/proc/cpuinfo", &text);
            for (const QByteArray& line : text.split('\n')) {
                if (line.startsWith("model name") || line.startsWith("Model") || line.startsWith("Hardware")) {
                    brand_ = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
                    if (!brand_.isEmpty()) break;
                }
            }
        });
        return brand_;
    }

    QString userName(uid_t uid) {
        std::lock_guard lock(userMutex_);
        auto it = users_.constFind(uid);
        if (it != users_.cend()) return *it;
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        QString name;
        if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
            name = QString::fromUtf8(found->pw_name);
        users_.insert(uid, name);
        return name;
    }

    // The disks /proc/diskstats counts once each: the block devices that are
    // not partitions, loop, RAM or mapper devices.
    QStringList wholeDisks() {
        std::call_once(disksOnce_, [this] {
            for (const QString& name : sortedEntries(QStringLiteral("/sys/block"))) {
                if (name.startsWith(QLatin1String("loop")) || name.startsWith(QLatin1String("ram")) ||
                    name.startsWith(QLatin1String("zram")) || name.startsWith(QLatin1String("dm-")) ||
                    name.startsWith(QLatin1String("md")) || name.startsWith(QLatin1String("sr")))
                    continue;
                disks_.append(name);
            }
        });
        return disks_;
    }

    struct DiskKind {
        bool ejectable = false;
        bool internal = true;
    };
    // Whether the disk of a mounted device is ejectable and internal, asked
    // of /sys once while the mount table stays as it is (a disk put in place
    // of another is mounted anew, which changes the table).
    DiskKind diskKind(const QString& device, const QByteArray& mountTable) {
        std::lock_guard lock(kindMutex_);
        if (mountTable != kindsTable_) {
            kindsTable_ = mountTable;
            kinds_.clear();
        }
        auto it = kinds_.constFind(device);
        if (it != kinds_.cend()) return *it;
        const QString disk = wholeDiskOf(device);
        DiskKind kind;
        kind.ejectable = !disk.isEmpty() && readText(QStringLiteral("/sys/block/%1/removable").arg(disk)) == "1";
        kind.internal = !kind.ejectable && !isUsb(disk);
        kinds_.insert(device, kind);
        return kind;
    }

    // "sda" for "/dev/sda1", "nvme0n1" for "/dev/nvme0n1p2"; "" when unknown.
    QString wholeDiskOf(const QString& device) {
        const QString base = device.section(QLatin1Char('/'), -1);
        for (const QString& disk : wholeDisks())
            if (base.startsWith(disk)) return disk;
        return {};
    }

    static bool isUsb(const QString& disk) {
        if (disk.isEmpty()) return false;
        return QFileInfo(QStringLiteral("/sys/block/") + disk).canonicalFilePath().contains(QLatin1String("/usb"));
    }

    // An interface's kind does not change while it exists under its name.
    QString cachedInterfaceType(const QString& name) {
        std::lock_guard lock(typeMutex_);
        auto it = types_.constFind(name);
        if (it != types_.cend()) return *it;
        const QString type = interfaceType(name);
        types_.insert(name, type);
        return type;
    }

    static QString interfaceType(const QString& name) {
        const QString dir = QStringLiteral("/sys/class/net/") + name;
        if (QFileInfo::exists(dir + QStringLiteral("/wireless")) ||
            QFileInfo::exists(dir + QStringLiteral("/phy80211")))
            return QStringLiteral("IEEE80211");
        if (QFileInfo::exists(dir + QStringLiteral("/bridge"))) return QStringLiteral("Bridge");
        switch (readNumber(dir + QStringLiteral("/type")).value_or(-1)) {
        case 1: return QStringLiteral("Ethernet");
        case 512: return QStringLiteral("PPP");
        case 772: return QStringLiteral("Loopback");
        default: return QStringLiteral("Other");
        }
    }

    struct InterfaceState {
        bool up = false;
        QString address;  // its first IPv4 address, "" when none
    };
    // An interface's up flag and first IPv4 address, asked of the kernel by
    // its name (two requests on a socket kept open, in place of listing every
    // link and address of the machine each pass).
    InterfaceState interfaceState(const QString& name) {
        InterfaceState state;
        const QByteArray encoded = name.toUtf8();
        if (encoded.isEmpty() || encoded.size() >= IFNAMSIZ) return state;
        std::lock_guard lock(socketMutex_);
        if (!socket_) socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!socket_) return state;
        ifreq request{};
        std::memcpy(request.ifr_name, encoded.constData(), size_t(encoded.size()));
        if (::ioctl(socket_.get(), SIOCGIFFLAGS, &request) == 0) state.up = (request.ifr_flags & IFF_UP) != 0;
        request = ifreq{};
        std::memcpy(request.ifr_name, encoded.constData(), size_t(encoded.size()));
        if (::ioctl(socket_.get(), SIOCGIFADDR, &request) == 0 && request.ifr_addr.sa_family == AF_INET) {
            char buffer[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(static_cast<const void*>(&request.ifr_addr));
            if (::inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer)) state.address = QString::fromLatin1(buffer);
        }
        return state;
    }

    QString defaultRouteInterface() {
        QByteArray text;
        if (netRoute_.read(&text) != 0) return {};
        for (const QByteArray& line : text.split('\n')) {
            const QList<QByteArray> f = fields(line);
            if (f.size() >= 2 && f[1] == "00000000") return QString::fromUtf8(f[0]);
        }
        return {};
    }

    static void readBattery(const QString& dir, Battery* b) {
        auto number = [&](const char* file) { return readNumber(dir + QLatin1Char('/') + QLatin1String(file)); };
        if (auto capacity = number("capacity")) {
            b->charge = std::clamp(double(*capacity) / 100.0, 0.0, 1.0);
        } else {
            auto now = number("energy_now");
            auto full = number("energy_full");
            if (!now || !full) {
                now = number("charge_now");
                full = number("charge_full");
            }
            if (now && full && *full > 0) b->charge = std::clamp(double(*now) / double(*full), 0.0, 1.0);
        }
        const QByteArray status = readText(dir + QStringLiteral("/status"));
        b->charging = status == "Charging";
        b->externalPower = status == "Charging" || status == "Full" || status == "Not charging";
        b->cycleCount = int(number("cycle_count").value_or(-1));
        // Capacities in mAh: charge files are in µAh, energy files in µWh at the design voltage.
        const auto voltage = number("voltage_min_design");
        auto mAh = [&](const char* chargeFile, const char* energyFile) -> int {
            if (auto c = number(chargeFile)) return int(*c / 1000);
            if (auto e = number(energyFile); e && voltage && *voltage > 0)
                return int(double(*e) / double(*voltage) * 1000.0);
            return -1;
        };
        b->designCapacity = mAh("charge_full_design", "energy_full_design");
        b->maxCapacity = mAh("charge_full", "energy_full");
        if (auto seconds = number("time_to_empty_now"); seconds && *seconds > 0) {
            b->minutesRemaining = int(*seconds / 60);
        } else if (!b->externalPower) {
            const auto energy = number("energy_now");
            const auto power = number("power_now");
            if (energy && power && *power > 0) b->minutesRemaining = int(double(*energy) / double(*power) * 60.0);
        }
        if (auto tenths = number("temp")) b->temperature = double(*tenths) / 10.0;
        b->serial = QString::fromUtf8(readText(dir + QStringLiteral("/serial_number")));
    }

    static std::optional<double> readCelsius(const QString& input) {
        if (input.isEmpty()) return std::nullopt;
        auto milli = readNumber(input);
        if (!milli) return std::nullopt;
        return double(*milli) / 1000.0;
    }

    // The chips' names say what they measure.
    void findSensors() {
        static const QStringList cpuChips{QStringLiteral("coretemp"),    QStringLiteral("k10temp"),
                                          QStringLiteral("k8temp"),      QStringLiteral("zenpower"),
                                          QStringLiteral("cpu_thermal"), QStringLiteral("applesmc")};
        static const QStringList gpuChips{QStringLiteral("amdgpu"), QStringLiteral("radeon"),
                                          QStringLiteral("nouveau")};
        static const QStringList diskChips{QStringLiteral("drivetemp"), QStringLiteral("nvme")};
        for (const QString& hw : sortedEntries(QStringLiteral("/sys/class/hwmon"))) {
            const QString dir = QStringLiteral("/sys/class/hwmon/") + hw;
            const QString chip = QString::fromUtf8(readText(dir + QStringLiteral("/name")));
            const QStringList temps = sortedEntries(dir, QStringLiteral("temp*_input"));
            if (!temps.isEmpty()) {
                const QString first = dir + QLatin1Char('/') + temps.first();
                if (cpuSensor_.isEmpty() && cpuChips.contains(chip)) cpuSensor_ = first;
                if (gpuSensor_.isEmpty() && gpuChips.contains(chip)) gpuSensor_ = first;
                if (diskSensor_.isEmpty() && diskChips.contains(chip)) diskSensor_ = first;
            }
            for (const QString& input : sortedEntries(dir, QStringLiteral("fan*_input"))) {
                const QString stem = input.left(input.size() - int(qstrlen("_input")));
                FanSensor f;
                f.input = dir + QLatin1Char('/') + input;
                const QString label =
                    QString::fromUtf8(readText(dir + QLatin1Char('/') + stem + QStringLiteral("_label")));
                f.id = label.isEmpty() ? (chip.isEmpty() ? stem : chip + QLatin1Char(' ') + stem) : label;
                if (QFileInfo::exists(dir + QLatin1Char('/') + stem + QStringLiteral("_min")))
                    f.minFile = dir + QLatin1Char('/') + stem + QStringLiteral("_min");
                if (QFileInfo::exists(dir + QLatin1Char('/') + stem + QStringLiteral("_max")))
                    f.maxFile = dir + QLatin1Char('/') + stem + QStringLiteral("_max");
                fanSensors_.append(f);
            }
        }
        if (cpuSensor_.isEmpty()) {
            for (const QString& zone :
                 sortedEntries(QStringLiteral("/sys/class/thermal"), QStringLiteral("thermal_zone*"))) {
                const QString dir = QStringLiteral("/sys/class/thermal/") + zone;
                const QByteArray type = readText(dir + QStringLiteral("/type"));
                if (type == "x86_pkg_temp" || type.contains("cpu") || type == "acpitz") {
                    cpuSensor_ = dir + QStringLiteral("/temp");
                    if (type != "acpitz") break;
                }
            }
        }
    }

    KeptFile procStat_{"/proc/stat"}, meminfo_{"/proc/meminfo"}, vmstat_{"/proc/vmstat"}, diskstats_{"/proc/diskstats"},
        netDev_{"/proc/net/dev"}, netRoute_{"/proc/net/route"};
    MountTable mounts_;
    std::mutex socketMutex_;
    UniqueFd socket_;
    std::once_flag brandOnce_, disksOnce_, sensorsOnce_;
    QString brand_;
    QStringList disks_;
    std::mutex userMutex_;
    QHash<uid_t, QString> users_;
    QString cpuSensor_, gpuSensor_, diskSensor_;
    std::mutex fanMutex_;
    QList<FanSensor> fanSensors_;
    std::mutex processMutex_;
    QHash<qint32, KnownProcess> known_;
    std::mutex typeMutex_;
    QHash<QString, QString> types_;
    std::mutex kindMutex_;
    QByteArray kindsTable_;
    QHash<QString, DiskKind> kinds_;
};

}  // namespace

std::unique_ptr<Readings> makeHostReadings() { return std::make_unique<HostReadings>(); }

}  // namespace vb::readings
