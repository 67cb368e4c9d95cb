/*
 * Runs a background loop that fetches file requests, starts a trojan check for downloads and
 * answers each request without waiting for the check. The check runs on a global queue and passes
 * its result to the main thread, where it is counted as a user action, logged and shown to the
 * delegate. pause_ turns the checks off while the loop goes on, and stopThread_ or a released link
 * ends the loop. checks_ counts the work in flight, which the destructor waits for.
 */
#include "QxMonitor/QxMonitor/FileMon/QxFileMonOper.h"

#include "QxMonitor/QxMonitor/FileMon/QxFileMonComm.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"
#include "QxMonitor/QxMonitor/TrojanQuickScan/QxTorjanLiteScan.h"
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemManager.h"
#include "QxSecurity/TorjanDbManipulator/QxTorjanItem.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxLog.h"
#include "outside/QxUtility/QxUserInfo.h"
#include "platform/dispatch/long_wait.h"
#include "platform/files/host_names.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"

#include <sys/stat.h>
#include <chrono>
#include <exception>

QxFileMonOper* QxFileMonOper::sharedOper() {
    static QxFileMonOper* const instance =
        new QxFileMonOper(QxFileMonComm::sharedManager(), *QxFileMonLogsOper::sharedOper());
    return instance;
}

// Holds references to the link and the log store, so both must outlive this object.
QxFileMonOper::QxFileMonOper(QxFileMonComm& link, QxFileMonLogsOper& logs)
    : link_(link), logs_(logs), liteScan_(std::make_unique<QxTorjanLiteScan>()) {}

QxFileMonOper::~QxFileMonOper() {
    stopThread_.store(true);
    // Ends a fetch the loop may be waiting in; with the flag alone the loop would stay blocked and
    // the join below would not return.
    link_.releaseHandle();
    vb::dispatch::Thread loop;
    {
        std::lock_guard lock(mutex_);
        // The handle is copied so that the join runs without holding mutex_.
        loop = loop_;
    }
    vb::dispatch::joinLogged(loop, "the file monitor's loop");
    // The checks hand their answers to the main thread: waiting there keeps
    // the main queue turning.
    vb::dispatch::waitUntil([this] { return checks_.load() == 0; }, std::chrono::minutes(5));
}

void QxFileMonOper::setMonOperDelegate(QxFileMonOperDelegate* delegate) { delegate_.store(delegate); }

QxFileMonOperDelegate* QxFileMonOper::monOperDelegate() const { return delegate_.load(); }

bool QxFileMonOper::installFileKext() { return link_.installFileMon(); }

bool QxFileMonOper::unInstallFileKext() { return link_.uInstallFileMon(); }

void QxFileMonOper::removeFile(const QString& path) {
    QxCoreFunction::shareCoreFuction()->startClean({path}, {}, nullptr, 3);
}

bool QxFileMonOper::isLoopRunning() const {
    std::lock_guard lock(mutex_);
    return loop_.isValid() && !loop_.isFinished();
}

bool QxFileMonOper::startRunFileMon() {
    // A host that does not start is logged there; a host already serving the
    // device is found by the open below, and without one the open fails.
    static_cast<void>(installFileKext());
    std::lock_guard lock(mutex_);
    // A running loop is not enough: after a release it may still be finishing with the device
    // closed, and then it has to be joined and replaced.
    if (loop_.isValid() && !loop_.isFinished() && link_.isOpen()) {
        link_.setFileMonActive(1);
        pause_.store(false);
        return true;
    }
    // No loop yet, or the last one ended (released, or the device went away):
    // open the device again and start a new loop.
    vb::dispatch::joinLogged(loop_, "the file monitor's last loop");
    if (!link_.initFileMonitor()) return false;
    pause_.store(false);
    // Reset only after the old loop is joined, so that one cannot miss its stop, and before the
    // new one starts, which would otherwise end after its first request.
    stopThread_.store(false);
    loop_ = vb::dispatch::startThread(QStringLiteral("velbrin-filemon"), [this] { loopFileMon(); });
    return true;
}

// Device and loop stay as they are; requests that still arrive are answered without a check, and
// startRunFileMon() resumes without opening again.
bool QxFileMonOper::stopRunFileMon() {
    pause_.store(true);
    link_.setFileMonActive(0);
    return true;
}

void QxFileMonOper::releaseHandle() {
    // The waiting fetch then returns null and the loop ends by itself; the next start joins it.
    link_.releaseHandle();
    pause_.store(false);
    stopThread_.store(true);
    logs_.saveIfChanged();
}

void QxFileMonOper::loopFileMon() {
    for (;;) {
        const QxFileMonItemRef item = link_.getRequestFileMon();
        if (!item) {
            // Closes the device also when the fetch failed by itself, so that isOpen() turns false
            // and the next start opens it anew.
            link_.releaseHandle();
            return;
        }
        struct stat st {};
        // The path may hold escaped bytes, so it is encoded back to the host's name first. A file
        // that is already gone counts as size 0 and is not checked.
        const qint64 size =
            ::stat(vb::encodeHostName(vb::root::hostPath(item->dstPath)).constData(), &st) == 0 ? st.st_size : 0;
        if (!pause_.load() && size > 0 && item->type == 2) fileMonWithItem(item);
        // Sent for every fetched item, checked or not. Nothing here changes allow, so the check's
        // result does not affect the answer.
        link_.updateRequest(*item);
        // Looked at after the answer, so a request already fetched is not left open when the loop
        // stops.
        if (stopThread_.load()) return;
    }
}

void QxFileMonOper::fileMonWithItem(const QxFileMonItemRef& item) {
    // Counted before the work is queued, so the destructor cannot see 0 while a check waits to
    // start.
    checks_.fetch_add(1);
    vb::dispatch::asyncGlobal([this, item] {
        // Adds its own count before the one here is dropped: checks_ goes 1, 2, 1 and reaches 0
        // only when the main-thread part is done.
        addTorjanPathWithObj(liteScan_->checkTorjan(item->dstPath), item);
        checks_.fetch_sub(1);
    });
}

void QxFileMonOper::addTorjanPathWithObj(const QxTorjanResultItemsRef& result, const QxFileMonItemRef& item) {
    if (!item) return;
    checks_.fetch_add(1);
    const std::weak_ptr<int> alive = alive_;
    vb::dispatch::asyncMain([this, alive, result, item] {
        if (!alive.expired()) {
            // Every checked download counts as one use of the download monitor.
            const auto action = QxExperienceInfo::experienceWithType(13);
            if (userActionSink_)
                userActionSink_(action);
            else
                QxUserSystemManager::sharedManager()->sendUserAction(action);
            // A missing result or one without a trojan item gives a null name, which the log keeps
            // as no hit.
            logs_.addFileLogsMonItem(*item, result && result->torjanItem() ? result->torjanItem()->name() : QString());
            if (QxFileMonOperDelegate* delegate = delegate_.load()) {
                // An exception must not leave this block: it would skip the count below, and the
                // destructor would wait for a check that is over.
                try {
                    delegate->showFileMonAlert(item, result);
                } catch (const std::exception& error) {
                    QxLog(QxLogLevelWarn, "the file alert failed (%s): delegate dropped", error.what());
                    // Clears the delegate only if it is still the one that failed; one set in the
                    // meantime stays.
                    delegate_.compare_exchange_strong(delegate, nullptr);
                }
            }
        }
        checks_.fetch_sub(1);
    });
}
