#pragma once
// The weather of the monitor's weather panel and of the main application's
// weather window, which reaches this object by reference through the
// monitor's server and is called back as its client.
//
//   auto weather = QxWeatherMonitorServer::shareMonitor();
//   weather->startMonitor();   // a refresh now and every 30 minutes
//
// A refresh runs on a global queue: the saved place, else the place the
// weather helper finds (kept, not saved); then the forecast source, and the
// basic one only when that gives nothing. The outcome reaches the client
// ("weatherLoadFinished" / "weatherLoadFaild") and the process
// ("QxWeatherDidChangedNotification", user information "QxWeatherKeyFinished")
// on the main queue; the client's failures are ignored. Nothing is refreshed
// while "IsOpenWhetherFlag" is off (on when absent) or a refresh runs.
// "QxWeatherStartLoadNotification" comes first, only while no weather has
// been loaded yet.
//
// The chosen place is kept as a keyed archive under
// QxKey::kQxWeatherMonitorLocation of the monitor's settings.

#include "qxmonitor_export.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "QxMonitor/QxMonitor/Weather/QxWeatherHelper.h"
#include "QxMonitor/QxMonitor/Weather/QxWeatherInfo.h"
#include "platform/dispatch/timer.h"
#include "platform/distobj/distobj.h"

class QXMONITOR_EXPORT QxWeatherMonitorServer : public vb::Vendable {
public:
    static constexpr const char* StartLoadNotification = "QxWeatherStartLoadNotification";
    static constexpr const char* DidChangedNotification = "QxWeatherDidChangedNotification";
    static constexpr const char* ShowChangedNotification = "QxWeatherShowChangedNotification";
    static constexpr const char* FinishedKey = "QxWeatherKeyFinished";
    static constexpr int RefreshSeconds = 1800;

    using CitiesBlock = std::function<void(const vb::Result<QxLocationList>& cities)>;

    // The process-wide server (thread-safe, created on first use).
    static std::shared_ptr<QxWeatherMonitorServer> shareMonitor();
    // A server of its own (tests), reading the saved place like the shared one.
    static std::shared_ptr<QxWeatherMonitorServer> create(std::shared_ptr<QxWeatherHelper> helper);
    ~QxWeatherMonitorServer() override;

    void setClient(const vb::DistantObjectRef& client);
    vb::DistantObjectRef client() const;

    std::shared_ptr<QxLocationInfo> location() const;
    // Stores the place (nullptr removes it from the settings); no refresh.
    void setLocation(const std::shared_ptr<QxLocationInfo>& location);
    std::shared_ptr<QxWeatherInfo> weatherInfo() const;
    bool loading() const { return loading_.load(); }

    // On the main thread.
    void startMonitor();
    void stopMonitor();
    bool isMonitoring() const;

    bool showWeather() const;
    // Tells the process and the client; refreshes when on. The setting itself
    // is the caller's to write.
    void setShowWeather(bool show);
    void refresh();

    // Looks places up on a global queue; `block` runs on the main queue with
    // the places, or with the error when the lookup failed.
    void citiesWithName(const QString& name, CitiesBlock block);

    // The members the main application calls.
    QVariant locationData() const;
    void setLocationData(const QByteArray& data);
    QVariant weatherInfoData() const;
    // The client gets "queryCitiesFinished:" with the places' archive, or
    // "queryCitiesFaildWithError:" with the error's archive (a dictionary of
    // "domain", "code" and "message"; none when nothing was found).
    void queryCitiesWithName(const QString& name);

private:
    explicit QxWeatherMonitorServer(std::shared_ptr<QxWeatherHelper> helper);
    void runRefresh();
    void callClient(const QString& selector, const QVariantList& args = {});

    std::shared_ptr<QxWeatherHelper> helper_;
    mutable std::mutex mutex_;
    vb::DistantObjectRef client_;
    std::shared_ptr<QxLocationInfo> location_;
    std::shared_ptr<QxWeatherInfo> weather_;
    std::shared_ptr<vb::Timer> refreshTimer_;
    std::atomic<bool> loading_{false};
};
