#include "VelbrinTarvonZd/QxSoftware/View/QxRecommendAddress.h"

#include <QUrlQuery>

namespace qxsoftware {

bool carriesSerialNumber(const QUrl& address, const QString& serialNumber) {
    return QUrlQuery(address).queryItemValue(QStringLiteral("serialNumber"), QUrl::FullyDecoded) == serialNumber;
}

QUrl recommendHomeAddress(const QString& base, const QString& serialNumber, qint32 random) {
    if (base.isEmpty()) return {};
    const QChar join = base.contains(u'?') ? u'&' : u'?';
    auto address = [&](const QString& serial) {
        // The serial number is a value of the query, whatever it holds.
        return QUrl(base + join + QStringLiteral("serialNumber=") +
                    QString::fromLatin1(QUrl::toPercentEncoding(serial)) + QStringLiteral("&r=") +
                    QString::number(random));
    };
    QUrl url = address(serialNumber);
    // One the address would give back as other text is not sent as another
    // machine's: the item stays empty.
    if (url.isValid() && !carriesSerialNumber(url, serialNumber)) url = address(QString());
    return url.isValid() ? url : QUrl();
}

QStringList bannerIds(const QUrl& url) {
    QStringList ids;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty()) return ids;
    for (const QString& item : query.split(u'&')) {
        const QStringList parts = item.split(u'=');
        if (parts.size() == 2 && parts[0] == QLatin1String("id")) ids << QUrl::fromPercentEncoding(parts[1].toUtf8());
    }
    return ids;
}

bool formsWebArchive(const QByteArray& data) {
    return !data.isEmpty() && data.left(4096).toLower().contains("mime-version:");
}

}  // namespace qxsoftware
