#pragma once
// The main application's side of the monitor's weather server: the current
// place and weather, the city search, choosing a place and asking for a
// refresh. The server is reached by reference through the monitor's server
// ("weatherConnectionWithClient:", which also makes this object the weather
// server's client) and calls back here when a refresh or a search ends.
//
//   QxWeatherMonitorClient* weather = QxWeatherMonitorClient::shareMonitor();
//   weather->citiesWithName("Lyon", [](const QList<QxLocationInfoRef>& places, const QVariant& error) { ... });
//   weather->setLocation(place);
//   weather->refresh();
//
// Posted on the default centre, on the main thread:
//   "QxWeatherStartLoadNotification"   a refresh is asked for while no weather is known
//   "QxWeatherDidChangedNotification"  a refresh ended; user information
//                                      {"QxWeatherKeyFinished": true when weather was loaded}
// Search answers arrive in the order the searches were made and run their
// blocks on the main thread; a search the server cannot take is answered at
// once with an error. Temperatures are degrees Celsius. Main thread only.

#include "qxutility_export.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "outside/QxUtility/QxLocationInfo.h"
#include "platform/distobj/distobj.h"

namespace vb {
class NotificationCenter;
}

// The weather of the current place.
struct QXUTILITY_EXPORT QxWeatherReading {
    QString weatherCode;
    double temperature = 0;
    double temperatureMin = 0;
    double temperatureMax = 0;
};

class QXUTILITY_EXPORT QxWeatherMonitorClient : public vb::Vendable {
public:
    static constexpr const char* StartLoadNotification = "QxWeatherStartLoadNotification";
    static constexpr const char* DidChangedNotification = "QxWeatherDidChangedNotification";
    static constexpr const char* FinishedKey = "QxWeatherKeyFinished";

    // places: in the server's order, empty when none; error: the server's
    // error (a dictionary of "domain", "code" and "message"), or invalid.
    using CitiesBlock = std::function<void(const QList<QxLocationInfoRef>& places, const QVariant& error)>;
    // Calls a member of the monitor's server (QxNetClient's callServer by default).
    using MonitorCall = std::function<vb::CallResult(const QString& selector, const QVariantList& args)>;

    // The process's client, on the default centre and QxNetClient.
    static QxWeatherMonitorClient* shareMonitor();
    // A client of its own (tests).
    static std::shared_ptr<QxWeatherMonitorClient> create(MonitorCall monitor, vb::NotificationCenter& center);
    ~QxWeatherMonitorClient() override;

    bool loading();
    // The last weather the server loaded; none before one is loaded or without a server.
    std::optional<QxWeatherReading> weatherInfo();
    // The server's place; nullptr when none is known.
    QxLocationInfoRef location();
    void setLocation(const QxLocationInfoRef& location);
    void refresh();
    // The server refreshes now and then on its own schedule (every 30
    // minutes, while the weather is shown); answers whether it took the call.
    bool startMonitor();
    void citiesWithName(const QString& name, CitiesBlock block);

    // The server's weather record ("QxWeatherInfo") from its archive; none for anything else.
    static std::optional<QxWeatherReading> readingFromArchive(const QByteArray& data);

    // --- the weather server's calls ---------------------------------------------------------
    void weatherShowChanged();
    void weatherLoadFinished();
    void weatherLoadFaild();
    void queryCitiesFinished(const QVariant& cities);
    void queryCitiesFaildWithError(const QVariant& error);

private:
    QxWeatherMonitorClient(MonitorCall monitor, vb::NotificationCenter& center);
    // The weather server, connected when needed; nullptr when the monitor cannot be reached.
    vb::DistantObjectRef server();
    vb::CallResult callWeather(const QString& selector, const QVariantList& args = {});
    void loadEnded(bool finished);
    void answerNextSearch(const QList<QxLocationInfoRef>& places, const QVariant& error);

    MonitorCall monitor_;
    vb::NotificationCenter& center_;
    vb::DistantObjectRef server_;
    QList<CitiesBlock> searches_;
};
