/*
 * Carries out the removal of chosen scan hits on a background thread and reports each outcome to
 * the delegate on the main queue. killTorjanItem() starts the thread, and killTorjanByThread()
 * works in phases: it sorts the hits, ends listed processes while collecting paths, removes those
 * paths in one clean, then runs the family checks. Progress for signature hits is queued after the
 * clean, for family hits after the checks, and the end report last. The threads use this object,
 * so the destructor joins them; the mutex guards only the thread list.
 */
#include "QxSecurity/QxTorjan/QxKillTorjans.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>
#include <unistd.h>

#include "QxSecurity/QxTorjan/AntiTrojan/QxAntiTrojan.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "platform/dispatch/long_wait.h"
#include "platform/files/canonical_path.h"
#include "platform/files/host_names.h"
#include "platform/files/mac_paths.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/system/process.h"

namespace {

constexpr const char* kLog = "security";

// A "d" entry's path may be removed: canonical, reached through no link, and
// strictly inside the user's home or the applications folder.
bool removable(const QString& path) {
    // The path goes through the host form and back, and the result must equal the canonical path
    // exactly; a spelling that resolves elsewhere, or that cannot be resolved, is refused.
    const QString clean = vb::root::macPath(vb::root::hostPath(path));
    if (clean.isEmpty()) return false;
    const auto real = vb::root::canonicalPath(clean);
    if (!real || real->macPath != clean || real->isSymLink) return false;
    for (const QString& folder : {vb::root::macHome(), vb::macpaths::applications()})
        if (clean != folder && vb::root::liesInside(clean, folder)) return true;
    return false;
}

// The suite's own programs are never ended.
bool isOwnProgram(const QxProcessEntry& process) {
    static const QStringList names = {QStringLiteral("VelbrinTarvonZd"), QStringLiteral("VelbrinMonitor"),
                                      QStringLiteral("QxDaemon")};
    if (process.pid == ::getpid() || names.contains(process.name)) return true;
    static const QString self = QString::fromStdString(vb::process::executablePath(::getpid()));
    // An unreadable executable path is empty and must not count as a match, since the own path
    // could be empty as well.
    return !process.executable.isEmpty() && process.executable == self;
}

}  // namespace

QxKillTorjans::QxKillTorjans(QxProcessLister lister, QxAntiTrojan* anti)
    : lister_(lister ? std::move(lister) : QxProcessLister(&QxKillTorjans::systemProcesses)),
      anti_(anti ? anti : QxAntiTrojan::shareAntiManager()) {}

QxKillTorjans::~QxKillTorjans() { waitForRemovals(); }

void QxKillTorjans::waitForRemovals() {
    // The list is swapped out under the lock and joined outside it, so a long removal does not
    // hold the mutex while this waits.
    std::vector<vb::dispatch::Thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (vb::dispatch::Thread& thread : threads) vb::dispatch::joinLogged(thread, "a trojan removal");
}

std::optional<QList<QxProcessEntry>> QxKillTorjans::systemProcesses() {
    const QDir proc(QStringLiteral("/proc"));
    if (!proc.exists()) return std::nullopt;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<QxProcessEntry> out;
    for (const QString& entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number || pid <= 0) continue;
        struct stat st;
        // A process may exit between the directory listing and this call; it is then left out. The
        // owner of its /proc directory serves as the process owner.
        if (::stat(vb::encodeHostName(proc.filePath(entry)).constData(), &st) != 0) continue;
        QxProcessEntry process;
        process.pid = pid;
        process.uid = st.st_uid;
        process.executable = vb::decodeHostName(QByteArray::fromStdString(vb::process::executablePath(pid)));
        // Without a readable executable link, as for kernel threads, the name comes from comm,
        // whose trailing newline has to be trimmed off.
        if (!process.executable.isEmpty()) {
            process.name = QFileInfo(process.executable).fileName();
        } else {
            QFile comm(proc.filePath(entry) + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly)) process.name = QString::fromUtf8(comm.readAll()).trimmed();
        }
        out.append(process);
    }
    // A working /proc shows at least this process, so an empty result is treated as a failed
    // listing, not as a machine without processes.
    if (out.isEmpty()) return std::nullopt;
    return out;
}

bool QxKillTorjans::killTorjanItem(const QList<QxTorjanResultItemsRef>& items, QxKillTorjansDelegate* delegate) {
    if (!delegate) return false;
    // Made here, on the main thread; the removal thread only carries it back.
    const vb::WeakDelegate<QxKillTorjansDelegate> page = delegate;
    std::lock_guard lock(mutex_);
    // Finished threads are dropped at each start, so the list does not grow with every removal.
    std::erase_if(threads_, [](const vb::dispatch::Thread& t) { return t.isFinished(); });
    // The hits and the weak delegate are copied into the thread, but `this` is a plain pointer: it
    // stays valid because the destructor waits for the thread.
    threads_.push_back(vb::dispatch::startThread(QStringLiteral("velbrin-kill-trojans"),
                                                 [this, items, page] { killTorjanByThread(items, page); }));
    return true;
}

void QxKillTorjans::killTorjanByThread(const QList<QxTorjanResultItemsRef>& items,
                                       const vb::WeakDelegate<QxKillTorjansDelegate>& delegate) {
    // The inner lambda captures by value because it runs later on the main queue, when the loop
    // variables it was built from are gone.
    const auto tell = [&delegate](const QxTorjanResultItemsRef& item, float share, bool ok) {
        delegate.callOnMain([item, share, ok](QxKillTorjansDelegate& d) { d.killTorjansProgress(item, share, ok); });
    };
    // One listing serves the whole run, so the "k" entries of all hits are matched against the
    // same snapshot, taken before anything is removed.
    const std::optional<QList<QxProcessEntry>> processes = lister_();
    if (!processes) vb::logAt(vb::LogLevel::Warning, kLog, "no process listing: clean-up lists end no process");
    QxCoreFunction* core = QxCoreFunction::shareCoreFuction();

    struct Work {
        QxTorjanResultItemsRef item;
        QStringList paths;  // to be removed for it
        bool ok = true;     // nothing refused or failed so far
    };
    QList<Work> signatures;
    QList<QxTorjanResultItemsRef> families;
    QStringList removal;

    for (const QxTorjanResultItemsRef& item : items) {
        if (!item) continue;
        // Family hits are only set aside here; a single anti_->remove() call deals with them after
        // the signature hits.
        if (item->spec()) {
            families.append(item);
            continue;
        }
        Work work{item, {}, true};
        const QxTorjanItemRef record = item->torjanItem();
        // A hit without a record is handled like one without a clean-up list. The reference binds
        // to a temporary whose life it extends to the end of this pass.
        const auto& list = record ? record->killArray() : std::optional<QxKillList>();
        if (list && !list->isEmpty()) {
            for (const QStringList& entry : *list) {
                // An entry {"d", "/Applications", "Foo.app"} gives "/Applications/Foo.app".
                // value(0) yields an empty string for an empty entry, so such an entry matches
                // neither kind and is skipped without spoiling the hit.
                if (entry.value(0) == QLatin1String("d") && entry.size() >= 3) {
                    const QString path = entry[1] + QLatin1Char('/') + entry[2];
                    if (!removable(path)) {
                        vb::logAt(vb::LogLevel::Warning, kLog, "clean-up list: not removing %s", qPrintable(path));
                        // One refused path marks the hit as not done, but its remaining entries
                        // are still carried out.
                        work.ok = false;
                        continue;
                    }
                    work.paths.append(path);
                } else if (entry.value(0) == QLatin1String("k") && entry.size() >= 2) {
                    if (!processes) {
                        work.ok = false;
                        continue;
                    }
                    // Every process with the name is tried. When none is running the hit stays
                    // done, as there was nothing to end.
                    for (const QxProcessEntry& process : *processes) {
                        if (process.name != entry[1]) continue;
                        if (process.uid != ::getuid() || isOwnProgram(process)) {
                            vb::logAt(vb::LogLevel::Warning, kLog, "clean-up list: not ending process %d (%s)",
                                      int(process.pid), qPrintable(process.name));
                            work.ok = false;
                            continue;
                        }
                        // This happens during sorting, so the listed processes are dealt with
                        // before startClean() removes any file.
                        if (!core->killProcessByID(process.pid)) work.ok = false;
                    }
                }
            }
        } else {
            work.paths.append(item->path());
        }
        removal += work.paths;
        signatures.append(work);
    }

    const qsizetype n = items.size();
    // Four hits give 0.25 each. The value is the share of one hit, not a running total, so a
    // progress display has to add the shares up.
    const float share = n > 0 ? 1.0f / float(n) : 0.0f;
    const QxCleanReport report = core->startClean(removal, {}, nullptr, 3);
    const QStringList failed = report.failed();
    for (const Work& work : std::as_const(signatures)) {
        bool ok = work.ok;
        // A hit succeeds only if none of its paths is among the failures. A hit with only "k"
        // entries has no paths and keeps the result from the first loop.
        for (const QString& path : work.paths) ok = ok && !failed.contains(path);
        tell(work.item, share, ok);
    }

    // Runs even when no family hit was chosen.
    const QxCleanReport familyReport = anti_->remove();
    QHash<QString, QxCleanPathResult::State> states;
    for (const QxCleanPathResult& r : familyReport.results) states.insert(r.path, r.state);
    const QStringList edited = anti_->antiFlashback().editedFiles();
    for (const QxTorjanResultItemsRef& item : std::as_const(families)) {
        const QString path = item->path();
        // A path the report does not mention defaults to Failed, so a hit counts as done only on
        // positive evidence: a result other than Failed, or its file among the edited ones.
        const bool ok = edited.contains(path) ||
                        states.value(path, QxCleanPathResult::State::Failed) != QxCleanPathResult::State::Failed;
        tell(item, share, ok);
    }
    // Queued after every progress report, and reached for an empty hit list too, so the delegate
    // can rely on it to finish its display.
    delegate.callOnMain([](QxKillTorjansDelegate& d) { d.killTorjansEnd(); });
}
