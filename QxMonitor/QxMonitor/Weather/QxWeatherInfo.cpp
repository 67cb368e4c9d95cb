#include "QxMonitor/QxMonitor/Weather/QxWeatherInfo.h"

#include <QVariantMap>

#include <cmath>
#include <mutex>

void QxLocationInfo::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("city"), city);
    coder.encode(QStringLiteral("country"), country);
    coder.encode(QStringLiteral("state"), state);
    coder.encode(QStringLiteral("county"), county);
    coder.encode(QStringLiteral("latitude"), latitude);
    coder.encode(QStringLiteral("longitude"), longitude);
}

bool QxLocationInfo::isPlace(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
           std::fabs(longitude) <= 180;
}

std::shared_ptr<QxLocationInfo> QxLocationInfo::initWithCoder(vb::ArchiveDecoder& coder) {
    auto location = std::make_shared<QxLocationInfo>();
    location->city = coder.string(QStringLiteral("city"));
    location->country = coder.string(QStringLiteral("country"));
    location->state = coder.string(QStringLiteral("state"));
    location->county = coder.string(QStringLiteral("county"));
    location->latitude = coder.real(QStringLiteral("latitude"));
    location->longitude = coder.real(QStringLiteral("longitude"));
    if (!isPlace(location->latitude, location->longitude)) {
        coder.fail(QStringLiteral("the place lies outside the globe"));
        return nullptr;
    }
    return location;
}

void QxWeatherInfo::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("weatherCode"), weatherCode);
    coder.encode(QStringLiteral("temperature"), temperature);
    coder.encode(QStringLiteral("temperatureMin"), temperatureMin);
    coder.encode(QStringLiteral("temperatureMax"), temperatureMax);
    coder.encode(QStringLiteral("source"), source);
    QVariantList days;
    for (const QxWeatherDay& day : forecast)
        days.append(QVariantMap{{QStringLiteral("label"), day.label},
                                {QStringLiteral("weatherCode"), day.weatherCode},
                                {QStringLiteral("temperatureMin"), day.temperatureMin},
                                {QStringLiteral("temperatureMax"), day.temperatureMax}});
    coder.encode(QStringLiteral("forecast"), days);
}

std::shared_ptr<QxWeatherInfo> QxWeatherInfo::initWithCoder(vb::ArchiveDecoder& coder) {
    auto weather = std::make_shared<QxWeatherInfo>();
    weather->weatherCode = coder.string(QStringLiteral("weatherCode"));
    weather->temperature = coder.real(QStringLiteral("temperature"));
    weather->temperatureMin = coder.real(QStringLiteral("temperatureMin"));
    weather->temperatureMax = coder.real(QStringLiteral("temperatureMax"));
    weather->source = int(coder.integer(QStringLiteral("source")));
    for (const QVariant& value : coder.array(QStringLiteral("forecast"))) {
        const QVariantMap day = value.toMap();
        weather->forecast.append({day.value(QStringLiteral("label")).toString(),
                                  day.value(QStringLiteral("weatherCode")).toString(),
                                  day.value(QStringLiteral("temperatureMin")).toDouble(),
                                  day.value(QStringLiteral("temperatureMax")).toDouble()});
    }
    return weather;
}

void qxRegisterWeatherClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        vb::registerArchiveClass<QxLocationInfo>(QString::fromLatin1(QxLocationInfo::ClassName));
        vb::registerArchiveClass<QxWeatherInfo>(QString::fromLatin1(QxWeatherInfo::ClassName));
    });
}
