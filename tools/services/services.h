#pragma once
// The stand-in of the maker's web services: account, pages, notices and
// versions, reports, weather, software lists, toolbox and signature updates,
// every answer made from fixtures of our own, on 127.0.0.1.
//
//   vb::services::ServiceStandIn services({.signatureFolder = dir});
//   services.listen(0);
//   vb::writePlistFile(path, services.settings(), vb::PlistFormat::Xml, vb::kOwnPlistBound);   //
//   VELBRIN_SERVICES_SETTINGS=path
//
// The public-address service ("urlGetIP") answers faultily on request, for
// the pages that read it: "?answer=status1", "noip", "garbage", "entity" or
// "slow" (with "&delay=<ms>", else 40 s).
//
// Unknown paths answer 404, malformed requests 400 (the server's rule), a
// known path asked with the wrong method 405. Received reports are kept in
// memory and, with a report folder, written there one file each.

#include "tools/services/http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace vb::services {

struct StandInOptions {
    QString signatureFolder;                                // served under /trojan/; empty: none
    QString signatureList = QStringLiteral("update.list");  // the update list's file name in it
    QString reportFolder;                                   // where received reports are written; empty: none
    // The discount lists' cipher: the software centre deciphers them with the same values.
    QByteArray discountKey = "VelbrinDiscountService24";
    QByteArray cipherIv = QByteArray::fromHex("5e1b09a4c2d7f368");
    // Toolbox tools (by name) whose archive is served damaged: one byte
    // changed, so that it no longer matches the catalogue's digest.
    QStringList damagedTools;
    // Offers in each discount category's list. An offer's page is
    // "/software/app/<identifier>", with a link that opens its store address,
    // "/app/<name>/id<nine digits>?mt=12", in a new window; that address is
    // the offer's download address and leads to its store page.
    int offersPerCategory = 3;
    // Software updates: a quarter of the offers (by the identifier's digest)
    // link to the application store instead of an archive.
    bool storeLinks = false;
    // Each offer's description also holds two pictures and two links, one of
    // each pointing at this server and one at a file: address.
    bool resourceDescriptions = false;
    // Applications (by identifier) whose update archive is cut half-way: the
    // answer announces the whole size, sends half and closes the connection.
    QStringList cutUpdates;
};

struct ReceivedReport {
    QString service;  // "usage" or "feedback"
    int kind = 0;     // the usage report's "opt"; 0 for feedback
    QByteArray xml;
};

class ServiceStandIn {
public:
    explicit ServiceStandIn(StandInOptions options = {});
    ~ServiceStandIn();

    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const;
    QString baseUrl() const;

    // Every address the suite reads, pointing at this server: the keys of the
    // product's service-address settings, plus "urlGameHome", the two sharing
    // pages "share_site_1" and "share_site_2", and the weather
    // addresses "urlWeatherLocation", "urlWeatherForecast", "urlWeatherBasic"
    // and "urlWeatherCities".
    QVariantMap settings() const;

    QList<ReceivedReport> reports() const;
    // The toolbox ratings received, each form's fields by name, oldest first.
    QList<QVariantMap> toolComments() const;
    // Every request received, as "<method> <target>", oldest first.
    QList<QByteArray> requests() const;
    // True when, with storeLinks, the identifier's offer links to the store.
    static bool offersStoreLink(const QString& identifier);

    // One request, as the server hands it over (public for tests).
    HttpResponse handle(const HttpRequest& request);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace vb::services
