/*
 * Reads the installed version, fetches the published one and orders version strings.
 * getNewVersion() blocks on the network and then picks the product's entry out of the XML by
 * bundle identifier. checkNewVersion() moves that work to a global queue and posts the outcome
 * from the main queue, whether or not a version was found. compareVersions() needs none of this
 * and works on two strings alone.
 */
#include "QxMonitor/QxMonitor/ThreadLoop/QxVersionUtility.h"

#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/bundles/bundle.h"
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"
#include "platform/notifications/notification_center.h"

namespace {

constexpr qsizetype kMaxList = 1 << 20;

struct Component {
    quint64 number = 0;
    QString rest;
};

Component componentOf(const QString& part) {
    Component c;
    qsizetype i = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give a wrong
    // value; the bound of 128 keeps to ASCII.
    while (i < part.size() && part[i].isDigit() && part[i].unicode() < 128) {
        // Saturates rather than wraps on absurdly long digit runs.
        const quint64 digit = quint64(part[i].unicode() - '0');
        // The test runs before multiplying, so the product cannot wrap. From 12, a digit 3 gives
        // 123; once the maximum is reached, further digits leave it there.
        c.number = c.number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : c.number * 10 + digit;
        ++i;
    }
    c.rest = part.mid(i);
    return c;
}

}  // namespace

QString QxVersionUtility::getCurrentVersion() { return QxMonitorUserDefaults::tarvonVersion(); }

std::optional<QString> QxVersionUtility::getNewVersion() {
    const QUrl url(QxGlobalManager::sharedManager()->urlVelbrinUpdateVersionXML());
    if (!url.isValid() || url.isEmpty()) return std::nullopt;
    const auto answer = vb::http::Client::shared().fetch(vb::http::Request::get(url));
    if (!answer || !answer->ok()) return std::nullopt;
    const QString identifier = vb::Bundle::fromHostPath(QxMonitorUserDefaults::tarvonBundlePath()).bundleIdentifier();
    if (identifier.isEmpty()) return std::nullopt;
    return versionFromList(answer->body, identifier);
}

void QxVersionUtility::checkNewVersion() {
    vb::dispatch::asyncGlobal([] {
        const std::optional<QString> version = getNewVersion();
        vb::dispatch::asyncMain([version] {
            QVariantMap info;
            if (version) info.insert(QString::fromLatin1(QxNotificationObjectKey), *version);
            vb::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(CheckNotification),
                                                                         nullptr, info);
        });
    });
}

// Walks the document by depth: the root is 1, a product 2, its "Version" 3. Elements of the same
// name at other depths are ignored.
std::optional<QString> QxVersionUtility::versionFromList(const QByteArray& xml, const QString& bundleIdentifier) {
    if (xml.size() > kMaxList) return std::nullopt;
    QXmlStreamReader reader(xml);
    std::optional<QString> found;
    bool decided = false;
    int depth = 0;
    // Within the product's element: the "Version" elements seen and the first one's text.
    bool inProduct = false;
    int versions = 0;
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 2 && !decided && reader.name() == bundleIdentifier) {
                inProduct = true;
                versions = 0;
                text.clear();
            } else if (depth == 3 && inProduct && reader.name() == QLatin1String("Version")) {
                // Only the first "Version" is read; later ones are just counted, since a second
                // already rules the entry out.
                if (++versions == 1) {
                    text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                    --depth;  // readElementText consumed the end element
                }
            }
        } else if (reader.isEndElement()) {
            if (depth == 2 && inProduct) {
                inProduct = false;
                // None or several settles the answer as nothing. A single empty "Version" settles
                // nothing, so a later element for the same product can still answer.
                if (versions != 1) {
                    decided = true;
                } else if (!text.isEmpty()) {
                    found = text;
                    decided = true;
                }
            }
            --depth;
        }
    }
    // The whole document must be well formed, whatever was found in it.
    if (reader.hasError()) return std::nullopt;
    return found;
}

// The first differing component decides. For "1.0b2" against "1.0" the numbers are equal, 0 and 0,
// and "b2" sorts after the empty text, giving 1.
int QxVersionUtility::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Past the end value() gives an empty string, which parses as 0 with no text, so "4"
        // equals "4.0".
        const Component x = componentOf(left.value(i));
        const Component y = componentOf(right.value(i));
        if (x.number != y.number) return x.number < y.number ? -1 : 1;
        const int rest = x.rest.compare(y.rest);
        if (rest != 0) return rest < 0 ? -1 : 1;
    }
    return 0;
}
