/*
 * Talks to the weather server over distributed objects. Requests go out through one call path that
 * connects on demand and reconnects once; results come back as that call's answer, or later
 * through selectors the server invokes on this object. Load results become notifications, and
 * search results are matched to waiting blocks purely by order. Both are queued to the main
 * thread, not delivered inside the incoming call. The cached connection and the search queue have
 * no lock, so they depend on main-thread use.
 */
#include "outside/QxUtility/QxWeatherMonitorClient.h"

#include <QVariantMap>
#include <mutex>

#include "outside/QxUtility/QxNetClient.h"
#include "platform/dispatch/dispatch.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// The weather record as the server archives it ("QxWeatherInfo").
class WeatherRecord : public vb::Archivable {
public:
    // The name serves both to register the reader and to state the expected class in
    // readingFromArchive, so it has to equal the class name inside the server's archive.
    static constexpr const char* ClassName = "QxWeatherInfo";
    QxWeatherReading reading;

    QString archiveClassName() const override { return text(ClassName); }
    // The keys are part of the archive's format: initWithCoder reads the same four, so a key
    // changed here must change there too.
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override {
        coder.encode(QStringLiteral("weatherCode"), reading.weatherCode);
        coder.encode(QStringLiteral("temperature"), reading.temperature);
        coder.encode(QStringLiteral("temperatureMin"), reading.temperatureMin);
        coder.encode(QStringLiteral("temperatureMax"), reading.temperatureMax);
    }
    static std::shared_ptr<WeatherRecord> initWithCoder(vb::ArchiveDecoder& coder) {
        auto record = std::make_shared<WeatherRecord>();
        record->reading.weatherCode = coder.string(QStringLiteral("weatherCode"));
        record->reading.temperature = coder.real(QStringLiteral("temperature"));
        record->reading.temperatureMin = coder.real(QStringLiteral("temperatureMin"));
        record->reading.temperatureMax = coder.real(QStringLiteral("temperatureMax"));
        return record;
    }
};

// The main application reads the server's weather record with this reader,
// unless the process already has one for the class.
void registerWeatherRecord() {
    // Both the constructor and the static readingFromArchive come through here; the flag keeps two
    // threads from registering at the same time.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!vb::isArchiveClassRegistered(text(WeatherRecord::ClassName)))
            vb::registerArchiveClass<WeatherRecord>(text(WeatherRecord::ClassName));
    });
}

}  // namespace

QxWeatherMonitorClient* QxWeatherMonitorClient::shareMonitor() {
    // Made on first use and never freed: the monitor may hold it by reference
    // until the process ends.
    static auto* client = new std::shared_ptr<QxWeatherMonitorClient>(
        create([](const QString& selector,
                  const QVariantList& args) { return QxNetClient::shareClient()->callServer(selector, args); },
               vb::NotificationCenter::defaultCenter()));
    return client->get();
}

// A client has to be owned by a shared_ptr because server() uses shared_from_this(). The
// constructor is private, which is why this calls new and not make_shared.
std::shared_ptr<QxWeatherMonitorClient> QxWeatherMonitorClient::create(MonitorCall monitor,
                                                                       vb::NotificationCenter& center) {
    return std::shared_ptr<QxWeatherMonitorClient>(new QxWeatherMonitorClient(std::move(monitor), center));
}

// Only local registration happens here. Connecting has to wait until create() has put the object
// in its shared_ptr, since shared_from_this() does not work during construction.
QxWeatherMonitorClient::QxWeatherMonitorClient(MonitorCall monitor, vb::NotificationCenter& center)
    : monitor_(std::move(monitor)), center_(center) {
    QxLocationInfo::registerClass();
    registerWeatherRecord();
    addProtocol(QStringLiteral("QxWeatherClientProtocol"));
    // The strings are the selectors that calls arrive by, separate from the C++ names; a trailing
    // colon goes with the methods that take one argument.
    addMethod(QStringLiteral("weatherShowChanged"), this, &QxWeatherMonitorClient::weatherShowChanged);
    addMethod(QStringLiteral("weatherLoadFinished"), this, &QxWeatherMonitorClient::weatherLoadFinished);
    addMethod(QStringLiteral("weatherLoadFaild"), this, &QxWeatherMonitorClient::weatherLoadFaild);
    addMethod(QStringLiteral("queryCitiesFinished:"), this, &QxWeatherMonitorClient::queryCitiesFinished);
    addMethod(QStringLiteral("queryCitiesFaildWithError:"), this, &QxWeatherMonitorClient::queryCitiesFaildWithError);
}

QxWeatherMonitorClient::~QxWeatherMonitorClient() = default;

// Answers the cached reference while it is valid and otherwise asks the monitor for a new one. A
// failed attempt leaves server_ empty, so the next call tries again.
vb::DistantObjectRef QxWeatherMonitorClient::server() {
    if (server_ && server_->isValid()) return server_;
    server_.reset();
    if (!monitor_) return nullptr;
    const vb::CallResult result =
        monitor_(QStringLiteral("weatherConnectionWithClient:"), {vb::objectValue(shared_from_this())});
    if (!result.ok()) {
        vb::logAt(vb::LogLevel::Warning, "weather", "no weather server: %s", qPrintable(result.message));
        return nullptr;
    }
    server_ = vb::distantObjectFrom(result.value);
    return server_;
}

// Every request to the weather server passes through here, so connecting and recovering from a
// restarted server are handled in one place.
vb::CallResult QxWeatherMonitorClient::callWeather(const QString& selector, const QVariantList& args) {
    vb::DistantObjectRef weather = server();
    if (!weather) return vb::CallResult::failure(vb::CallError::PeerGone, QStringLiteral("no weather server"));
    vb::CallResult result = weather->call(selector, args);
    if (result.error == vb::CallError::PeerGone || result.error == vb::CallError::ObjectGone) {
        // The monitor was started again: connect to its new server once.
        server_.reset();
        // If reconnecting fails, result still holds the first call's error and that is what the
        // caller gets. A second failure is returned as it is, so there are at most two attempts.
        if ((weather = server())) result = weather->call(selector, args);
    }
    return result;
}

// False means either that nothing is loading or that the server could not be asked.
bool QxWeatherMonitorClient::loading() {
    const vb::CallResult result = callWeather(QStringLiteral("loading"));
    return result.ok() && result.value.toBool();
}

std::optional<QxWeatherReading> QxWeatherMonitorClient::weatherInfo() {
    const vb::CallResult result = callWeather(QStringLiteral("weatherInfoData"));
    if (!result.ok() || !result.value.isValid()) return std::nullopt;
    return readingFromArchive(result.value.toByteArray());
}

// Needs no client object, so it registers the record class itself before decoding.
std::optional<QxWeatherReading> QxWeatherMonitorClient::readingFromArchive(const QByteArray& data) {
    registerWeatherRecord();
    QString error;
    auto record = vb::unarchiveObject<WeatherRecord>(data, {text(WeatherRecord::ClassName)}, &error);
    if (!record) {
        vb::logAt(vb::LogLevel::Warning, "weather", "not a weather record: %s", qPrintable(error));
        return std::nullopt;
    }
    return record->reading;
}

QxLocationInfoRef QxWeatherMonitorClient::location() {
    const vb::CallResult result = callWeather(QStringLiteral("locationData"));
    if (!result.ok() || !result.value.isValid()) return nullptr;
    return QxLocationInfo::fromArchive(result.value.toByteArray());
}

// A failure is only logged; the caller gets no answer. Choosing a place does not start a load from
// here, so callers follow it with refresh().
void QxWeatherMonitorClient::setLocation(const QxLocationInfoRef& location) {
    if (!location) return;
    const vb::CallResult result = callWeather(QStringLiteral("setLocationData:"), {location->archive()});
    if (!result.ok()) vb::logAt(vb::LogLevel::Warning, "weather", "place not taken: %s", qPrintable(result.message));
}

void QxWeatherMonitorClient::refresh() {
    // Posted directly, before the request, so observers see the start ahead of the end that
    // loadEnded queues. Without a server both appear: the start now, then the change with finished
    // set to false.
    if (!weatherInfo()) center_.postNotificationName(text(StartLoadNotification));
    const vb::CallResult result = callWeather(QStringLiteral("refresh"));
    // The server will not report the end of a refresh it did not take, so the end is announced
    // here.
    if (!result.ok()) loadEnded(false);
}

bool QxWeatherMonitorClient::startMonitor() {
    if (!weatherInfo()) center_.postNotificationName(text(StartLoadNotification));
    const vb::CallResult result = callWeather(QStringLiteral("startMonitor"));
    if (!result.ok()) {
        vb::logAt(vb::LogLevel::Warning, "weather", "the weather server does not refresh: %s",
                  qPrintable(result.message));
        loadEnded(false);
    }
    return result.ok();
}

void QxWeatherMonitorClient::citiesWithName(const QString& name, CitiesBlock block) {
    // Queued before the call, so that an answer arriving before the call returns already finds its
    // block.
    searches_.append(std::move(block));
    const vb::CallResult result = callWeather(QStringLiteral("queryCitiesWithName:"), {name});
    if (!result.ok()) {
        // Nobody will answer this one: it is the last one asked.
        CitiesBlock unanswered = searches_.takeLast();
        const QVariantMap error{{QStringLiteral("domain"), QStringLiteral("weather")},
                                {QStringLiteral("code"), int(result.error)},
                                {QStringLiteral("message"), result.message}};
        vb::dispatch::asyncMain([unanswered, error] {
            if (unanswered) unanswered({}, error);
        });
    }
}

// --- the server's calls ---------------------------------------------------------------------

void QxWeatherMonitorClient::weatherShowChanged() {}

void QxWeatherMonitorClient::weatherLoadFinished() { loadEnded(true); }

void QxWeatherMonitorClient::weatherLoadFaild() { loadEnded(false); }

// The queued task captures the centre and the information but not this object, so it does not need
// the client to be alive; the centre must still exist when it runs.
void QxWeatherMonitorClient::loadEnded(bool finished) {
    vb::NotificationCenter* center = &center_;
    const QVariantMap info{{text(FinishedKey), finished}};
    vb::dispatch::asyncMain(
        [center, info] { center->postNotificationName(text(DidChangedNotification), nullptr, info); });
}

void QxWeatherMonitorClient::queryCitiesFinished(const QVariant& cities) {
    // An invalid QVariant in the error's place marks success, even when the list of places is
    // empty.
    answerNextSearch(QxLocationInfo::listFromArchive(cities.toByteArray()), QVariant());
}

void QxWeatherMonitorClient::queryCitiesFaildWithError(const QVariant& error) {
    QVariant reason;
    // With no error bytes, reason stays invalid and the block gets an empty list.
    if (error.isValid() && !error.toByteArray().isEmpty()) {
        QString why;
        reason = vb::unarchiveValue(error.toByteArray(), {}, &why);
    }
    answerNextSearch({}, reason);
}

// Answers carry no identifier, so the oldest waiting block takes the next one: after searches A
// and B, the first answer goes to A and the second to B. An answer with nobody waiting is dropped.
void QxWeatherMonitorClient::answerNextSearch(const QList<QxLocationInfoRef>& places, const QVariant& error) {
    if (searches_.isEmpty()) return;
    CitiesBlock block = searches_.takeFirst();
    vb::dispatch::asyncMain([block, places, error] {
        // An empty block still held its place in the queue, which keeps later answers aligned;
        // calling it would throw.
        if (block) block(places, error);
    });
}
