/*
 * Converts a weather record to and from a keyed archive, the form in which it leaves the process.
 * Writer and reader share nothing but the key texts, so a key must be changed in both at once.
 * qxRegisterWeatherClasses() has to run before an archive of these classes is read.
 */
#include "QxMonitor/QxMonitor/Weather/QxWeatherInfo.h"

#include <QVariantMap>

#include <cmath>
#include <mutex>

void QxWeatherInfo::encodeWithCoder(vb::ArchiveEncoder& coder) const {
    coder.encode(QStringLiteral("weatherCode"), weatherCode);
    coder.encode(QStringLiteral("temperature"), temperature);
    coder.encode(QStringLiteral("temperatureMin"), temperatureMin);
    coder.encode(QStringLiteral("temperatureMax"), temperatureMax);
    coder.encode(QStringLiteral("source"), source);
    QVariantList days;
    // Days are stored as plain dictionaries because QxWeatherDay is not archivable itself; a
    // reader thus needs no further class for them.
    for (const QxWeatherDay& day : forecast)
        days.append(QVariantMap{{QStringLiteral("label"), day.label},
                                {QStringLiteral("weatherCode"), day.weatherCode},
                                {QStringLiteral("temperatureMin"), day.temperatureMin},
                                {QStringLiteral("temperatureMax"), day.temperatureMax}});
    coder.encode(QStringLiteral("forecast"), days);
}

// Takes the values as they are stored; the temperature and length limits applied to a service's
// answer are not checked again here.
std::shared_ptr<QxWeatherInfo> QxWeatherInfo::initWithCoder(vb::ArchiveDecoder& coder) {
    auto weather = std::make_shared<QxWeatherInfo>();
    weather->weatherCode = coder.string(QStringLiteral("weatherCode"));
    weather->temperature = coder.real(QStringLiteral("temperature"));
    weather->temperatureMin = coder.real(QStringLiteral("temperatureMin"));
    weather->temperatureMax = coder.real(QStringLiteral("temperatureMax"));
    weather->source = int(coder.integer(QStringLiteral("source")));
    for (const QVariant& value : coder.array(QStringLiteral("forecast"))) {
        // An element that is no dictionary becomes an empty map, and so a day with empty texts and
        // temperatures of 0.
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
    // Threads arriving together wait here until the first has finished, so both classes are
    // registered whenever this returns.
    std::call_once(once, [] {
        QxLocationInfo::registerClass();
        vb::registerArchiveClass<QxWeatherInfo>(QString::fromLatin1(QxWeatherInfo::ClassName));
    });
}
