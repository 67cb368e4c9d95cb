#pragma once
// The weather and place lookups behind the weather server: the place of this
// machine, the weather of a place from two sources (2 the forecast service,
// with the next days; 1 the basic one), and places by name. Every answer is
// JSON; every call blocks (the server runs them on a global queue).
//
// The services' addresses are "urlWeatherLocation", "urlWeatherForecast",
// "urlWeatherBasic" and "urlWeatherCities": built-in ones, replaced by those of
// the service-address settings file (VELBRIN_SERVICES_SETTINGS) when it has
// them as web addresses.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "QxMonitor/QxMonitor/Weather/QxWeatherInfo.h"
#include "platform/log/result.h"

using QxLocationList = QList<std::shared_ptr<QxLocationInfo>>;

class QXMONITOR_EXPORT QxWeatherHelper {
public:
    struct Addresses {
        QString location;
        QString forecast;  // source 2
        QString basic;     // source 1
        QString cities;
    };

    // The built-in addresses with the settings file's over them.
    static Addresses defaultAddresses();

    QxWeatherHelper() : QxWeatherHelper(defaultAddresses()) {}
    explicit QxWeatherHelper(Addresses addresses) : addresses_(std::move(addresses)) {}
    virtual ~QxWeatherHelper() = default;

    const Addresses& addresses() const { return addresses_; }

    virtual std::shared_ptr<QxLocationInfo> weatherLocation();
    virtual std::shared_ptr<QxWeatherInfo> weather2Withlat(double latitude, double longitude);
    virtual std::shared_ptr<QxWeatherInfo> weather1Withlat(double latitude, double longitude);
    // The places whose name starts with `name`; an error (domain "weather")
    // when the lookup failed, an empty list when it found none.
    virtual vb::Result<QxLocationList> queryCitiesWithName(const QString& name);

    // Readers of the answers (nothing, or an empty list, for anything unusable).
    static std::shared_ptr<QxLocationInfo> locationFromJson(const QByteArray& json);
    static std::shared_ptr<QxWeatherInfo> weatherFromJson(const QByteArray& json);
    static std::optional<QxLocationList> citiesFromJson(const QByteArray& json);

private:
    std::shared_ptr<QxWeatherInfo> weatherAt(const QString& address, double latitude, double longitude);

    Addresses addresses_;
};
