/*
 * Drives the firewall device from the main thread and keeps it in step with the stored rules. A
 * start loads the kernel host, opens the device, sends the rules, then launches the question loop
 * and a repeating timer; a set timer_ is what counts as started. Each timer cycle turns raw
 * connection logs into groups per program and passes them to the delegate through the main queue.
 * Work done on other threads returns to the main queue, where it first checks alive_. Closing the
 * device is what ends the question loop, so it comes before joining that thread.
 */
#include "QxMonitor/QxMonitor/FireWall/QxFWKextManager.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <mutex>
#include <set>
#include <utility>

#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallManager.h"
#include "libFirewall/QxWatcher.h"
#include "outside/QxUtility/QxApplications.h"
#include "platform/bundles/bundle.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/long_wait.h"
#include "platform/dispatch/timer.h"
#include "platform/kernel/kern.h"
#include "platform/log/log.h"
#include "platform/task/task.h"
#include "platform/values/archive.h"

namespace {

// The controls alive in the process, told of every watched exit. One thread
// for the whole process waits on the exit watch, made at the first watch.
std::mutex g_controlsLock;
std::set<QxFWKextManager*> g_controls;

// The waiting thread starts once and never ends; later calls only add their pid to the watch. Each
// exit is passed to the main queue and offered to every control, whether or not it has conditions
// for that pid.
void watchExit(int32_t pid) {
    static std::once_flag started;
    std::call_once(started, [] {
        vb::dispatch::startThread(QStringLiteral("velbrin-fw-exits"), [] {
            for (;;) {
                const int32_t ended = wait_process_exit();
                vb::dispatch::asyncMain([ended] {
                    std::set<QxFWKextManager*> controls;
                    {
                        std::lock_guard lock(g_controlsLock);
                        controls = g_controls;
                    }
                    // Walks a copy, because controls can come and go between two rounds; the
                    // count() check skips one destroyed since the copy was made. processExited()
                    // runs with the lock held, so nothing it calls may create or destroy a
                    // control: both take this same non-recursive lock.
                    for (QxFWKextManager* control : controls) {
                        std::lock_guard lock(g_controlsLock);
                        if (g_controls.count(control)) control->processExited(ended);
                    }
                });
            }
        });
    });
    insert_wait_pid(pid);
}

QString pidText(int32_t pid) { return QString::number(pid); }

// Signal 0 delivers nothing and only tests that the pid exists. EPERM means that it does exist but
// belongs to another user. Zero and negative pids are ruled out first, because kill() takes them
// as process groups.
bool isRunning(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

QxFWKextManager& QxFWKextManager::shareManager() {
    // Held by pointer and not deleted, so the destructor does not run at process exit; an orderly
    // shutdown of this control goes through releaseHandle().
    static QxFWKextManager* const instance =
        new QxFWKextManager(QxFirewallManager::shareManager(), vb::NotificationCenter::defaultCenter());
    return *instance;
}

QxFWKextManager::QxFWKextManager(QxFirewallManager& rules, vb::NotificationCenter& center)
    : fwManger_(rules), center_(center), host_(std::make_unique<vb::kern::StartedProcess>()) {
    const QString bundle = tarvonApplicationBundlePath();
    if (!bundle.isEmpty()) tarvonPath_ = vb::Bundle::fromHostPath(bundle).executablePath();
    daemonPath_ = QString::fromLatin1(kDaemonPath);
    lastTime_ = vb::now();
    center_.addObserver(this, QString::fromLatin1(QxFirewallManager::kUpdateRuleNotify), nullptr,
                        [this](const vb::Notification& n) { updateRuler(n); });
    std::lock_guard lock(g_controlsLock);
    g_controls.insert(this);
}

// The order matters. Leaving g_controls first stops further exit calls. The start thread is joined
// before the device is closed, since it could otherwise open it again afterwards. The device is
// closed before the question thread is joined, because that thread may be blocked waiting for a
// question. Rules are not saved here; releaseHandle() does that.
QxFWKextManager::~QxFWKextManager() {
    {
        std::lock_guard lock(g_controlsLock);
        g_controls.erase(this);
    }
    vb::dispatch::joinLogged(startThread_, "the firewall's start");
    center_.removeObserver(this);
    if (timer_) timer_->invalidate();
    fwKext_.releaseHandle();
    vb::dispatch::joinLogged(questionThread_, "the firewall's question loop");
}

QString QxFWKextManager::kernelHostProgram() const {
    if (!kernelHost_.isEmpty()) return kernelHost_;
    const QString named = qEnvironmentVariable("VELBRIN_KERNELHOST");
    return named.isEmpty() ? QStringLiteral("velbrin-kernelhost") : named;
}

bool QxFWKextManager::installFWKext(QString* error) {
    const QString program = kernelHostProgram();
    // Waits at most 30 seconds. No outcome means that the run itself failed; a host that ran but
    // did not succeed is reported with its exit code and error output.
    const auto outcome = vb::task::run(program, {QStringLiteral("--detach")}, std::chrono::seconds(30));
    QString problem;
    if (!outcome)
        problem = outcome.error().text();
    else if (!outcome->succeeded())
        problem =
            QStringLiteral("exit %1: %2").arg(outcome->exitCode).arg(QString::fromUtf8(outcome->errors).trimmed());
    if (!problem.isEmpty()) {
        vb::logText(QStringLiteral("[ERR] load network monitor: %1").arg(problem));
        if (error) *error = QStringLiteral("the kernel host %1 did not start: %2").arg(program, problem);
        return false;
    }
    // A host started now answers its pid; one that was running answers none.
    bool numeric = false;
    // With the output "4312\n" the pid 4312 is remembered. Empty output leaves numeric false and
    // host_ as it was, so a host started by an earlier call stays known.
    const pid_t started = QString::fromUtf8(outcome->output).trimmed().toInt(&numeric);
    if (numeric && started > 0) host_->remember(started);
    return true;
}

void QxFWKextManager::stopKernelHost() {
    // Only the process started, not one that took its pid later. The host
    // unloads once the device is closed.
    const pid_t pid = host_->pid();
    if (host_->terminate()) vb::log("stopping the kernel host %d", int(pid));
}

pid_t QxFWKextManager::startedHostPid() const { return host_->pid(); }

// Reads at most 4096 bytes of the state file and needs the exact line "mode=filtering" for true;
// without it the answer is false. A line "reason=no access" puts "no access" into reason, whatever
// the mode, and without such a line reason keeps the caller's text.
bool QxFWKextManager::hostFilters(QString* reason) const {
    QFile file(fwKext_.devicePath() + QStringLiteral(".state"));
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason) *reason = QStringLiteral("the kernel host does not say what it does");
        return false;
    }
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool filtering = false;
    for (const QByteArray& line : lines) {
        if (line == "mode=filtering") filtering = true;
        if (reason && line.startsWith("reason=")) *reason = QString::fromUtf8(line.mid(7));
    }
    return filtering;
}

bool QxFWKextManager::openAndStart(QString* error) {
    if (!installFWKext(error)) {
        // A host may still be serving the device (started by someone else).
        if (!fwKext_.initHandle()) return false;
        // The install failed but the device opened, so its message must not reach the caller along
        // with a success. When the device does not open either, the install's message stays as the
        // reason.
        if (error) error->clear();
        return true;
    }
    if (fwKext_.initHandle()) return true;
    if (error) *error = QStringLiteral("the firewall device %1 could not be opened").arg(fwKext_.devicePath());
    return false;
}

// Three cases: already started, where the rules are sent again and done runs before this returns;
// starting, where done only joins the waiters; and idle, where a thread is launched. The flags and
// the waiter list have no lock, so they may be touched on the main thread only.
void QxFWKextManager::startFWListenInBackground(std::function<void(bool, const QString&)> done) {
    if (timer_) {
        convertFilterToRule();
        isStop_.store(false);
        if (done) done(true, {});
        return;
    }
    if (done) startWaiters_.append(std::move(done));
    if (starting_) return;
    starting_ = true;
    startCancelled_ = false;
    vb::dispatch::joinLogged(startThread_, "the firewall's earlier start");
    // The thread itself can use this, since the destructor joins it. The block it queues may run
    // after the control is gone, so that one checks alive first.
    std::weak_ptr<int> alive = alive_;
    startThread_ = vb::dispatch::startThread(QStringLiteral("Firewall start"), [this, alive] {
        QString error;
        const bool opened = openAndStart(&error);
        vb::dispatch::asyncMain([this, alive, opened, error] {
            if (!alive.lock()) return;
            vb::dispatch::joinLogged(startThread_, "the firewall's start");
            starting_ = false;
            bool started = opened;
            QString why = error;
            // releaseHandle() was called while the thread was still at work, so the device may
            // have been opened after that close and has to be closed again here. A start that
            // failed by itself keeps its own error, even when it was also cancelled.
            if (opened && startCancelled_) {
                // Switched off while starting.
                fwKext_.releaseHandle();
                started = false;
                why = QStringLiteral("switched off while starting");
            } else if (opened) {
                finishStart();
            }
            // The list is emptied before the callbacks run and starting_ is already false, so a
            // waiter may ask for another start without changing the list being walked.
            const auto waiters = std::exchange(startWaiters_, {});
            for (const auto& waiter : waiters) waiter(started, why);
        });
    });
}

bool QxFWKextManager::startFWListen() {
    if (timer_) {
        convertFilterToRule();
        isStop_.store(false);
        return true;
    }
    if (!openAndStart(nullptr)) return false;
    finishStart();
    return true;
}

// Needs an open device. The rules are sent before requestThread() switches filtering on, and
// timer_ is set last, so isStarted() turns true only once the rest is under way.
void QxFWKextManager::finishStart() {
    // The first start sends what a re-push sends: the switched-on conditions.
    convertFilterToRule();
    // The loop of an earlier start has ended.
    vb::dispatch::joinLogged(questionThread_, "the firewall's earlier question loop");
    questionThreads_.fetch_add(1);
    questionThread_ = vb::dispatch::startThread(QStringLiteral("Firewall questions"), [this] {
        requestThread();
        questionThreads_.fetch_sub(1);
    });
    std::weak_ptr<int> alive = alive_;
    timer_ = vb::Timer::repeating(std::chrono::milliseconds(int(kRefreshSeconds * 1000)), [this, alive] {
        if (alive.lock()) refreshLog();
    });
    isStop_.store(false);
}

// Stops the timer first, so no cycle reads a device that is being closed. The final join waits for
// a delegate still deciding a question; tcpRequstAsk() must therefore not wait for the main
// thread.
void QxFWKextManager::releaseHandle() {
    // Lets a start still running on its thread find out, on return to the main thread, that it is
    // no longer wanted.
    startCancelled_ = starting_;
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (!fwManger_.saveData())
        vb::log("[ERR] the firewall's rules were not saved: changes since the last save are lost");
    fwKext_.releaseHandle();
    // Filtering off cancels the question wait and closing ends the call, so
    // the loop has ended or is about to.
    vb::dispatch::joinLogged(questionThread_, "the firewall's question loop");
}

// Switches filtering on, then answers one question at a time until the device yields none or
// refuses an answer. A slow delegate delays the questions behind it.
void QxFWKextManager::requestThread() {
    vb::log("request thread starting");
    if (!fwKext_.setActive(1)) {
        vb::log("[ERR] set firewall active fail !");
        return;
    }
    for (;;) {
        const QxFWTcpLogRef question = fwKext_.getTcpRequest();
        if (!question) {
            vb::log("[ERR] Get request fail");
            return;
        }
        // Loaded anew for each question, so a changed delegate takes effect with the next one.
        // With none set, the connection is allowed.
        QxTcpRequstDelegate* delegate = tcpRequstDelegate_.load();
        const bool allow = isStop_.load() || !delegate || delegate->tcpRequstAsk(question);
        if (!fwKext_.setTcpRequest(question, allow)) return;  // the link logged why
    }
}

void QxFWKextManager::convertFilterToRule() {
    // Rules sent over those the device still holds would be held twice.
    if (!fwKext_.removeAllRule()) {
        vb::log("[ERR] the device kept its rules: the stored rules are not sent again");
        return;
    }
    // Collected here and removed after the loop, since a removal alters the conditions being
    // walked. A pid is listed once: two conditions tied to pid 812 lead to one removal, which
    // takes both.
    QList<int32_t> ended;
    const auto& rules = fwManger_.getAllFilterItem();
    for (auto it = rules.cbegin(); it != rules.cend(); ++it) {
        const QxFilterItemRef& rule = it.value();
        for (const QxConditionItemRef& condition : rule->filterCondition()) {
            if (!condition->isOn()) continue;
            if (condition->untilQuit()) {
                if (!isRunning(condition->pid())) {
                    if (!ended.contains(condition->pid())) ended.append(condition->pid());
                    fwKext_.updateRule(condition, rule, QxFWKextComm::kRuleRemove);
                    continue;
                }
                watchExit(condition->pid());
            }
            fwKext_.updateRule(condition, rule, QxFWKextComm::kRuleAdd);
        }
    }
    for (int32_t pid : ended) fwManger_.removeConditionItemByPid(pid);
    // Posted after the ended processes' conditions are gone, so observers read the reduced rules.
    // When the device keeps its old rules, the early return skips this.
    center_.postNotificationName(QString::fromLatin1(kReloadRuleNotify));
}

// Called with the lock on the list of controls held, on the main thread.
void QxFWKextManager::processExited(int32_t pid) {
    vb::log("process %d ended: its until-quit conditions go", pid);
    // The rule manager announces each removal, which takes it off the device.
    fwManger_.removeConditionItemByPid(pid);
}

void QxFWKextManager::updateRuler(const vb::Notification& notification) {
    const QVariantMap& info = notification.userInfo;
    const auto condition =
        vb::archivableFrom<QxConditionItem>(info.value(QString::fromLatin1(QxFirewallManager::kRuleItemKey)));
    const auto rule =
        vb::archivableFrom<QxFilterItem>(info.value(QString::fromLatin1(QxFirewallManager::kFilterItemKey)));
    // A missing operation becomes -1, which counts as neither add nor update below. The number
    // goes to the device link unchanged, so the rule manager's operations and the link's must use
    // the same values.
    const int oper = info.value(QString::fromLatin1(QxFirewallManager::kRuleOperKey), -1).toInt();
    // A failed send with the device closed is not reported as a refusal: the next start sends the
    // switched-on conditions anyway.
    const bool sent = fwKext_.updateRule(condition, rule, oper);
    // A refused rule reaches whoever made the change (a removal the device
    // refuses is one it did not hold).
    if (!sent && fwKext_.isOpen() && (oper == QxFirewallManager::kOperAdd || oper == QxFirewallManager::kOperUpdate))
        fwManger_.kernelRefused(condition ? QStringLiteral("condition %1").arg(condition->index()) : QString());
    // A new until-quit condition is tied to its process from now on.
    if (condition && condition->untilQuit() && condition->isOn() &&
        (oper == QxFirewallManager::kOperAdd || oper == QxFirewallManager::kOperUpdate))
        watchExit(condition->pid());
}

// Asks the system first and falls back to the last path seen, so an ended process can still be
// named until its entry is dropped. Empty when the pid was never resolved.
QString QxFWKextManager::getPathWithPID(int32_t pid) {
    const QString path = QxPathUtils::convertPathByPid(pid);
    if (!path.isEmpty()) {
        pidCacheDic_.insert(pidText(pid), path);
        return path;
    }
    return pidCacheDic_.value(pidText(pid));
}

// Names each log's program, gathers the logs by process key, merges the keys into display groups
// and queues the touched groups for the delegate. No answer from the device while started is taken
// as a lost link; an empty list is an ordinary cycle.
void QxFWKextManager::refreshLog() {
    const auto logs = fwKext_.refreshTcpLogs();
    if (!logs) {
        if (!timer_) return;
        // The device is gone (the host died): the firewall is off now. The
        // timer goes after this, its own action, has returned.
        vb::log("[ERR] the firewall device does not answer: the firewall is off");
        timer_->invalidate();
        std::weak_ptr<int> alive = alive_;
        vb::dispatch::asyncMain([this, alive] {
            if (!alive.lock()) return;
            releaseHandle();
            if (linkLost_) linkLost_();
        });
        return;
    }
    const int32_t self = ::getpid();
    QHash<QString, QList<QxFWTcpLogRef>> cycle;
    QList<PidKey> order;
    for (const QxFWTcpLogRef& log : *logs) {
        // Entries without a start date and without traffic carry nothing to show.
        if (!log->startDate.isValid() && log->bytes_in == 0 && log->bytes_out == 0) continue;
        if (log->pid == self) continue;
        const QString pid = pidText(log->pid);
        const QString livePath = QxPathUtils::convertPathByPid(log->pid);
        QString path = livePath;
        if (!path.isEmpty()) {
            pidCacheDic_.insert(pid, path);
        } else {
            path = pidCacheDic_.value(pid);
            if (path.isEmpty() && !lastRetPidDic_.contains(pid)) {
                // A program that ended before this cycle (curl, a script):
                // named by what the device learnt while it ran.
                path = fwKext_.executablePathOf(log->pid);
                if (!path.isEmpty()) pidCacheDic_.insert(pid, path);
            }
        }
        if (!path.isEmpty() && (path == tarvonPath_ || path == daemonPath_)) continue;
        // A log that cannot be named is dropped, unless its pid already has a key, which holds the
        // paths found earlier.
        if (path.isEmpty() && !lastRetPidDic_.contains(pid)) continue;

        log->pidLayer = pidLayerDict_.value(pid, 0);
        // The owning application is looked up only at a pid's first log; later logs reuse the key
        // and the layer. For curl run from a terminal the text may be
        // "812,640,/usr/bin/curl,/Applications/Term.app/Contents/MacOS/Term". When the owner has
        // no path, the process counts as its own owner.
        if (!lastRetPidDic_.contains(pid)) {
            int32_t retPid = 0, layer = 0;
            QxPathUtils::getParentAppPID(log.get(), &retPid, &layer);
            log->retPid = retPid;
            log->pidLayer = layer;
            pidLayerDict_.insert(pid, layer);
            QString owner = getPathWithPID(retPid);
            if (owner.isEmpty()) owner = path;
            const QString text = QStringLiteral("%1,%2,%3,%4").arg(log->pid).arg(retPid).arg(path, owner);
            lastRetPidDic_.insert(pid, PidKey{text, log->pid, retPid, path, owner});
        }
        // A copy, because the entry may be removed just below while the key is still needed for
        // grouping.
        const PidKey key = lastRetPidDic_.value(pid);
        if (livePath.isEmpty()) {
            // The process has ended: its key serves this cycle for the last time.
            pidLayerDict_.remove(pid);
            lastRetPidDic_.remove(pid);
            pidCacheDic_.remove(pid);
        }
        // QHash has no fixed order, so order keeps the keys as they first appeared.
        if (!cycle.contains(key.text)) order.append(key);
        cycle[key.text].append(log);
    }

    const QDateTime now = vb::now();
    QList<QxFWConnectionItemRef> touched;
    for (const PidKey& key : order) {
        const QString& selfPath = key.selfPath;
        const QString& ownerPath = key.ownerPath;
        // Leaves out the pids, so several runs of one program share a group. With the owner
        // /Applications/Term.app/Contents/MacOS/Term and the program /usr/bin/curl the key is
        // "/Applications/Term.app/Contents/MacOS/Term,curl"; a program that is its own owner uses
        // its path alone.
        const QString displayKey = ownerPath.isEmpty() || ownerPath == selfPath
                                       ? selfPath
                                       : QStringLiteral("%1,%2").arg(ownerPath, selfPath.section(QLatin1Char('/'), -1));
        auto found = connetionDic_.find(displayKey);
        if (found == connetionDic_.end()) {
            auto item = QxFWConnectionItem::initWithPid(key.pid, key.retPid, selfPath, ownerPath);
            if (!item) continue;
            found = connetionDic_.insert(displayKey, Group{item, now});
        }
        found->lastSeen = now;
        // The pid pair, such as "812,640", tells the item which process these logs belong to
        // within the shared group.
        found->item->addLogItemArray(cycle.value(key.text), QStringLiteral("%1,%2").arg(key.pid).arg(key.retPid));
        // Several process keys can lead to the same item; listing it once gives it a single
        // addLogItemArrayEnd() per cycle.
        if (!touched.contains(found->item)) touched.append(found->item);
    }
    // The time measured since the last cycle, not the nominal 2 seconds: 2150 ms gives 2.15.
    const double interval = double(lastTime_.msecsTo(now)) / 1000.0;
    for (const auto& item : touched) item->addLogItemArrayEnd(interval);
    lastTime_ = now;
    dropIdleGroups(now);

    std::weak_ptr<int> alive = alive_;
    // Queued even when no group was touched, so the delegate also hears of quiet cycles. The
    // delegate is read when the block runs, so one cleared in the meantime is not called.
    vb::dispatch::asyncMain([this, alive, touched] {
        if (!alive.lock() || !fwKextManagerDelegate_) return;
        fwKextManagerDelegate_->requstLogsItem(touched);
        fwKextManagerDelegate_->requstLogsItemEnd();
    });
}

void QxFWKextManager::dropIdleGroups(const QDateTime& now) {
    // Entries of processes that ended without a last log go after one more
    // cycle, in which a late log of theirs still finds its group.
    QSet<QString> pids;
    // All three tables are searched because their pids differ: getPathWithPID() adds an owner's
    // pid to the path cache alone.
    for (auto it = lastRetPidDic_.cbegin(); it != lastRetPidDic_.cend(); ++it) pids.insert(it.key());
    for (auto it = pidCacheDic_.cbegin(); it != pidCacheDic_.cend(); ++it) pids.insert(it.key());
    for (auto it = pidLayerDict_.cbegin(); it != pidLayerDict_.cend(); ++it) pids.insert(it.key());
    QSet<QString> ended;
    for (const QString& pid : pids) {
        if (isRunning(pid.toInt())) continue;
        // The first cycle that finds a pid ended only marks it; the next one removes it. A pid
        // found running in between loses its mark and starts over.
        if (!endedPids_.contains(pid)) {
            ended.insert(pid);
            continue;
        }
        lastRetPidDic_.remove(pid);
        pidCacheDic_.remove(pid);
        pidLayerDict_.remove(pid);
    }
    // Replaces the whole set, so pids already removed do not pile up in it.
    endedPids_ = ended;
    QList<QxFWConnectionItemRef> dropped;
    for (auto it = connetionDic_.begin(); it != connetionDic_.end();) {
        // A group last seen at 12:00:00 goes in the first cycle at or after 12:10:00. Groups
        // touched in this cycle have lastSeen equal to now and stay.
        if (it->lastSeen.secsTo(now) >= kIdleSeconds) {
            dropped.append(it->item);
            it = connetionDic_.erase(it);
        } else {
            ++it;
        }
    }
    if (dropped.isEmpty()) return;
    std::weak_ptr<int> alive = alive_;
    vb::dispatch::asyncMain([this, alive, dropped] {
        if (!alive.lock() || !fwKextManagerDelegate_) return;
        for (const auto& item : dropped) fwKextManagerDelegate_->connectionItemDropped(item);
    });
}

// The items are in no particular order, since they come straight from the hash.
QList<QxFWConnectionItemRef> QxFWKextManager::allConnectionItems() const {
    QList<QxFWConnectionItemRef> items;
    for (const Group& group : connetionDic_) items.append(group.item);
    return items;
}
