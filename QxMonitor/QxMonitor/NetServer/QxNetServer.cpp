/*
 * Serves the main application's calls to the monitor over a named connection. The constructor maps
 * selectors to methods, most of which hand the work to a shared service such as the sampler, the
 * file monitor or the firewall. In the other direction, observers turn the monitor's notifications
 * into calls on registered delegates. A caller is admitted only if its executable lies in an
 * accepted folder, and relayed settings are checked against a table before they are stored. The
 * mutex guards the delegates, the folders and the quit flag; delegates are copied out under it and
 * called after it is released.
 */
#include "QxMonitor/QxMonitor/NetServer/QxNetServer.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "QxMonitor/QxMonitor/FileMon/QxFileMonLogsOper.h"
#include "QxMonitor/QxMonitor/FileMon/QxFileMonOper.h"
#include "QxMonitor/QxMonitor/FireWall/QxFWNetServer.h"
#include "QxMonitor/QxMonitor/QxValueSets.h"
#include "QxMonitor/QxMonitor/StatMonitor/QxStatMonitor.h"
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemConnection.h"
#include "QxMonitor/QxMonitor/Weather/QxWeatherMonitorServer.h"
#include "outside/QxUtility/QxApplications.h"
#include "outside/QxUtility/QxLog.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxRelayedSettings.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"

#include "platform/defaults/keys.h"
#include "platform/values/typed_read.h"
namespace {

// A number or a boolean, as the main application's settings hold them.
bool isNumber(const QVariant& v) { return vb::isPlistNumber(v) || vb::read::isFlag(v); }

// Holds for a generic array or a QStringList whose elements each pass `item`. An empty list
// passes, as no element fails.
bool isListOf(const QVariant& v, bool (*item)(const QVariant&)) {
    if (!vb::read::isArray(v) && v.typeId() != QMetaType::QStringList) return false;
    const QVariantList list = v.toList();
    for (const QVariant& element : list)
        if (!item(element)) return false;
    return true;
}

bool isString(const QVariant& v) { return vb::read::isString(v); }

// Checks the shape, not the calendar: 2023-02-31 matches, 2023-2-31 does not.
bool isDayText(const QString& text) {
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return day.match(text).hasMatch();
}

bool isDayValue(const QVariant& v) { return isString(v) && isDayText(v.toString()); }

bool isActionRecord(const QVariant& v) { return vb::read::isDictionary(v); }

// Host path of a process's executable; "" when it cannot be told.
QString executableOf(qint64 pid) {
    if (pid <= 0) return {};
    // /proc/<pid>/exe is a link to the running program; resolving it gives the real path. The
    // result is empty when the link cannot be resolved, for example because the process has ended.
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

}  // namespace

// Taken from the client's side, so that both ends use the same name.
QString QxNetServer::connectionName() { return QxNetClient::connectionName(); }

std::shared_ptr<QxNetServer> QxNetServer::sharedNetServer() {
    static std::once_flag once;
    static std::shared_ptr<QxNetServer> instance;
    // Runs once, whatever the outcome: if vending fails, `instance` stays null and later calls
    // return null without another try. Callers have to check the result.
    std::call_once(once, [] {
        std::shared_ptr<QxNetServer> server(new QxNetServer);
        QString error;
        server->theCon_ = vb::DistantConnection::vend(connectionName(), server, &error);
        if (!server->theCon_) {
            QxLog(QxLogLevelError, "cannot vend the monitor's server: %s", qPrintable(error));
            return;
        }
        // The server owns the connection, which holds this callback. A strong reference here would
        // keep the server alive through its own connection. Once the server is gone, callers are
        // refused.
        std::weak_ptr<QxNetServer> weak = server;
        server->theCon_->setAcceptCaller([weak](const vb::CallerInfo& caller) {
            auto self = weak.lock();
            return self && self->acceptsCaller(caller);
        });
        instance = server;
    });
    return instance;
}

QxNetServer::QxNetServer() {
    // The sampler and the file-monitor log store start with the server: the
    // log is loaded now, not at its first use.
    QxStatMonitor::shareMonitor();
    QxFileMonLogsOper::sharedOper();
    // The selector texts are the contract with the remote side: a call is matched by this text, so
    // renaming a method here must leave its selector unchanged.
    addProtocol(QStringLiteral("QxNetServerProto"));
    addMethod(QStringLiteral("registerMonitorDelegate:"), this, &QxNetServer::registerMonitorDelegate);
    addMethod(QStringLiteral("removeAllDelegate"), this, &QxNetServer::removeAllDelegate);
    addMethod(QStringLiteral("setNeedQuitVelbrin:"), this, &QxNetServer::setNeedQuitVelbrin);
    addMethod(QStringLiteral("userDefaultsDidChange:value:operFlags:"), this, &QxNetServer::userDefaultsDidChange);
    addMethod(QStringLiteral("setFanMinSpeed:index:"), this, &QxNetServer::setFanMinSpeed);
    addMethod(QStringLiteral("fanControlSwitch:"), this, &QxNetServer::fanControlSwitch);
    addMethod(QStringLiteral("setFileMonStat:"), this, &QxNetServer::setFileMonStat);
    addMethod(QStringLiteral("registerFileMonLogsDelegate:"), this, &QxNetServer::registerFileMonLogsDelegate);
    addMethod(QStringLiteral("removeAllFileMonLogs"), this, &QxNetServer::removeAllFileMonLogs);
    addMethod(QStringLiteral("fileMonLogs"), this, &QxNetServer::fileMonLogs);
    addMethod(QStringLiteral("registerVelbrinMinDelegate:"), this, &QxNetServer::registerVelbrinMinDelegate);
    addMethod(QStringLiteral("purgeRam"), this, &QxNetServer::purgeRam);
    addMethod(QStringLiteral("registerPurgeRamDelegate:"), this, &QxNetServer::registerPurgeRamDelegate);
    addMethod(QStringLiteral("showAboutWindow"), this, &QxNetServer::showAboutWindow);
    addMethod(QStringLiteral("userSystemConnectionWithClient:"), this, &QxNetServer::userSystemConnectionWithClient);
    addMethod(QStringLiteral("weatherConnectionWithClient:"), this, &QxNetServer::weatherConnectionWithClient);
    addMethod(QStringLiteral("setFireWallStat:"), this, &QxNetServer::setFireWallStat);
    addMethod(QStringLiteral("registerFireWallDelegate:"), this, &QxNetServer::registerFireWallDelegate);
    addMethod(QStringLiteral("fireWallManagerDelegate"), this, &QxNetServer::fireWallManagerDelegate);

    const QString bundle = tarvonApplicationBundlePath();
    // With no bundle found the list stays empty, and acceptsCaller then refuses every caller until
    // setAcceptedFolders supplies a folder.
    if (!bundle.isEmpty()) acceptedFolders_ << bundle;

    auto& center = vb::NotificationCenter::defaultCenter();
    // The observers capture this object, which is why the destructor removes them. The
    // notification's value comes in two forms: a pair such as [3, x] is sent on as 3 and x, a bare
    // 3 as 3 and an empty value.
    center.addObserver(this, QStringLiteral("DisplayChangeNotification"), nullptr, [this](const vb::Notification& n) {
        const QVariant object = n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey));
        if (vb::read::isArray(object)) {
            const QVariantList pair = object.toList();
            callVelbrinMinDelegate(QStringLiteral("changeDisplayView:obj:"), {pair.value(0).toInt(), pair.value(1)});
        } else {
            callVelbrinMinDelegate(QStringLiteral("changeDisplayView:obj:"), {object.toInt(), QVariant()});
        }
    });
    center.addObserver(this, QxKey::tempSelectedType, nullptr, [this](const vb::Notification& n) {
        callVelbrinMinDelegate(
            QStringLiteral("userDefaultDidChange:obj:"),
            {QxKey::tempSelectedType, n.userInfo.value(QString::fromLatin1(QxNotificationObjectKey))});
    });
    // Also fires for purgeRam() below, which posts this notification; that is how a purge asked
    // for remotely reaches the purge delegate.
    center.addObserver(this, QStringLiteral("PurgeRAM"), nullptr,
                       [this](const vb::Notification&) { callPurgeRamDelegate(QStringLiteral("startPurgeRam")); });
    center.addObserver(this, QStringLiteral("EndPurgeRAM"), nullptr,
                       [this](const vb::Notification&) { callPurgeRamDelegate(QStringLiteral("endPurgeRam")); });
}

QxNetServer::~QxNetServer() { vb::NotificationCenter::defaultCenter().removeObserver(this); }

void QxNetServer::setAcceptedFolders(const QStringList& folders) {
    std::lock_guard lock(mutex_);
    // Replaces the whole list, including the application bundle the constructor put there.
    acceptedFolders_ = folders;
}

QStringList QxNetServer::acceptedFolders() const {
    std::lock_guard lock(mutex_);
    return acceptedFolders_;
}

// Compares real paths on both sides, so symbolic links neither hide nor fake a location. Programs
// in subfolders of an accepted folder pass too.
bool QxNetServer::acceptsCaller(const vb::CallerInfo& caller) const {
    const QString executable = executableOf(caller.pid);
    if (!executable.isEmpty()) {
        for (const QString& folder : acceptedFolders()) {
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            // The added slash stops a folder from matching a sibling with a longer name: /opt/app
            // accepts /opt/app/bin/x but not /opt/app2/x. A folder that does not exist has an
            // empty canonical path and must be skipped, because the slash alone would match any
            // absolute path.
            if (!canonical.isEmpty() && executable.startsWith(canonical + QLatin1Char('/'))) return true;
        }
    }
    QxLog(QxLogLevelWarn, "refused a call from process %lld (%s): not one of the product's programs", caller.pid,
          executable.isEmpty() ? "unknown executable" : qPrintable(executable));
    return false;
}

bool QxNetServer::needQuitVelbrin() const {
    std::lock_guard lock(mutex_);
    return needQuitVelbrin_;
}

void QxNetServer::setNeedQuitVelbrin(bool quit) {
    std::lock_guard lock(mutex_);
    needQuitVelbrin_ = quit;
}

void QxNetServer::closeConnection() {
    // Said without waiting for the answer: the quit does not wait on the main
    // application, which may be busy or on its own way out.
    if (const vb::DistantObjectRef delegate = velbrinMinDelegate())
        delegate->callOneWay(QStringLiteral("minApplicationWillTerminate"));
    // Only after the farewell above, which needs the delegate still reachable.
    if (theCon_) theCon_->invalidate();
}

bool QxNetServer::isConnectionValid() const { return theCon_ && theCon_->isValid(); }

void QxNetServer::registerMonitorDelegate(const vb::DistantObjectRef& delegate) {
    // A null delegate is ignored here, whereas in the registrations of a single delegate below it
    // clears the one that was set.
    if (!delegate) return;
    QxStatMonitor::shareMonitor()->addMonitorDelegate(delegate);
    // Locked only now, so that the mutex is not held during the call into the sampler.
    std::lock_guard lock(mutex_);
    delegateArray_.append(delegate);
}

// The release runs on the main thread. Called from another thread, this returns before anything
// has been released.
void QxNetServer::removeAllDelegate() {
    if (vb::dispatch::isMainThread()) {
        removeAllDelegateOnMainThread();
        return;
    }
    // The queued job must not keep the server alive; if the server is gone by then, the job does
    // nothing.
    std::weak_ptr<DistantObject> weak = weak_from_this();
    vb::dispatch::asyncMain([weak] {
        if (auto self = std::static_pointer_cast<QxNetServer>(weak.lock())) self->removeAllDelegateOnMainThread();
    });
}

void QxNetServer::removeAllDelegateOnMainThread() {
    QList<vb::DistantObjectRef> delegates;
    {
        std::lock_guard lock(mutex_);
        // The list is emptied in one step under the lock and worked through after it. The calls
        // below go to other objects, and a registration arriving meanwhile lands in the fresh
        // list.
        delegates.swap(delegateArray_);
        velbrinMinDelegate_.reset();
        purgeRamDelegate_.reset();
    }
    QxFileMonLogsOper* logs = QxFileMonLogsOper::sharedOper();
    for (const vb::DistantObjectRef& delegate : delegates) {
        // A receiver whose process is gone can no longer say what it conforms
        // to; it is removed from the sampler all the same.
        QxStatMonitor::shareMonitor()->removeMonitorDelegate(delegate);
        // The log store's delegate is cleared when it is one of the released receivers, or when a
        // receiver says it conforms to the log protocol.
        if (logs->delegate() == delegate || delegate->conformsTo(QStringLiteral("QxFileMonLogsDelegate")))
            logs->setDelegate(nullptr);
    }
    QxUserSystemConnection::sharedConnection()->setClient(nullptr);
    QxWeatherMonitorServer::shareMonitor()->setClient(nullptr);
    QxLog(QxLogLevelInfo, "released the main application's delegates");
}

// A key in the table is accepted only with a value of its kind. A key outside it must look like a
// day and carry a list of dictionaries: "2024-05-01" with a list of records passes, the same key
// with a list of texts does not.
bool QxNetServer::isRelayAccepted(const QString& key, const QVariant& value) {
    for (const QxRelayedSetting& setting : kRelayedSettings) {
        if (key != setting.key) continue;
        switch (setting.kind) {
        case QxRelayedValueKind::Number: return isNumber(value);
        case QxRelayedValueKind::Text: return isString(value);
        case QxRelayedValueKind::TextList: return isListOf(value, isString);
        case QxRelayedValueKind::DayList: return isListOf(value, isDayValue);
        }
    }
    // The records of one day, moved when the day is over.
    return isDayText(key) && isListOf(value, isActionRecord);
}

// Answers whether the relay was accepted. With operFlags 0 the value replaces the stored one, with
// 1 it is merged into a stored list; other flags store nothing.
bool QxNetServer::userDefaultsDidChange(const QString& key, const QVariant& value, int operFlags) {
    if (!isRelayAccepted(key, value)) {
        QxLog(QxLogLevelWarn, "refused a settings relay for \"%s\" (%s)", qPrintable(key),
              value.metaType().name() ? value.metaType().name() : "no value");
        return false;
    }
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    if (operFlags == 0) {
        defaults.setObject(value, key);
    } else if (operFlags == 1) {
        const QVariant stored = defaults.objectForKey(key);
        // Merging needs a list on both sides. At the first relay nothing is stored yet, so the
        // value is written as it came.
        if (vb::read::isArray(stored) && value.canConvert<QVariantList>())
            defaults.setObject(qxUnionAsSet(stored.toList(), value.toList()), key);
        else
            defaults.setObject(value, key);
    }
    return true;
}

void QxNetServer::setFanMinSpeed(double speed, int index) {
    QxStatMonitor::shareMonitor()->setFanMinSpeed(float(speed), index);
}

void QxNetServer::fanControlSwitch(bool on) { QxStatMonitor::shareMonitor()->fanControlSwitch(on); }

bool QxNetServer::setFileMonStat(bool on) {
    QxFileMonOper* monitor = QxFileMonOper::sharedOper();
    if (!on) return monitor->stopRunFileMon();
    return monitor->startRunFileMon();  // which starts the kernel host first
}

void QxNetServer::registerFileMonLogsDelegate(const vb::DistantObjectRef& delegate) {
    QxFileMonLogsOper::sharedOper()->setDelegate(delegate);
}

void QxNetServer::removeAllFileMonLogs() { QxFileMonLogsOper::sharedOper()->removeAllLogs(); }

QVariant QxNetServer::fileMonLogs() {
    const QByteArray logs = QxFileMonLogsOper::sharedOper()->archivedLogs();
    // An empty archive is answered as no value at all, not as empty data.
    return logs.isEmpty() ? QVariant() : QVariant(logs);
}

void QxNetServer::registerVelbrinMinDelegate(const vb::DistantObjectRef& delegate) {
    std::lock_guard lock(mutex_);
    // One delegate at a time: a new registration replaces the former one.
    velbrinMinDelegate_ = delegate;
}

bool QxNetServer::purgeRam() {
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("PurgeRAM"));
    // True says only that the request was posted, not that memory has been freed; the end is
    // announced separately by "EndPurgeRAM".
    return true;
}

void QxNetServer::registerPurgeRamDelegate(const vb::DistantObjectRef& delegate) {
    std::lock_guard lock(mutex_);
    purgeRamDelegate_ = delegate;
}

void QxNetServer::showAboutWindow() {
    vb::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("OpenAboutWnd"));
}

vb::DistantObjectRef QxNetServer::userSystemConnectionWithClient(const vb::DistantObjectRef& client) {
    auto server = QxUserSystemConnection::sharedConnection();
    // There is one shared connection object, so each caller gets the same one back with its own
    // client set in place of the former.
    server->setClient(client);
    return server;
}

vb::DistantObjectRef QxNetServer::weatherConnectionWithClient(const vb::DistantObjectRef& client) {
    auto server = QxWeatherMonitorServer::shareMonitor();
    server->setClient(client);
    return server;
}

bool QxNetServer::setFireWallStat(bool on) {
    QxFWNetServer* firewall = QxFWNetServer::shareServer();
    // Never blocks: a start answers whether the firewall is on now, and its
    // outcome reaches the firewall delegate when known.
    return on ? firewall->startFWListenInBackground() : firewall->stopFWListen();
}

void QxNetServer::registerFireWallDelegate(const vb::DistantObjectRef& delegate) {
    QxFWNetServer* firewall = QxFWNetServer::shareServer();
    // Set first, since the two calls below send to the delegate stored here. It gets the rules
    // before the state. If the rule relay fails, the delegate is dropped and the state call finds
    // none to tell. The local delegate receives the rule set again as well.
    firewall->setServerDelegate(delegate);
    firewall->loadFireWallRuleData();
    firewall->tellFireWallState();
}

vb::DistantObjectRef QxNetServer::fireWallManagerDelegate() {
    return QxFWNetServer::shareServer()->shareFireWallManagerDelegate();
}

vb::DistantObjectRef QxNetServer::velbrinMinDelegate() const {
    // Returns a counted reference, so the caller can use the delegate after the lock is released,
    // even if it is replaced meanwhile.
    std::lock_guard lock(mutex_);
    return velbrinMinDelegate_;
}

vb::DistantObjectRef QxNetServer::purgeRamDelegate() const {
    std::lock_guard lock(mutex_);
    return purgeRamDelegate_;
}

QList<vb::DistantObjectRef> QxNetServer::delegateArray() const {
    std::lock_guard lock(mutex_);
    return delegateArray_;
}

// Calls on a copy without holding the mutex, so a slow receiver does not block registrations. A
// failed call drops the delegate.
void QxNetServer::callVelbrinMinDelegate(const QString& selector, const QVariantList& args) {
    const vb::DistantObjectRef delegate = velbrinMinDelegate();
    if (!delegate) return;
    const vb::CallResult result = delegate->call(selector, args);
    if (result) return;
    QxLog(QxLogLevelWarn, "dropped the main window's delegate: %s failed (%s)", qPrintable(selector),
          qPrintable(result.message));
    std::lock_guard lock(mutex_);
    // Another delegate may have registered during the call: if A fails after B took its place, B
    // stays.
    if (velbrinMinDelegate_ == delegate) velbrinMinDelegate_.reset();
}

// The same pattern for the purge delegate: copy, call unlocked, and on failure drop it only if it
// is still the registered one.
void QxNetServer::callPurgeRamDelegate(const QString& selector) {
    const vb::DistantObjectRef delegate = purgeRamDelegate();
    if (!delegate) return;
    const vb::CallResult result = delegate->call(selector);
    if (result) return;
    QxLog(QxLogLevelWarn, "dropped the purge delegate: %s failed (%s)", qPrintable(selector),
          qPrintable(result.message));
    std::lock_guard lock(mutex_);
    if (purgeRamDelegate_ == delegate) purgeRamDelegate_.reset();
}
