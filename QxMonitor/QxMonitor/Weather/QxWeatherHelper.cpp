/*
 * Turns web requests to the weather services into place and weather records. A lookup builds its
 * URL from one of the addresses, fetch() gets the body, and a static reader parses it through
 * jsonOf() and checks each field before a record is made. A request that fails and an answer that
 * cannot be used both end as null or an error, so a caller sees no half-filled record. The methods
 * keep no state between calls beyond the addresses set at construction.
 */
#include "QxMonitor/QxMonitor/Weather/QxWeatherHelper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxLog.h"
#include "platform/http/http_client.h"
#include "platform/log/log.h"

namespace {

// Limits on what one answer may bring in: 1 << 20 is 1,048,576 bytes, and the two counts apply to
// entries kept, not to entries read.
constexpr qsizetype kMaxAnswer = 1 << 20;
constexpr int kMaxCities = 100;
constexpr int kMaxForecastDays = 10;
constexpr auto kTimeout = std::chrono::seconds(15);

// Marks the errors made here; errors of the HTTP client pass through fetch() with their own
// domain.
const QString kDomain = QStringLiteral("weather");

// Checks the size before parsing, so an oversized body costs no parse; one of exactly kMaxAnswer
// bytes still passes. The caller must still check whether the document is an object or an array.
std::optional<QJsonDocument> jsonOf(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxAnswer) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

std::optional<double> numberOf(const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return std::nullopt;
    return v.toDouble();
}

// A weather code arrives as a number or a text.
QString codeOf(const QJsonValue& v) {
    // Returns an empty text for anything unusable, which the readers treat as a missing code. A
    // number loses its fraction, so 800 and 800.5 both become "800".
    if (v.isString()) return v.toString().left(64);
    // The bound keeps the value well inside qint64, where the conversion is defined.
    if (const auto n = numberOf(v); n && std::fabs(*n) < 1e9) return QString::number(qint64(*n));
    return {};
}

// Sane temperatures (degrees Celsius): anything beyond is no reading.
bool isTemperature(double t) { return t > -150 && t < 150; }

// Only the coordinates are required, as the weather lookups need nothing else. A missing name
// becomes an empty text, and long ones are cut to 200 characters.
std::shared_ptr<QxLocationInfo> locationFromObject(const QJsonObject& o) {
    const auto lat = numberOf(o.value(QStringLiteral("latitude")));
    const auto lon = numberOf(o.value(QStringLiteral("longitude")));
    if (!lat || !lon || !QxLocationInfo::isPlace(*lat, *lon)) return nullptr;
    auto location = std::make_shared<QxLocationInfo>();
    location->city = o.value(QStringLiteral("city")).toString().left(200);
    location->country = o.value(QStringLiteral("country")).toString().left(200);
    location->state = o.value(QStringLiteral("state")).toString().left(200);
    location->county = o.value(QStringLiteral("county")).toString().left(200);
    location->latitude = *lat;
    location->longitude = *lon;
    return location;
}

// Blocks until the body is there or the request has failed. Code 0 means that no request was made;
// an answer that is not ok() carries its HTTP status as the code, for example 404 with "the
// service answered 404".
vb::Result<QByteArray> fetch(const QUrl& url) {
    if (!url.isValid() || url.isEmpty()) return vb::Error{kDomain, 0, QStringLiteral("no service address")};
    vb::http::Request request = vb::http::Request::get(url);
    request.timeout = kTimeout;
    const auto answer = vb::http::Client::shared().fetch(request);
    if (!answer) return answer.error();
    if (!answer->ok())
        return vb::Error{kDomain, answer->status, QStringLiteral("the service answered %1").arg(answer->status)};
    return answer->body;
}

}  // namespace

QxWeatherHelper::Addresses QxWeatherHelper::defaultAddresses() {
    // The values fill the struct by position, so their order must follow the fields of Addresses.
    Addresses a{QStringLiteral("https://weather.velbrin.example/location"),
                QStringLiteral("https://weather.velbrin.example/forecast"),
                QStringLiteral("https://weather.velbrin.example/basic"),
                QStringLiteral("https://weather.velbrin.example/cities")};
    const QHash<QString, QString> chosen = QxGlobalManager::chosenSettingsAddresses(
        {"urlWeatherLocation", "urlWeatherForecast", "urlWeatherBasic", "urlWeatherCities"});
    // The current value of `into` is the fallback, so a key missing from the settings leaves the
    // built-in address in place.
    const auto take = [&](const char* key, QString& into) { into = chosen.value(QString::fromLatin1(key), into); };
    take("urlWeatherLocation", a.location);
    take("urlWeatherForecast", a.forecast);
    take("urlWeatherBasic", a.basic);
    take("urlWeatherCities", a.cities);
    return a;
}

// Null covers both a failed request and an answer without usable coordinates; only the failed
// request is logged.
std::shared_ptr<QxLocationInfo> QxWeatherHelper::weatherLocation() {
    const auto body = fetch(QUrl(addresses_.location));
    if (!body) {
        QxLog(QxLogLevelInfo, "no place for the weather: %s", qPrintable(body.error().text()));
        return nullptr;
    }
    return locationFromJson(*body);
}

std::shared_ptr<QxWeatherInfo> QxWeatherHelper::weatherAt(const QString& address, double latitude, double longitude) {
    QUrl url(address);
    // Starting from the address's own query keeps parameters that a configured address already
    // has.
    QUrlQuery query(url);
    // Four decimals are about 11 m of latitude: 51.507351 is sent as 51.5074. The 'f' format also
    // keeps exponents out of the query.
    query.addQueryItem(QStringLiteral("lat"), QString::number(latitude, 'f', 4));
    query.addQueryItem(QStringLiteral("lon"), QString::number(longitude, 'f', 4));
    url.setQuery(query);
    const auto body = fetch(url);
    if (!body) {
        QxLog(QxLogLevelInfo, "no weather from %s: %s", qPrintable(url.host()), qPrintable(body.error().text()));
        return nullptr;
    }
    return weatherFromJson(*body);
}

std::shared_ptr<QxWeatherInfo> QxWeatherHelper::weather2Withlat(double latitude, double longitude) {
    return weatherAt(addresses_.forecast, latitude, longitude);
}

std::shared_ptr<QxWeatherInfo> QxWeatherHelper::weather1Withlat(double latitude, double longitude) {
    return weatherAt(addresses_.basic, latitude, longitude);
}

vb::Result<QxLocationList> QxWeatherHelper::queryCitiesWithName(const QString& name) {
    QUrl url(addresses_.cities);
    QUrlQuery query(url);
    // Encoded beforehand because QUrlQuery leaves a plus sign as it is, and many servers read that
    // as a space; here it goes out as %2B. The name is cut before encoding, so no escape sequence
    // is split.
    query.addQueryItem(QStringLiteral("name"), QString::fromUtf8(QUrl::toPercentEncoding(name.left(200))));
    url.setQuery(query);
    const auto body = fetch(url);
    if (!body) return body.error();
    auto cities = citiesFromJson(*body);
    // Only an unreadable list is an error; a readable one without places is returned as an empty
    // list.
    if (!cities) return vb::Error{kDomain, 0, QStringLiteral("the place list could not be read")};
    return *cities;
}

std::shared_ptr<QxLocationInfo> QxWeatherHelper::locationFromJson(const QByteArray& json) {
    const auto doc = jsonOf(json);
    if (!doc || !doc->isObject()) return nullptr;
    return locationFromObject(doc->object());
}

// All or nothing for the current weather: one missing or out-of-range value, such as a temperature
// of -999, rejects the whole answer. A bad forecast day is merely left out, so the forecast may be
// shorter than the one sent, or empty.
std::shared_ptr<QxWeatherInfo> QxWeatherHelper::weatherFromJson(const QByteArray& json) {
    const auto doc = jsonOf(json);
    if (!doc || !doc->isObject()) return nullptr;
    const QJsonObject o = doc->object();
    const auto t = numberOf(o.value(QStringLiteral("temperature")));
    const auto low = numberOf(o.value(QStringLiteral("temperatureMin")));
    const auto high = numberOf(o.value(QStringLiteral("temperatureMax")));
    const QString code = codeOf(o.value(QStringLiteral("weatherCode")));
    if (!t || !low || !high || code.isEmpty() || !isTemperature(*t) || !isTemperature(*low) || !isTemperature(*high))
        return nullptr;
    auto weather = std::make_shared<QxWeatherInfo>();
    weather->weatherCode = code;
    weather->temperature = *t;
    weather->temperatureMin = *low;
    weather->temperatureMax = *high;
    // Taken from the answer, not from the address that was asked; it is 0 when the field is absent
    // or no whole number.
    weather->source = o.value(QStringLiteral("source")).toInt();
    // Each day: {"<label>": {"weatherCode", "temperatureMin", "temperatureMax"}}.
    for (const QJsonValue& entry : o.value(QStringLiteral("forecast")).toArray()) {
        if (weather->forecast.size() >= kMaxForecastDays) break;
        const QJsonObject wrapper = entry.toObject();
        // The label is the key of the only member, so exactly one is needed. This also drops
        // entries that are no objects: they turn into an empty object, whose begin() must not be
        // read.
        if (wrapper.size() != 1) continue;
        const QJsonObject day = wrapper.begin()->toObject();
        const auto dayLow = numberOf(day.value(QStringLiteral("temperatureMin")));
        const auto dayHigh = numberOf(day.value(QStringLiteral("temperatureMax")));
        const QString dayCode = codeOf(day.value(QStringLiteral("weatherCode")));
        if (!dayLow || !dayHigh || dayCode.isEmpty() || !isTemperature(*dayLow) || !isTemperature(*dayHigh)) continue;
        weather->forecast.append({wrapper.begin().key().left(64), dayCode, *dayLow, *dayHigh});
    }
    return weather;
}

// Nothing means that the answer was no JSON array. Entries without valid coordinates are skipped
// and do not count towards kMaxCities.
std::optional<QxLocationList> QxWeatherHelper::citiesFromJson(const QByteArray& json) {
    const auto doc = jsonOf(json);
    if (!doc || !doc->isArray()) return std::nullopt;
    QxLocationList cities;
    for (const QJsonValue& entry : doc->array()) {
        if (cities.size() >= kMaxCities) break;
        if (auto location = locationFromObject(entry.toObject())) cities.append(location);
    }
    return cities;
}
