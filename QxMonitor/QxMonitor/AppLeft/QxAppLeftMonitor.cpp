/*
 * A background thread polls a file event source, keeps the moves that put an application not made
 * by the product into the user's Trash, and hands them to the main thread as one notification per
 * pass. The thread runs a pass, sleeps and only then checks the stop flag, so a stop takes effect
 * after the sleep. threadMutex_ guards the thread handle, while the stop flag and both pause
 * counters are atomics shared by the callers and the polling thread.
 */
#include "QxMonitor/QxMonitor/AppLeft/QxAppLeftMonitor.h"

#include <QDir>

#include "QxMonitor/QxMonitor/AppLeft/QxFileEvents.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/bundle.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/long_wait.h"
#include "platform/files/mac_paths.h"
#include "platform/notifications/notification_center.h"

QxAppLeftMonitor* QxAppLeftMonitor::sharedMonitor() {
    static QxAppLeftMonitor* const instance = new QxAppLeftMonitor(std::make_unique<QxTrashEventSource>());
    return instance;
}

QxAppLeftMonitor::QxAppLeftMonitor(std::unique_ptr<QxFileEventSource> source) : source_(std::move(source)) {}

QxAppLeftMonitor::~QxAppLeftMonitor() { stopAppMonitor(); }

void QxAppLeftMonitor::startAppMonitor() {
    // The loop never takes threadMutex_, so joining while holding it cannot deadlock; other
    // callers, isRunning included, wait as long as the join does.
    std::lock_guard lock(threadMutex_);
    if (monitorThread_.isValid() && !monitorThread_.isFinished()) {
        isStop_ = true;
        vb::dispatch::joinLogged(monitorThread_, "the application watcher");
    }
    // Cleared only after the old thread is joined; cleared earlier, that thread could miss the
    // stop and go on looping.
    isStop_ = false;
    monitorThread_ = vb::dispatch::startThread(QStringLiteral("velbrin-appleft"), [this] { loopAppMonitor(); });
}

void QxAppLeftMonitor::stopAppMonitor() {
    std::lock_guard lock(threadMutex_);
    if (!monitorThread_.isValid()) return;
    isStop_ = true;
    vb::dispatch::joinLogged(monitorThread_, "the application watcher");
    monitorThread_ = {};
}

bool QxAppLeftMonitor::isRunning() const {
    std::lock_guard lock(threadMutex_);
    return monitorThread_.isValid() && !monitorThread_.isFinished();
}

void QxAppLeftMonitor::pauseMonitor() {
    blockWork_ += 1;
    pauseCount_ = kPausePasses;
}

void QxAppLeftMonitor::resumeMonitor() { blockWork_ -= 1; }

void QxAppLeftMonitor::loopAppMonitor() {
    for (;;) {
        runPass();
        vb::sleepForSeconds(kPassInterval);
        if (isStop_) break;
    }
}

QStringList QxAppLeftMonitor::runPass() {
    // Fetched before the pause check so that a paused pass still drains the source; otherwise the
    // backlog would be announced after the pause.
    const QList<QxFileEvent> events = source_->fileEventInfo();
    // Counts down to 0 and stays there.
    int count = pauseCount_.load();
    while (count > 0 && !pauseCount_.compare_exchange_weak(count, count - 1)) {}
    // count is the value before the decrement: from 5, the passes that see 5, 4, 3 and 2 are
    // skipped, and the one that sees 1 works unless blockWork_ is still raised.
    if (count - 1 >= 1 || blockWork_ >= 1) return {};

    QStringList collected;
    for (const QxFileEvent& event : events) {
        if (event.eventType != QxFileEventRenamed) continue;
        if (!isInUserTrash(event.renamedPath) || !isForeignApplication(event.renamedPath)) continue;
        collected.append(event.renamedPath);
    }
    if (!collected.isEmpty()) vb::dispatch::asyncMain([collected] { fileEventOnMainThread(collected); });
    return collected;
}

void QxAppLeftMonitor::fileEventOnMainThread(const QStringList& paths) {
    vb::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("AppLeftNotification"), nullptr, {{QString::fromLatin1(QxNotificationObjectKey), paths}});
}

bool QxAppLeftMonitor::isInUserTrash(const QString& macPath) {
    if (!macPath.startsWith(QLatin1Char('/'))) return false;
    // Resolves ".." first, so that "/../x" after the Trash path does not pass the prefix test
    // below.
    const QString path = QDir::cleanPath(macPath);
    const QString trash = vb::macpaths::userTrash();
    return path.startsWith(trash + QLatin1Char('/')) && path.size() > trash.size() + 1;
}

bool QxAppLeftMonitor::isForeignApplication(const QString& macPath) {
    const vb::Bundle bundle = vb::Bundle::fromMacPath(macPath);
    if (!bundle.isValid()) return false;
    const QString identifier = bundle.bundleIdentifier();
    if (identifier.isEmpty() || bundle.executablePath().isEmpty()) return false;
    return !identifier.toLower().startsWith(QLatin1String("com.velbrin"));
}
