/*
 * Keeps one cached proxy to the monitor's root object and makes the remote calls through it.
 * Requests go through callServer(), which registers first if no live proxy is held, makes the call
 * and drops the proxy when the peer turns out to be gone, so the next request looks it up afresh.
 * A download-monitor switch that finds no server is parked in keptFileMonStat_ and goes out after
 * a later registration. One mutex guards the proxy and the parked switch; it is never held across
 * a lookup or a remote call.
 */
#include "outside/QxUtility/QxNetClient.h"

#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

QxNetClient* QxNetClient::shareClient() {
    // Kept for the life of the process: the background thread may still use it
    // while the process exits.
    static QxNetClient* const client = new QxNetClient;
    return client;
}

QString QxNetClient::connectionName() {
    const QString name = qEnvironmentVariable(ConnectionNameEnvironment);
    return name.isEmpty() ? QString::fromLatin1(DefaultConnectionName) : name;
}

// Drops a proxy that is no longer valid before answering, so a null result tells the caller to
// register again.
vb::DistantObjectRef QxNetClient::currentServer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (server_ && !server_->isValid()) server_.reset();
    return server_;
}

bool QxNetClient::isRegistered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_ && server_->isValid();
}

bool QxNetClient::registerClient() {
    // A live proxy ends the registration here without sending a kept switch; only a fresh lookup
    // reaches sendKeptRequests() below.
    if (currentServer()) return true;
    QString error;
    vb::DistantObjectRef server = vb::rootProxyForName(connectionName(), &error);
    if (!server) {
        vb::logAt(vb::LogLevel::Debug, "netclient", "monitor not reachable: %s", qPrintable(error));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        server_ = std::move(server);
    }
    // Runs after the block above has released the mutex, because sendKeptRequests() locks it again
    // and std::mutex is not recursive.
    sendKeptRequests();
    return true;
}

void QxNetClient::sendKeptRequests() {
    std::optional<bool> fileMon;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the switch out under the lock lets only one thread send it, and a
        // registerClient() inside callServer() then finds nothing kept and does not send it twice.
        fileMon.swap(keptFileMonStat_);
    }
    if (!fileMon) return;
    vb::logAt(vb::LogLevel::Info, "netclient", "the monitor answers: the download monitor's switch %s goes now",
              *fileMon ? "on" : "off");
    const vb::CallResult result = callServer(QStringLiteral("setFileMonStat:"), {*fileMon});
    if (!result.ok() || !result.value.toBool())
        vb::logAt(vb::LogLevel::Warning, "netclient", "the monitor did not switch the download monitor %s",
                  *fileMon ? "on" : "off");
}

std::optional<bool> QxNetClient::pendingFileMonStat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keptFileMonStat_;
}

void QxNetClient::startRegisterWithThread() {
    // exchange() tests and sets in one step, so of two simultaneous callers just one starts the
    // thread.
    if (backgroundRunning_.exchange(true)) return;
    vb::dispatch::startThread(QStringLiteral("QxNetClient.register"), [this] {
        bool registered = false;
        for (int attempt = 0; attempt < backgroundTries() && !registered; ++attempt) {
            // The first attempt runs at once, so 60 failed tries contain 59 waits of one second.
            if (attempt > 0) vb::sleepFor(backgroundInterval());
            registered = registerClient();
        }
        if (!registered)
            vb::logAt(vb::LogLevel::Warning, "netclient", "the monitor's server did not answer in %d tries",
                      backgroundTries());
        // Cleared before the notification is posted, so an observer that reacts to a failure can
        // start another registration.
        backgroundRunning_.store(false);
        vb::dispatch::asyncMain([registered] {
            vb::NotificationCenter::defaultCenter().postNotificationName(
                QString::fromLatin1(kRegisterNetClientDidEnd), nullptr,
                {{QString::fromLatin1(QxNotificationObjectKey), registered}});
        });
    });
}

void QxNetClient::closeConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    server_.reset();
}

vb::CallResult QxNetClient::callServer(const QString& selector, const QVariantList& args) {
    if (!registerClient())
        return vb::CallResult::failure(vb::CallError::PeerGone, QStringLiteral("the monitor is not running"));
    const vb::DistantObjectRef server = currentServer();
    if (!server) return vb::CallResult::failure(vb::CallError::PeerGone, QStringLiteral("the monitor has gone"));
    // Called on a local reference without the lock, so closeConnection() on another thread neither
    // waits for the answer nor takes this proxy away.
    vb::CallResult result = server->call(selector, args);
    if (!result) {
        vb::logAt(vb::LogLevel::Warning, "netclient", "%s failed: %s", qPrintable(selector),
                  qPrintable(result.message));
        if (result.error == vb::CallError::PeerGone || result.error == vb::CallError::ObjectGone) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Another thread may have stored a newer proxy during the call; only the one that
            // failed is dropped.
            if (server_ == server) server_.reset();
        }
    }
    return result;
}

void QxNetClient::releaseDelegate() {
    // Nothing to release when no server was reached.
    if (!currentServer()) return;
    callServer(QStringLiteral("removeAllDelegate"));
}

void QxNetClient::showAboutWindow() { callServer(QStringLiteral("showAboutWindow")); }

bool QxNetClient::userDefaultsDidChange(const QString& key, const QVariant& value, int operFlags) {
    const vb::CallResult result =
        callServer(QStringLiteral("userDefaultsDidChange:value:operFlags:"), {key, value, operFlags});
    return result.ok() && result.value.toBool();
}

bool QxNetClient::registerVelbrinMinDelegate(const vb::DistantObjectRef& delegate) {
    return callServer(QStringLiteral("registerVelbrinMinDelegate:"), {vb::objectValue(delegate)}).ok();
}

bool QxNetClient::registerMonitorDelegate(const vb::DistantObjectRef& delegate) {
    return callServer(QStringLiteral("registerMonitorDelegate:"), {vb::objectValue(delegate)}).ok();
}

bool QxNetClient::registerPurgeRamDelegate(const vb::DistantObjectRef& delegate) {
    return callServer(QStringLiteral("registerPurgeRamDelegate:"), {vb::objectValue(delegate)}).ok();
}

bool QxNetClient::purgeRam() {
    const vb::CallResult result = callServer(QStringLiteral("purgeRam"));
    return result.ok() && result.value.toBool();
}

bool QxNetClient::setFileMonStat(bool on) {
    if (!registerClient()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Another thread may register between the failed look above and this store, and its
            // sendKeptRequests() would find nothing. Hence the second registerClient() below and
            // the explicit send after it, since a registration that finds a live proxy sends
            // nothing itself.
            keptFileMonStat_ = on;
        }
        vb::logAt(vb::LogLevel::Info, "netclient", "the download monitor's switch %s waits for the monitor",
                  on ? "on" : "off");
        // The monitor may have come between the two looks.
        if (registerClient())
            sendKeptRequests();
        else
            startRegisterWithThread();
        return true;
    }
    const vb::CallResult result = callServer(QStringLiteral("setFileMonStat:"), {on});
    if (!result)
        vb::logAt(vb::LogLevel::Warning, "netclient", "the monitor cannot switch the download monitor %s: %s",
                  on ? "on" : "off", qPrintable(result.message));
    return result.ok() && result.value.toBool();
}

void QxNetClient::setFanMinSpeed(float speed, int index) {
    callServer(QStringLiteral("setFanMinSpeed:index:"), {double(speed), index});
}

void QxNetClient::fanControlSwitch(bool on) { callServer(QStringLiteral("fanControlSwitch:"), {on}); }
