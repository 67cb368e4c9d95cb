#include "VelbrinTarvonZd/QxSoftware/View/QxRecommendAddress.h"

namespace qxsoftware {

QUrl recommendHomeAddress(const QString& base, const QString& serialNumber, qint32 random) {
    if (base.isEmpty()) return {};
    // The serial number is a value of the query, whatever it holds.
    const QString serial = QString::fromLatin1(QUrl::toPercentEncoding(serialNumber));
    const QChar join = base.contains(u'?') ? u'&' : u'?';
    const QUrl url(base + join + QStringLiteral("serialNumber=") + serial + QStringLiteral("&r=") +
                   QString::number(random));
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
