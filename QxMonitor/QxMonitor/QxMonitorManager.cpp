/*
 * Starts the monitor's process-wide services once, then switches on the optional ones its settings
 * ask for. Both static entry points run the one-time start before anything else, so either may be
 * called first. The constructor reads settings that initializeWithVersion registers, so that call
 * has to come before the first sharedManager().
 */
#include "QxMonitor/QxMonitor/QxMonitorManager.h"

#include <mutex>

#include "QxMonitor/QxMonitor/FeedBack/QxFeedBackManager.h"
#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"
#include "QxMonitor/QxMonitor/NetServer/QxNetServer.h"
#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "outside/QxCoreFunction/QxCoreFunction.h"
#include "outside/QxUtility/QxApplications.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxLogRedirect.h"
#include "outside/QxUtility/QxSizeText.h"
#include "platform/defaults/user_defaults.h"

#include "platform/defaults/keys.h"
void QxMonitorManager::initializeClass() {
    static std::once_flag once;
    // A second caller waits here until the services exist. The log is redirected first so that
    // messages from the later steps already go to the new place.
    std::call_once(once, [] {
        redirectNSLog();
        QxCoreFunction::shareCoreFuction();
        QxNetServer::sharedNetServer();
        QxStatMonitor::shareMonitor();
    });
}

void QxMonitorManager::initializeWithVersion(qint64 version) {
    initializeClass();
    QxGlobalManager::initializeWithVersion(version);
    QxMonitorUserDefaults::registerUserDefaults();
}

QxMonitorManager* QxMonitorManager::sharedManager() {
    initializeClass();
    // The instance is never deleted, so the pointer handed out stays valid until the process ends.
    static QxMonitorManager* const instance = new QxMonitorManager;
    return instance;
}

QxMonitorManager::QxMonitorManager() {
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    if (defaults.boolForKey(QxKey::FileMonStart)) startFileMonKext(true);
    if (defaults.boolForKey(QxKey::kSecurityFileMonKextLoad)) QxFWNetServer::shareServer()->startFWListenInBackground();
    QxFeedBackManager::shareManger()->startLoopPostInfo();
}

bool QxMonitorManager::startFileMonKext(bool) { return true; }

QString QxMonitorManager::tarvonBundlePath() const { return tarvonApplicationBundlePath(); }

std::optional<vb::RunningApplication> QxMonitorManager::tarvonRunningApplication() const {
    // The leading :: selects the free function; without it the member would call itself without
    // end.
    return ::tarvonRunningApplication();
}

QString QxMonitorManager::convertSizeByB(std::uint64_t bytes) const { return ::convertSizeByB(bytes); }

QString QxMonitorManager::convertSizeByKB(float kilobytes) const { return ::convertSizeByKB(kilobytes); }
