#include "QxMonitor/QxMonitor/FireWall/QxFWKextManager.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QSet>
#include <QStringList>
#include <mutex>
#include <set>

#include "libFirewall/QxFirewall/FWTool/QxPathUtils.h"
#include "libFirewall/QxFirewall/RuleStore/QxFirewallManager.h"
#include "libFirewall/QxWatcher.h"
#include "outside/QxUtility/QxApplications.h"
#include "platform/bundles/bundle.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timer.h"
#include "platform/log/log.h"
#include "platform/task/task.h"
#include "platform/values/archive.h"

namespace {

// The controls alive in the process, told of every watched exit. One thread
// for the whole process waits on the exit watch, made at the first watch.
std::mutex g_controlsLock;
std::set<QxFWKextManager*> g_controls;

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

bool isRunning(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

QxFWKextManager& QxFWKextManager::shareManager() {
    static QxFWKextManager* const instance =
        new QxFWKextManager(QxFirewallManager::shareManager(), vb::NotificationCenter::defaultCenter());
    return *instance;
}

QxFWKextManager::QxFWKextManager(QxFirewallManager& rules, vb::NotificationCenter& center)
    : fwManger_(rules), center_(center) {
    const QString bundle = tarvonApplicationBundlePath();
    if (!bundle.isEmpty()) tarvonPath_ = vb::Bundle::fromHostPath(bundle).executablePath();
    daemonPath_ = QString::fromLatin1(kDaemonPath);
    lastTime_ = vb::now();
    center_.addObserver(this, QString::fromLatin1(QxFirewallManager::kUpdateRuleNotify), nullptr,
                        [this](const vb::Notification& n) { updateRuler(n); });
    std::lock_guard lock(g_controlsLock);
    g_controls.insert(this);
}

QxFWKextManager::~QxFWKextManager() {
    {
        std::lock_guard lock(g_controlsLock);
        g_controls.erase(this);
    }
    center_.removeObserver(this);
    if (timer_) timer_->invalidate();
    fwKext_.releaseHandle();
    if (questionThread_.joinable()) questionThread_.join();
}

QString QxFWKextManager::kernelHostProgram() const {
    if (!kernelHost_.isEmpty()) return kernelHost_;
    const QString named = qEnvironmentVariable("VELBRIN_KERNELHOST");
    return named.isEmpty() ? QStringLiteral("velbrin-kernelhost") : named;
}

bool QxFWKextManager::installFWKext() {
    const auto outcome = vb::task::run(kernelHostProgram(), {QStringLiteral("--detach")}, std::chrono::seconds(30));
    if (!outcome) {
        vb::logText(QStringLiteral("[ERR] load network monitor: %1").arg(outcome.error().text()));
        return false;
    }
    if (!outcome->succeeded()) {
        vb::logText(QStringLiteral("[ERR] load network monitor: exit %1: %2")
                        .arg(outcome->exitCode)
                        .arg(QString::fromUtf8(outcome->errors).trimmed()));
        return false;
    }
    return true;
}

bool QxFWKextManager::startFWListen() {
    if (timer_) {
        convertFilterToRule();
        isStop_.store(false);
        return true;
    }
    installFWKext();
    if (!fwKext_.initHandle()) return false;
    // The first start sends what a re-push sends: the switched-on conditions.
    convertFilterToRule();
    if (questionThread_.joinable()) questionThread_.join();  // the loop of an earlier start has ended
    questionThreads_.fetch_add(1);
    questionThread_ = std::thread([this] {
        requestThread();
        questionThreads_.fetch_sub(1);
    });
    std::weak_ptr<int> alive = alive_;
    timer_ = vb::Timer::repeating(std::chrono::milliseconds(int(kRefreshSeconds * 1000)), [this, alive] {
        if (alive.lock()) refreshLog();
    });
    isStop_.store(false);
    return true;
}

void QxFWKextManager::releaseHandle() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    fwManger_.saveData();
    fwKext_.releaseHandle();
    // Filtering off cancels the question wait and closing ends the call, so
    // the loop has ended or is about to.
    if (questionThread_.joinable()) questionThread_.join();
}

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
        QxTcpRequstDelegate* delegate = tcpRequstDelegate_.load();
        const bool allow = isStop_.load() || !delegate || delegate->tcpRequstAsk(question);
        if (!fwKext_.setTcpRequest(question, allow)) return;  // the link logged why
    }
}

void QxFWKextManager::convertFilterToRule() {
    fwKext_.removeAllRule();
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
    center_.postNotificationName(QString::fromLatin1(kReloadRuleNotify));
}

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
    const int oper = info.value(QString::fromLatin1(QxFirewallManager::kRuleOperKey), -1).toInt();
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

QString QxFWKextManager::getPathWithPID(int32_t pid) {
    const QString path = QxPathUtils::convertPathByPid(pid);
    if (!path.isEmpty()) {
        pidCacheDic_.insert(pidText(pid), path);
        return path;
    }
    return pidCacheDic_.value(pidText(pid));
}

void QxFWKextManager::refreshLog() {
    const auto logs = fwKext_.refreshTcpLogs();
    if (!logs) return;
    const int32_t self = ::getpid();
    QHash<QString, QList<QxFWTcpLogRef>> cycle;
    QList<PidKey> order;
    for (const QxFWTcpLogRef& log : *logs) {
        if (!log->startDate.isValid() && log->bytes_in == 0 && log->bytes_out == 0) continue;
        if (log->pid == self) continue;
        const QString pid = pidText(log->pid);
        const QString livePath = QxPathUtils::convertPathByPid(log->pid);
        QString path = livePath;
        if (!path.isEmpty())
            pidCacheDic_.insert(pid, path);
        else
            path = pidCacheDic_.value(pid);
        if (!path.isEmpty() && (path == tarvonPath_ || path == daemonPath_)) continue;
        if (path.isEmpty() && !lastRetPidDic_.contains(pid)) continue;

        log->pidLayer = pidLayerDict_.value(pid, 0);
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
        const PidKey key = lastRetPidDic_.value(pid);
        if (livePath.isEmpty()) {
            // The process has ended: its key serves this cycle for the last time.
            pidLayerDict_.remove(pid);
            lastRetPidDic_.remove(pid);
            pidCacheDic_.remove(pid);
        }
        if (!cycle.contains(key.text)) order.append(key);
        cycle[key.text].append(log);
    }

    const QDateTime now = vb::now();
    QList<QxFWConnectionItemRef> touched;
    for (const PidKey& key : order) {
        const QString& selfPath = key.selfPath;
        const QString& ownerPath = key.ownerPath;
        const QString displayKey = ownerPath.isEmpty() || ownerPath == selfPath
                                       ? selfPath
                                       : QStringLiteral("%1,%2").arg(ownerPath, selfPath.section(QLatin1Char('/'), -1));
        auto found = connetionDic_.find(displayKey);
        if (found == connetionDic_.end()) {
            auto item = QxFWConnectionItem::initWithPid(key.pid, key.retPid, selfPath);
            if (!item) continue;
            found = connetionDic_.insert(displayKey, Group{item, now});
        }
        found->lastSeen = now;
        found->item->addLogItemArray(cycle.value(key.text), QStringLiteral("%1,%2").arg(key.pid).arg(key.retPid));
        if (!touched.contains(found->item)) touched.append(found->item);
    }
    const double interval = double(lastTime_.msecsTo(now)) / 1000.0;
    for (const auto& item : touched) item->addLogItemArrayEnd(interval);
    lastTime_ = now;
    dropIdleGroups(now);

    std::weak_ptr<int> alive = alive_;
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
    for (auto it = lastRetPidDic_.cbegin(); it != lastRetPidDic_.cend(); ++it) pids.insert(it.key());
    for (auto it = pidCacheDic_.cbegin(); it != pidCacheDic_.cend(); ++it) pids.insert(it.key());
    for (auto it = pidLayerDict_.cbegin(); it != pidLayerDict_.cend(); ++it) pids.insert(it.key());
    QSet<QString> ended;
    for (const QString& pid : pids) {
        if (isRunning(pid.toInt())) continue;
        if (!endedPids_.contains(pid)) {
            ended.insert(pid);
            continue;
        }
        lastRetPidDic_.remove(pid);
        pidCacheDic_.remove(pid);
        pidLayerDict_.remove(pid);
    }
    endedPids_ = ended;
    QList<QxFWConnectionItemRef> dropped;
    for (auto it = connetionDic_.begin(); it != connetionDic_.end();) {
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

QList<QxFWConnectionItemRef> QxFWKextManager::allConnectionItems() const {
    QList<QxFWConnectionItemRef> items;
    for (const Group& group : connetionDic_) items.append(group.item);
    return items;
}
