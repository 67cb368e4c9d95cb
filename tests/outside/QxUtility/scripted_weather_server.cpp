// A monitor whose server hands out a scripted weather server, for the tests
// of the main application's weather client. Vended under the client's
// connection name (VELBRIN_NET_CONNECTION_NAME); prints "ready" once vended.
//
// "weatherConnectionWithClient:" keeps the client and answers the weather
// server, which speaks the weather server's protocol:
//   locationData / setLocationData:   the place, kept as its archive
//   weatherInfoData                   none until a refresh with a place; then 20 °C "sunny"
//   refresh                           calls back "weatherLoadFinished" when a place is
//                                     known, else "weatherLoadFaild"
//   queryCitiesWithName:              "Paris": two places through "queryCitiesFinished:";
//                                     "Broken": "queryCitiesFaildWithError:" with an error's
//                                     archive; anything else: the same with none
//   loading                           NO
// Test controls on the root: "weatherCalls" (the selectors the weather server was
// sent, in order).

#include <QCoreApplication>
#include <QVariantMap>
#include <cstdio>

#include "outside/QxUtility/QxLocationInfo.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/distobj/distobj.h"

namespace {

QVariant place(const char* city, const char* country, const char* state, const char* county, double lat, double lon) {
    auto p = std::make_shared<QxLocationInfo>();
    p->city = city;
    p->country = country;
    p->state = state;
    p->county = county;
    p->latitude = lat;
    p->longitude = lon;
    return vb::archivableValue(p);
}

// The weather record's archive as the weather server writes it.
class Weather : public vb::Archivable {
public:
    QString archiveClassName() const override { return QStringLiteral("QxWeatherInfo"); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override {
        coder.encode(QStringLiteral("weatherCode"), QStringLiteral("sunny"));
        coder.encode(QStringLiteral("temperature"), 20.0);
        coder.encode(QStringLiteral("temperatureMin"), 12.0);
        coder.encode(QStringLiteral("temperatureMax"), 23.5);
        coder.encode(QStringLiteral("source"), 2);
        coder.encode(QStringLiteral("forecast"), QVariantList{});
    }
};

class ScriptedWeather : public vb::Vendable {
public:
    explicit ScriptedWeather(QStringList& calls) : calls_(calls) {
        addProtocol("QxWeatherServerProto");
        addMethod("setClient:", [this](const QVariantList& a) {
            client_ = vb::distantObjectFrom(a[0]);
            return QVariant();
        });
        addMethod("locationData", [this](const QVariantList&) {
            calls_ << "locationData";
            return location_.isEmpty() ? QVariant() : QVariant(location_);
        });
        addMethod("setLocationData:", [this](const QVariantList& a) {
            calls_ << "setLocationData:";
            location_ = a[0].toByteArray();
            return QVariant();
        });
        addMethod("weatherInfoData", [this](const QVariantList&) {
            calls_ << "weatherInfoData";
            return loaded_ ? QVariant(vb::archivedData(std::make_shared<Weather>())) : QVariant();
        });
        addMethod("loading", [](const QVariantList&) { return QVariant(false); });
        addMethod("refresh", [this](const QVariantList&) {
            calls_ << "refresh";
            loaded_ = loaded_ || !location_.isEmpty();
            if (client_) client_->call(loaded_ ? "weatherLoadFinished" : "weatherLoadFaild");
            return QVariant();
        });
        addMethod("queryCitiesWithName:", [this](const QVariantList& a) {
            const QString name = a[0].toString();
            calls_ << "queryCitiesWithName:" + name;
            if (!client_) return QVariant();
            if (name == "Paris") {
                const QVariantList list{place("Paris", "France", "Ile-de-France", "", 48.85, 2.35),
                                        place("Paris", "United States", "", "Lamar County", 33.66, -95.55)};
                client_->call("queryCitiesFinished:", {vb::archivedData(QVariant(list))});
            } else if (name == "Broken") {
                const QVariantMap error{{"domain", "http"}, {"code", 7}, {"message", "no answer"}};
                client_->call("queryCitiesFaildWithError:", {vb::archivedData(QVariant(error))});
            } else {
                client_->call("queryCitiesFaildWithError:", {QVariant()});
            }
            return QVariant();
        });
    }
    void setClient(const vb::DistantObjectRef& client) { client_ = client; }

private:
    QStringList& calls_;
    vb::DistantObjectRef client_;
    QByteArray location_;
    bool loaded_ = false;
};

class ScriptedMonitor : public vb::Vendable {
public:
    ScriptedMonitor() : weather_(std::make_shared<ScriptedWeather>(calls_)) {
        addProtocol("QxNetServerProto");
        addMethod("weatherConnectionWithClient:", [this](const QVariantList& a) {
            weather_->setClient(vb::distantObjectFrom(a[0]));
            return vb::objectValue(weather_);
        });
        addMethod("weatherCalls", [this](const QVariantList&) { return QVariant(calls_); });
    }

private:
    QStringList calls_;
    std::shared_ptr<ScriptedWeather> weather_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QxLocationInfo::registerClass();
    QString error;
    auto connection =
        vb::DistantConnection::vend(QxNetClient::connectionName(), std::make_shared<ScriptedMonitor>(), &error);
    if (!connection) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
