#pragma once
// The addresses of the recommendation page, which come from the service and
// the pages it shows: the home address with the machine's serial number, the
// banners an address counts, and whether cached data is a page archive.
//
//   const QUrl home = qxsoftware::recommendHomeAddress(base, serial, random);
//   for (const QString& id : qxsoftware::bannerIds(url)) usage.sendBannerAdClick(id);

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace qxsoftware {
// `base` with the items serialNumber (percent-encoded; empty when null) and r
// added to its query (a query is started when it has none); empty for an
// empty base or one that gives no valid address. The item carries the serial
// number only when the address gives it back as the same text: one holding a
// noncharacter (U+FFFF reads back as U+FFFD) or a lone surrogate leaves it
// empty, rather than naming another serial number.
QUrl recommendHomeAddress(const QString& base, const QString& serialNumber, qint32 random);
// True when the address's serialNumber item reads back as `serialNumber`.
bool carriesSerialNumber(const QUrl& address, const QString& serialNumber);
// The values of the query's "id=<value>" items ("id" alone or with two "="
// counts nothing), in order.
QStringList bannerIds(const QUrl& url);
// A page archive (MIME HTML): it names its MIME version in its head.
bool formsWebArchive(const QByteArray& data);
}  // namespace qxsoftware
