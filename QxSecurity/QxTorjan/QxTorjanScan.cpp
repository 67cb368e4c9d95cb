/*
 * Finds trojans in two ways: through the family checks of QxAntiTrojan, and by testing files
 * against signature records by size, head digest and whole-file digest. A file scan has its own
 * thread, which loads the records, lets a lister fill a shared queue with paths, tests these in
 * order and reports hits and progress to the delegate from that thread. A scan of the default
 * roots runs the family checks first. Each run carries a stop flag; stopCurrentScan() raises the
 * flags and waits for the threads, while requestStop() only raises them.
 */
#include "QxSecurity/QxTorjan/QxTorjanScan.h"

#include <QHash>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QxSecurity/QxTorjan/AntiTrojan/QxAntiTrojan.h"
#include "QxSecurity/QxTorjan/QxFileDigest.h"
#include "QxSecurity/QxTorjan/QxQueue.h"
#include "QxSecurity/QxTorjan/QxTrustFileManager.h"
#include "QxSecurity/TorjanDbManipulator/QxSqliteManager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"

namespace {

// Pauses that add up to their nominal sum on the current clock: what a pause
// oversleeps is paid back from the following ones (which shrink or are left
// out until it is), so load on the machine does not stretch a scan.
class Pacer {
public:
    // owed_ can go below zero: a 750 us pause that really takes 900 leaves -150, so a following
    // 500 us pause sleeps only 350. While the sum is zero or less, no sleep happens at all.
    void pause(vb::Clock::Duration nominal) {
        owed_ += nominal;
        if (owed_ <= vb::Clock::Duration::zero()) return;
        const auto start = vb::monotonicNow();
        vb::sleepFor(owed_);
        owed_ -= vb::monotonicNow() - start;
    }

private:
    vb::Clock::Duration owed_{0};
};

}  // namespace

// State of one scan, held by shared pointers in the scanner, the run's thread and the lister, so
// it lives until the last of them lets go. The delegate, full and roots are set before the thread
// starts and only read afterwards. The delegate is not owned and must outlive the run.
struct QxTorjanScan::Run {
    std::atomic<bool> stop{false};
    QxTorjanScanDelegate* delegate = nullptr;
    bool full = false;
    bool needDelay = true;
    QStringList roots;
    vb::dispatch::Thread thread;
    Pacer pacer;  // used by the run's own thread only

    // Relaxed order is enough: the flag publishes no other data, it only has to be seen soon.
    bool stopped() const { return stop.load(std::memory_order_relaxed); }
    bool running() const { return thread.isValid() && !thread.isFinished(); }
};

namespace {

constexpr qint64 kHead = QxTorjanItem::kHeadCodeLength;

// The records by file size, each list in the records' order.
using SizeIndex = QHash<quint64, QList<QxTorjanItemRef>>;

// Null records are left out. For records of sizes 100, 200 and 100, the entry for 100 holds the
// first and the third.
SizeIndex indexBySize(const QList<QxTorjanItemRef>& records) {
    SizeIndex index;
    for (const QxTorjanItemRef& record : records)
        if (record) index[record->fileSize()].append(record);
    return index;
}

QString hostOf(const QString& rootHost, const QString& macPath) {
    return macPath == QLatin1String("/") ? rootHost : rootHost + macPath;
}

QString rootHostPath() {
    const QString root = vb::root::systemRoot();
    return root;  // "" stands for "/": Mac paths then are host paths
}

// The nominal pause before a file test: (r mod 1000 + 1) x 1.5 microseconds,
// truncated to whole microseconds.
vb::Clock::Duration nominalPause() {
    // r runs from 1 to 1000, so the pause runs from 1 to 1500 microseconds; r = 3 gives 9 / 2 = 4.
    const int r = std::rand() % 1000 + 1;
    return std::chrono::microseconds(r * 3 / 2);
}

// The file test against the records of its size, after its pause when a pacer is given.
QxTorjanResultItemsRef testFile(const QString& macPath, const QString& host, const SizeIndex& index,
                                QxTrustFileManager& trust, Pacer* pacer) {
    if (macPath.startsWith(QLatin1String("/dev/"))) return nullptr;
    if (pacer) pacer->pause(nominalPause());
    struct stat st;
    // lstat does not follow a final link, so a symbolic link ends here even when it leads to a
    // regular file, as do empty files.
    if (::lstat(vb::encodeHostName(host).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return nullptr;
    // Digests are computed only after this lookup, so a file whose size no record has is never
    // read.
    const auto candidates = index.constFind(quint64(st.st_size));
    if (candidates == index.constEnd()) return nullptr;
    // Digests of this file by kind, computed once.
    QHash<int32_t, QString> heads, wholes;
    for (const QxTorjanItemRef& record : *candidates) {
        const int32_t kind = record->hashValueType();
        // A file no longer than kHead skips the head step and goes straight to the whole digest.
        // For a longer one the head is a cheap filter: the whole file is read only once a head
        // matches.
        if (st.st_size > kHead) {
            // A null digest is stored too, so a failed kind is not tried again for each further
            // record.
            if (!heads.contains(kind)) heads.insert(kind, qxFileHeadDigest(host, kind, kHead));
            const QString head = heads.value(kind);
            if (head.isNull() || head != record->headeCode()) continue;
        }
        if (!wholes.contains(kind)) wholes.insert(kind, qxFileDigest(host, kind));
        const QString whole = wholes.value(kind);
        if (whole.isNull()) continue;
        // Trust is looked up before the comparison and ends the test for the whole file, so a
        // trusted file gives no hit even when a later record would match.
        if (trust.isTrusted(macPath, whole)) return nullptr;
        if (record->TorjanCode() == whole) {
            auto hit = std::make_shared<QxTorjanResultItems>();
            hit->setPath(macPath);
            hit->setTorjanItem(record);
            return hit;
        }
    }
    return nullptr;
}

// What the lister shares with the run's thread.
struct Listing {
    QxQueue queue;
    std::atomic<qint64> total{0};
    std::atomic<bool> done{false};
};

// Lists every entry below the roots into the queue, depth first, stopping as
// soon as the run's stop request is raised.
void listRoots(const std::shared_ptr<QxTorjanScan::Run>& run, const std::shared_ptr<Listing>& listing,
               const QString& rootHost) {
    struct stat rootStat;
    const bool haveDevice =
        ::stat(vb::encodeHostName(rootHost.isEmpty() ? QStringLiteral("/") : rootHost).constData(), &rootStat) == 0;
    auto queue = [&](const QString& macPath) {
        listing->queue.enqueue(macPath);
        listing->total.fetch_add(1, std::memory_order_relaxed);
    };
    for (const QString& root : run->roots) {
        if (run->stopped()) break;
        const QString clean = vb::root::macPath(vb::root::hostPath(root));
        if (clean.isEmpty()) continue;
        struct stat st;
        // Links are followed for a root, so a root that is a link to a folder is walked; links met
        // below it are queued but not entered.
        if (::stat(vb::encodeHostName(hostOf(rootHost, clean)).constData(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            queue(clean);
            continue;
        }
        // A full scan stays on the file system it started on; a root of its
        // own (the user's home on another one) keeps to its own.
        const bool ownDevice = !haveDevice || st.st_dev != rootStat.st_dev;
        // Both cases give this root's own device number, which readFolder() compares with each
        // subfolder's in a full scan.
        const dev_t device = ownDevice ? st.st_dev : rootStat.st_dev;
        // Depth first as the directory enumerator goes: each entry, and right
        // after a folder its own entries, before the folder's next sibling.
        struct Frame {
            std::vector<std::pair<QString, bool>> entries;  // path, walked into
            std::size_t next = 0;
        };
        // Reads the whole folder and closes it before the walk goes deeper, so only one directory
        // handle is open at a time, whatever the depth. A folder that cannot be opened gives an
        // empty frame, which the walk simply pops.
        auto readFolder = [&](const QString& folder) {
            Frame frame;
            DIR* dir = ::opendir(vb::encodeHostName(hostOf(rootHost, folder)).constData());
            if (!dir) return frame;
            while (const dirent* e = ::readdir(dir)) {
                const char* n = e->d_name;
                if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
                const QString path = (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') +
                                     vb::decodeHostName(QByteArray(n));
                if (run->full && path.startsWith(QLatin1String("/Volumes"))) continue;
                unsigned char type = e->d_type;
                struct stat entry;
                bool statted = false;
                // Some file systems do not report the type in the entry. The lookup then decides;
                // a link or a failed lookup counts as a file, so it is queued but not walked.
                if (type == DT_UNKNOWN) {
                    statted = ::fstatat(::dirfd(dir), n, &entry, AT_SYMLINK_NOFOLLOW) == 0;
                    type = statted && S_ISDIR(entry.st_mode) ? DT_DIR : DT_REG;
                }
                bool walk = type == DT_DIR;
                // In a full scan a mount point is queued like any entry but not entered, because
                // its device differs from the root's.
                if (walk && run->full) {
                    if (!statted) statted = ::fstatat(::dirfd(dir), n, &entry, AT_SYMLINK_NOFOLLOW) == 0;
                    walk = statted && entry.st_dev == device;
                }
                frame.entries.emplace_back(path, walk);
            }
            ::closedir(dir);
            return frame;
        };
        // The root folder itself is not queued. If /A holds the folder B, with C inside, and then
        // D, the queue receives /A/B, /A/B/C, /A/D.
        std::vector<Frame> stack;
        stack.push_back(readFolder(clean));
        while (!stack.empty() && !run->stopped()) {
            Frame& top = stack.back();
            if (top.next == top.entries.size()) {
                stack.pop_back();
                continue;
            }
            // Copied out, not referenced: the push_back below may move the frames and leave top
            // dangling.
            const auto [path, walk] = top.entries[top.next++];
            queue(path);
            if (walk) stack.push_back(readFolder(path));
        }
    }
    // Set after the last enqueue with release order, so a tester that sees it also sees every path
    // and the final total.
    listing->done.store(true, std::memory_order_release);
}

}  // namespace

QxTorjanScan::QxTorjanScan(QxTrustFileManager* trust, QxAntiTrojan* anti)
    : trust_(trust ? trust : &QxTrustFileManager::sharedManager()),
      anti_(anti ? anti : QxAntiTrojan::shareAntiManager()) {
    static const QStringList left = {QStringLiteral("/net"),     QStringLiteral("/home"), QStringLiteral("/dev"),
                                     QStringLiteral("/Volumes"), QStringLiteral("/proc"), QStringLiteral("/sys"),
                                     QStringLiteral("/run")};
    // The default roots are the entries of the top folder, read once here, without the names
    // above.
    const QString top = vb::root::hostPath(QStringLiteral("/"));
    if (DIR* dir = ::opendir(vb::encodeHostName(top).constData())) {
        while (const dirent* e = ::readdir(dir)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            const QString path = QLatin1Char('/') + vb::decodeHostName(QByteArray(n));
            if (!left.contains(path)) defaultScanPaths_.append(path);
        }
        ::closedir(dir);
    }
    // The user's home on a file system of its own is walked as a root.
    struct stat rootStat, homeStat;
    // A full walk does not cross devices, so such a home would otherwise be listed without its
    // contents.
    const QString home = vb::root::macHome();
    if (::stat(vb::encodeHostName(top).constData(), &rootStat) == 0 &&
        ::stat(vb::encodeHostName(vb::root::hostPath(home)).constData(), &homeStat) == 0 &&
        rootStat.st_dev != homeStat.st_dev)
        defaultScanPaths_.append(home);
}

// The run threads use this object, so they have to end before its members are destroyed.
QxTorjanScan::~QxTorjanScan() { stopCurrentScan(); }

QList<QxTorjanItemRef> QxTorjanScan::getCurrentTorjanItems() {
    QList<QxTorjanItemRef> all;
    QxSqliteManager manager;
    for (const QString& path : QxSqliteManager::dataBasePaths()) {
        if (manager.openDataBase(path)) all += manager.TorjanItemArray();
        manager.closeDataBase();
    }
    // testFile() compares digests as it finds them in the record, so records for checkTorjan()
    // should come from here.
    for (const QxTorjanItemRef& record : all) record->deCodeTrojanInfo();
    return all;
}

// Builds the size index anew on each call, at a cost that grows with the record list;
// scanBaseItem() builds it once for its whole walk.
QxTorjanResultItemsRef QxTorjanScan::checkTorjan(const QString& path, const QList<QxTorjanItemRef>& records,
                                                 bool needDelay) const {
    Pacer pacer;
    return testFile(path, vb::root::hostPath(path), indexBySize(records), *trust_, needDelay ? &pacer : nullptr);
}

bool QxTorjanScan::startScan(const std::optional<QStringList>& paths, QxTorjanScanDelegate* delegate) {
    if (!delegate) return false;
    std::shared_ptr<Run> earlier;
    {
        std::lock_guard lock(mutex_);
        earlier = fileRun_;
    }
    // Joined without holding mutex_: the earlier run may still be calling its delegate, and a
    // callback that asks isStopScan() or requestStop() needs that mutex to return.
    if (earlier) {
        earlier->stop = true;
        vb::dispatch::joinLogged(earlier->thread, "the earlier file scan");
    }
    std::lock_guard lock(mutex_);
    auto run = std::make_shared<Run>();
    run->delegate = delegate;
    // No list means a full scan of the default roots. An empty list is different: it walks nothing
    // and still ends with progress 1.0.
    run->full = !paths.has_value();
    run->roots = paths ? *paths : defaultScanPaths_;
    fileRun_ = run;
    // mutex_ is held until the thread is stored, so isStopScan() cannot see the new run without
    // its thread.
    run->thread = vb::dispatch::startThread(QStringLiteral("velbrin-trojan-scan"), [this, run] { scanByQuery(run); });
    return true;
}

bool QxTorjanScan::startQuickScan(QxTorjanScanDelegate* delegate) {
    if (!delegate) return false;
    std::lock_guard lock(mutex_);
    // A full scan already includes the family checks, so a quick scan is refused beside it. A scan
    // of given paths does not stand in the way.
    if (fileRun_ && fileRun_->full && fileRun_->running()) return false;
    std::erase_if(quickRuns_, [](const std::shared_ptr<Run>& r) { return !r->running(); });
    auto run = std::make_shared<Run>();
    run->delegate = delegate;
    quickRuns_.push_back(run);
    run->thread = vb::dispatch::startThread(QStringLiteral("velbrin-quick-scan"), [this, run] {
        quickScan(run);
        // Sent here and not in quickScan(), because a full scan goes on with the file walk after
        // that call.
        run->delegate->scanTorjanProcess(1.0f, QString());
    });
    return true;
}

// Runs on the caller's thread without pauses and loads the records on each call. The delegate is
// called either way, with a null result when nothing matched.
void QxTorjanScan::startLitScan(const QString& path, QxTorjanScanDelegate* delegate, void* senderObj) {
    if (!delegate) return;
    delegate->addTorjanPathWithObj(checkTorjan(path, getCurrentTorjanItems(), false), senderObj);
}

void QxTorjanScan::stopCurrentScan() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard lock(mutex_);
        runs = quickRuns_;
        if (fileRun_) runs.push_back(fileRun_);
    }
    // All flags go up before the first join, so the runs wind down together and not one after
    // another.
    for (const auto& run : runs) run->stop = true;
    for (const auto& run : runs) vb::dispatch::joinLogged(run->thread, "a stopped trojan scan");
}

// Does not wait for the threads, so a delegate callback on a run's own thread can use it, where
// waiting would mean waiting for itself.
void QxTorjanScan::requestStop() {
    std::lock_guard lock(mutex_);
    for (const auto& run : quickRuns_) run->stop = true;
    if (fileRun_) fileRun_->stop = true;
}

// Tells about the file scan only; running quick scans do not count.
bool QxTorjanScan::isStopScan() const {
    std::lock_guard lock(mutex_);
    return !fileRun_ || !fileRun_->running();
}

void QxTorjanScan::scanByQuery(const std::shared_ptr<Run>& run) {
    if (run->full) quickScan(run);
    scanBaseItem(run);
}

void QxTorjanScan::quickScan(const std::shared_ptr<Run>& run) {
    const bool full = run->full;
    const QxFamilyFindings found = anti_->scan(
        [&](const QString& name, float progress) {
            // In a full scan the progress stays at 0 during the family checks, since the fraction
            // there belongs to the file walk that follows.
            run->delegate->scanTorjanProcess(full ? 0.0f : progress, name);
            return run->stopped();
        },
        run->needDelay);
    for (auto family = found.constBegin(); family != found.constEnd(); ++family) {
        for (const QString& path : family.value()) {
            const QString digest = qxFileDigest(vb::root::hostPath(path), 0);
            // Trust is tied to path and digest together, so a finding without a digest cannot be
            // looked up and is left out.
            if (digest.isNull() || trust_->isTrusted(path, digest)) continue;
            auto hit = std::make_shared<QxTorjanResultItems>();
            hit->setTorjanName(family.key());
            hit->setSpec(true);
            hit->setPath(path);
            hit->setHashCode(digest);
            run->delegate->addTorjanPath(hit);
        }
    }
}

void QxTorjanScan::scanBaseItem(const std::shared_ptr<Run>& run) {
    const SizeIndex index = indexBySize(getCurrentTorjanItems());
    const QString rootHost = rootHostPath();
    auto listing = std::make_shared<Listing>();
    // The lister gets shared pointers and a copy of the root path, not this object, so what it
    // works on stays alive as long as it runs.
    vb::dispatch::asyncGlobal([run, listing, rootHost] { listRoots(run, listing, rootHost); });

    qint64 processed = 0;
    while (!run->stopped()) {
        // Read before the dequeue on purpose. In the other order the lister could queue its last
        // path and finish between an empty dequeue and this read, and that path would be lost.
        const bool listed = listing->done.load(std::memory_order_acquire);
        std::optional<QString> path = listing->queue.dequeue();
        if (!path) {
            if (listed) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        // Only what exists and is no folder (links followed) is tested, and
        // only a test is paced.
        const QString host = hostOf(rootHost, *path);
        struct stat st;
        if (::stat(vb::encodeHostName(host).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            if (auto hit = testFile(*path, host, index, *trust_, run->needDelay ? &run->pacer : nullptr))
                run->delegate->addTorjanPath(hit);
        }
        // The total is final only once listing is done, so a fixed 0.01 stands in until then.
        // Afterwards, 50 of 200 paths done gives 0.25. The current path is not counted yet, so the
        // last of 4 reports 0.75.
        const float progress =
            listed ? float(double(processed) / double(std::max<qint64>(1, listing->total.load()))) : 0.01f;
        run->delegate->scanTorjanProcess(progress, *path);
        ++processed;
    }
    // The lister ends at the stop request; nothing of this run outlives it.
    while (!listing->done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Sent after a stop as well, so 1.0 means that the run has ended, not that every file was
    // tested.
    run->delegate->scanTorjanProcess(1.0f, QString());
}
