/*
 * Keeps the current place and weather, refreshes them in the background and serves them to another
 * process as archives. A refresh starts on the timer or on request, claims loading_, does its
 * blocking lookups on a global queue and announces the outcome on the main queue. mutex_ guards
 * the client, the place and the weather, and is held just long enough to copy or replace a
 * pointer, not during a lookup or a client call. The refresh timer has no lock and belongs to the
 * main thread. Background work holds the server weakly, so a pending refresh does not keep it
 * alive.
 */
#include "QxMonitor/QxMonitor/Weather/QxWeatherMonitorServer.h"

#include "outside/QxUtility/QxLog.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

namespace {

QString key(const char* text) { return QString::fromLatin1(text); }

void post(const char* name, const QVariantMap& userInfo = {}) {
    vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(name), nullptr, userInfo);
}

// Having no saved place is normal and stays silent; data that cannot be read is logged and then
// treated the same way. Only the class named in the list is accepted from the archive.
std::shared_ptr<QxLocationInfo> savedLocation() {
    const QByteArray data = vb::UserDefaults::standard().dataForKey(QxKey::kQxWeatherMonitorLocation);
    if (data.isEmpty()) return nullptr;
    QString error;
    auto location = vb::unarchiveObject<QxLocationInfo>(data, {key(QxLocationInfo::ClassName)}, &error);
    if (!location) QxLog(QxLogLevelWarn, "ignored the saved place: %s", qPrintable(error));
    return location;
}

}  // namespace

// The texts given to addMethod() are the names a remote caller uses, with one colon for each
// argument. Renaming a C++ method is harmless, but changing a text breaks the callers.
QxWeatherMonitorServer::QxWeatherMonitorServer(std::shared_ptr<QxWeatherHelper> helper) : helper_(std::move(helper)) {
    // Has to come before savedLocation() below, which can read the archived place only once its
    // class is registered.
    qxRegisterWeatherClasses();
    addProtocol(QStringLiteral("QxWeatherServerProto"));
    addProtocol(QStringLiteral("QxWeatherProtocol"));
    addMethod(QStringLiteral("setClient:"), this, &QxWeatherMonitorServer::setClient);
    addMethod(QStringLiteral("locationData"), this, &QxWeatherMonitorServer::locationData);
    addMethod(QStringLiteral("setLocationData:"), this, &QxWeatherMonitorServer::setLocationData);
    addMethod(QStringLiteral("weatherInfoData"), this, &QxWeatherMonitorServer::weatherInfoData);
    addMethod(QStringLiteral("queryCitiesWithName:"), this, &QxWeatherMonitorServer::queryCitiesWithName);
    addMethod(QStringLiteral("startMonitor"), this, &QxWeatherMonitorServer::startMonitor);
    addMethod(QStringLiteral("stopMonitor"), this, &QxWeatherMonitorServer::stopMonitor);
    addMethod(QStringLiteral("loading"), this, &QxWeatherMonitorServer::loading);
    addMethod(QStringLiteral("refresh"), this, &QxWeatherMonitorServer::refresh);
    addMethod(QStringLiteral("showWeather"), this, &QxWeatherMonitorServer::showWeather);
    addMethod(QStringLiteral("setShowWeather:"), this, &QxWeatherMonitorServer::setShowWeather);
    location_ = savedLocation();
}

QxWeatherMonitorServer::~QxWeatherMonitorServer() {
    // The timer's callback holds only a weak reference, so the server can be destroyed while the
    // timer is still running.
    if (refreshTimer_) refreshTimer_->invalidate();
}

std::shared_ptr<QxWeatherMonitorServer> QxWeatherMonitorServer::shareMonitor() {
    static const std::shared_ptr<QxWeatherMonitorServer> instance = create(std::make_shared<QxWeatherHelper>());
    return instance;
}

std::shared_ptr<QxWeatherMonitorServer> QxWeatherMonitorServer::create(std::shared_ptr<QxWeatherHelper> helper) {
    // make_shared cannot reach the private constructor. The object must be owned by a shared_ptr
    // all the same, as weak_from_this() gives an empty reference otherwise and no refresh would
    // run.
    return std::shared_ptr<QxWeatherMonitorServer>(new QxWeatherMonitorServer(std::move(helper)));
}

void QxWeatherMonitorServer::setClient(const vb::DistantObjectRef& client) {
    std::lock_guard lock(mutex_);
    client_ = client;
}

vb::DistantObjectRef QxWeatherMonitorServer::client() const {
    std::lock_guard lock(mutex_);
    return client_;
}

void QxWeatherMonitorServer::callClient(const QString& selector, const QVariantList& args) {
    // Works on a copy so that mutex_ is free during the call: a client that asks for
    // "locationData" before it returns would otherwise wait on this lock for good.
    const vb::DistantObjectRef target = client();
    if (!target) return;
    // A client that fails is kept: the next call may well reach it.
    if (const vb::CallResult r = target->call(selector, args); !r)
        vb::logAt(vb::LogLevel::Debug, "weather", "the weather client did not take %s: %s", qPrintable(selector),
                  qPrintable(r.message));
}

std::shared_ptr<QxLocationInfo> QxWeatherMonitorServer::location() const {
    std::lock_guard lock(mutex_);
    return location_;
}

void QxWeatherMonitorServer::setLocation(const std::shared_ptr<QxLocationInfo>& location) {
    {
        // Released before the settings are written, so readers of the place do not wait for the
        // storage.
        std::lock_guard lock(mutex_);
        location_ = location;
    }
    vb::UserDefaults& defaults = vb::UserDefaults::standard();
    if (location)
        defaults.setObject(vb::archivedData(std::static_pointer_cast<vb::Archivable>(location)),
                           QxKey::kQxWeatherMonitorLocation);
    else
        defaults.removeObjectForKey(QxKey::kQxWeatherMonitorLocation);
    defaults.synchronize();
}

std::shared_ptr<QxWeatherInfo> QxWeatherMonitorServer::weatherInfo() const {
    std::lock_guard lock(mutex_);
    return weather_;
}

// Does nothing while a valid timer exists, so a repeated call neither adds a second timer nor
// triggers another refresh. After stopMonitor() it starts afresh.
void QxWeatherMonitorServer::startMonitor() {
    if (refreshTimer_ && refreshTimer_->isValid()) return;
    // The server owns the timer; a strong reference in the callback would close a cycle and keep
    // both alive.
    std::weak_ptr<DistantObject> weak = weak_from_this();
    refreshTimer_ = vb::Timer::repeating(std::chrono::seconds(RefreshSeconds), [weak] {
        if (auto self = std::static_pointer_cast<QxWeatherMonitorServer>(weak.lock())) self->refresh();
    });
    refresh();
}

// Ends the timer only. A refresh already under way still finishes, stores its result and announces
// it.
void QxWeatherMonitorServer::stopMonitor() {
    if (refreshTimer_) refreshTimer_->invalidate();
    refreshTimer_.reset();
}

bool QxWeatherMonitorServer::isMonitoring() const { return refreshTimer_ && refreshTimer_->isValid(); }

bool QxWeatherMonitorServer::showWeather() const {
    const QVariant flag = vb::UserDefaults::standard().objectForKey(QxKey::IsOpenWhetherFlag);
    // An invalid value means that the setting was never written, which counts as on.
    return !flag.isValid() || flag.toBool();
}

void QxWeatherMonitorServer::setShowWeather(bool show) {
    post(ShowChangedNotification);
    callClient(QStringLiteral("weatherShowChanged"));
    // `show` is not stored, and refresh() reads the setting again, so the caller must have written
    // it before this call. If it still says off, nothing is loaded.
    if (show) refresh();
}

void QxWeatherMonitorServer::refresh() {
    // Tested before loading_ is claimed; returning after the claim would leave the flag set and
    // block every later refresh.
    if (!showWeather()) return;
    // Reads and sets in one step: of two threads arriving together, one gets false and goes on,
    // the other gets true and leaves.
    if (loading_.exchange(true)) return;
    std::weak_ptr<DistantObject> weak = weak_from_this();
    vb::dispatch::asyncGlobal([weak] {
        if (auto self = std::static_pointer_cast<QxWeatherMonitorServer>(weak.lock())) self->runRefresh();
    });
}

// Runs on a global queue with loading_ already set by refresh(), and must clear it on the way out.
void QxWeatherMonitorServer::runRefresh() {
    if (!weatherInfo()) vb::dispatch::asyncMain([] { post(StartLoadNotification); });
    std::shared_ptr<QxLocationInfo> place = location();
    if (!place) {
        if (auto found = helper_->weatherLocation()) {
            // Locked only now, after the blocking lookup, so location_ may have changed since it
            // was read as empty.
            std::lock_guard lock(mutex_);
            if (!location_) location_ = found;  // a place chosen meanwhile wins
            // Read back rather than taken from `found`: if Paris was found but Rome was chosen
            // meanwhile, the weather is loaded for Rome.
            place = location_;
        }
    }
    std::shared_ptr<QxWeatherInfo> result;
    if (place) {
        result = helper_->weather2Withlat(place->latitude, place->longitude);
        if (!result) result = helper_->weather1Withlat(place->latitude, place->longitude);
    }
    // A failed refresh leaves the earlier weather in place, so weatherInfo() can still return a
    // record after "weatherLoadFaild".
    if (result) {
        std::lock_guard lock(mutex_);
        weather_ = result;
    }
    // Cleared before the outcome is announced, so that a receiver may refresh again.
    loading_ = false;
    const bool finished = bool(result);
    std::weak_ptr<DistantObject> weak = weak_from_this();
    vb::dispatch::asyncMain([weak, finished] {
        if (auto self = std::static_pointer_cast<QxWeatherMonitorServer>(weak.lock()))
            self->callClient(finished ? QStringLiteral("weatherLoadFinished") : QStringLiteral("weatherLoadFaild"));
        // Outside the check above, so the process hears of the outcome even if the server is gone
        // by then; only the client call needs it.
        post(DidChangedNotification, {{key(FinishedKey), finished}});
    });
}

void QxWeatherMonitorServer::citiesWithName(const QString& name, CitiesBlock block) {
    // The helper is captured instead of the server, so the lookup completes and `block` runs even
    // if the server is destroyed meanwhile.
    auto helper = helper_;
    vb::dispatch::asyncGlobal([helper, name, block = std::move(block)] {
        // Shared so that the list passes to the main queue without being copied.
        auto cities = std::make_shared<vb::Result<QxLocationList>>(helper->queryCitiesWithName(name));
        vb::dispatch::asyncMain([cities, block] { block(*cities); });
    });
}

// An invalid QVariant tells the caller that there is no place yet.
QVariant QxWeatherMonitorServer::locationData() const {
    const auto place = location();
    return place ? QVariant(vb::archivedData(std::static_pointer_cast<vb::Archivable>(place))) : QVariant();
}

// Data that cannot be read as a place leaves the current one untouched. An accepted place is also
// saved, but weatherInfoData() keeps giving the old place's weather until the next successful
// refresh.
void QxWeatherMonitorServer::setLocationData(const QByteArray& data) {
    QString error;
    auto place = vb::unarchiveObject<QxLocationInfo>(data, {key(QxLocationInfo::ClassName)}, &error);
    if (!place) {
        QxLog(QxLogLevelWarn, "refused a place from the main application: %s", qPrintable(error));
        return;
    }
    setLocation(place);
}

QVariant QxWeatherMonitorServer::weatherInfoData() const {
    const auto weather = weatherInfo();
    return weather ? QVariant(vb::archivedData(std::static_pointer_cast<vb::Archivable>(weather))) : QVariant();
}

void QxWeatherMonitorServer::queryCitiesWithName(const QString& name) {
    std::weak_ptr<DistantObject> weak = weak_from_this();
    // Weak because the lookup can outlast the server; the answer is then dropped.
    citiesWithName(name, [weak](const vb::Result<QxLocationList>& cities) {
        auto self = std::static_pointer_cast<QxWeatherMonitorServer>(weak.lock());
        if (!self) return;
        // A lookup that worked but found nothing is reported through the failure call as well,
        // with an invalid error to tell it from a real one.
        if (cities && !cities->isEmpty()) {
            QVariantList list;
            for (const auto& place : *cities) list.append(vb::archivableValue(place));
            self->callClient(QStringLiteral("queryCitiesFinished:"), {vb::archivedData(QVariant(list))});
            return;
        }
        QVariant error;
        if (!cities) {
            // Flattened to plain values, so the receiver needs no error class to read the archive.
            const QVariantMap e{{QStringLiteral("domain"), cities.error().domain},
                                {QStringLiteral("code"), cities.error().code},
                                {QStringLiteral("message"), cities.error().message}};
            error = vb::archivedData(QVariant(e));
        }
        self->callClient(QStringLiteral("queryCitiesFaildWithError:"), {error});
    });
}
