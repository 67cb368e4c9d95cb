/*
 * Fetches discount offers and update information from two web services and turns the XML answers
 * into lists of software records. A query starts a service through startService; when the answer
 * arrives, its completion handler gathers the settings or record copies needed and passes the raw
 * bytes to the serial answer queue. There the bytes are parsed, and a readable answer is stored
 * under its address, while otherwise the stored copy is parsed instead. The result returns through
 * asyncMain to the caller's handler. The two queries share the set of running services, the answer
 * queue and the counter answersInReading_.
 */
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"

#include "QxSoftware/QxSoftCenter/CryptUtility/CryptUtility.h"
#include "QxSoftware/QxSoftCenter/Model/QxConfigManager.h"
#include "outside/QxGame/QxWebDataCache.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxWebService.h"
#include "platform/bundles/resources.h"
#include "platform/dispatch/dispatch.h"

#include <QImage>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace {

// One element of an answer: its name, its text content (the text of
// everything below it, as read) and its child elements.
struct XmlElement {
    QString name;
    QString text;
    QList<XmlElement> children;

    // When several children share the name, the first in document order wins. The pointer refers
    // into this element's list, so it holds only while that list stays unchanged.
    const XmlElement* firstChild(QLatin1String childName) const {
        for (const XmlElement& child : children)
            if (child.name == childName) return &child;
        return nullptr;
    }
};

// Since readXml appends each piece of text to every open element, this limit also bounds the
// copying: one piece is stored at most 64 times.
constexpr int kMaxDepth = 64;

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a following call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError() has to be asked after it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The root element of an XML text; nothing for malformed XML, a document type
// declaration, nesting deeper than kMaxDepth or more than kMaxAnswer bytes.
std::optional<XmlElement> readXml(const QString& text) {
    // The size counts UTF-16 units here. UTF-8 never has fewer bytes than the text has units, so
    // data within the limit in readXmlData passes here too.
    if (text.size() > QxWebQuery::kMaxAnswer) return std::nullopt;
    QXmlStreamReader reader(text);
    // The elements opened but not yet closed, outermost first.
    QList<XmlElement> stack;
    std::optional<XmlElement> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        // Predefined references such as &amp; do not end up here; the reader delivers them as
        // Characters.
        case QXmlStreamReader::EntityReference: return std::nullopt;
        case QXmlStreamReader::StartElement:
            // Checked before the append, so a 64th open element is accepted and a 65th refused.
            if (stack.size() >= kMaxDepth) return std::nullopt;
            stack.append(XmlElement{reader.name().toString(), {}, {}});
            break;
        case QXmlStreamReader::Characters:
            // Each open ancestor gets the text as well: for <a>x<b>y</b></a>, b holds "y" and a
            // holds "xy".
            for (XmlElement& open : stack) open.text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            // The reader reports an end only for a matching start, so the stack is not empty here.
            // A closed element moves into its parent, which keeps children in document order; the
            // one without a parent is the root.
            XmlElement done = stack.takeLast();
            if (stack.isEmpty())
                root = std::move(done);
            else
                stack.last().children.append(std::move(done));
            break;
        }
        default: break;
        }
    }
    // A root alone is not enough: junk after its end tag sets the error although root is already
    // filled. Text that is cut short ends the loop with an error as well.
    if (reader.hasError() || !root) return std::nullopt;
    return root;
}

std::optional<XmlElement> readXmlData(const QByteArray& data) {
    // A null array stands for no answer at all. The size is checked before decoding, so an
    // oversized answer costs no conversion.
    if (data.isNull() || data.size() > QxWebQuery::kMaxAnswer) return std::nullopt;
    const auto text = strictUtf8(data);
    if (!text) return std::nullopt;
    return readXml(*text);
}

// Keeps a missing child (nothing) apart from an empty one (an empty string). readUpdates depends
// on this: without "bundleid" an entry can still match by name, with an empty one it is skipped.
std::optional<QString> childText(const XmlElement& entry, const char* name) {
    const XmlElement* child = entry.firstChild(QLatin1String(name));
    if (!child) return std::nullopt;
    return child->text;
}

// The number readers need this because std::from_chars does not skip leading white space.
QString trimmedStart(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    return text.mid(i);
}

// JSON string escaping: quote, backslash and control characters.
QString jsonEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Goes by UTF-16 units; both halves of a surrogate pair lie above 0x20 and are copied
    // unchanged.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// Used both for building the request and for choosing the applications an answer is matched
// against, so the two follow one rule.
bool sendable(const QxSoft& soft) {
    return !soft.executableName().isEmpty() && !soft.bundleID().isEmpty() && !soft.version().isEmpty();
}

// Percent escapes decoded as UTF-8; nothing for a malformed escape or bytes
// that are no UTF-8.
std::optional<QString> percentDecoded(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        // Both digits must lie inside the text: for "%4", i is 0 and the size 2, so 0 + 2 >= 2
        // refuses it. The uchar casts matter because isxdigit is undefined for negative values.
        if (i + 2 >= in.size() || !isxdigit(uchar(in[i + 1])) || !isxdigit(uchar(in[i + 2]))) return std::nullopt;
        out.append(QByteArray::fromHex(in.mid(i + 1, 2)).at(0));
        // Skips the two digits, and the loop's own step passes the percent sign: in "a%20b" i goes
        // from 1 to 3, then to 4 at "b".
        i += 2;
    }
    // Escapes can produce any bytes, so the result is validated again: "%C3%A9" gives one letter,
    // a lone "%FF" gives nothing.
    return strictUtf8(out);
}

QxWebDataCache answerCache() {
    // If the sub-folder cannot be had, a default cache takes its place, so callers need no case
    // for a missing cache.
    if (auto cache = QxWebDataCache::withSubDirectory(QString::fromLatin1(QxWebQuery::kCacheFolder))) return *cache;
    return QxWebDataCache();
}

// Services whose request runs; each leaves after its handler returned.
std::set<std::shared_ptr<QxWebService>>& runningServices() {
    // Holds a reference to each started service, since the query's own shared pointer ends when
    // the query function returns.
    static std::set<std::shared_ptr<QxWebService>> services;
    return services;
}

void startService(const std::shared_ptr<QxWebService>& service,
                  std::function<void(const vb::Error*, const QByteArray&)> done) {
    // Entered before the start, so the removal below finds the service however early the answer
    // comes.
    runningServices().insert(service);
    service->startWithHandler(
        [done = std::move(done)](QxWebService* s, const vb::Error* error, const QByteArray& data) {
            done(error, data);
            // Dropping the reference is put off to a later main queue block, because it may be the
            // last one and the service is still running this handler.
            vb::dispatch::asyncMain([s] {
                auto& running = runningServices();
                // The set is ordered by shared pointer while the handler has a raw one, so the
                // entry is searched for by address.
                for (auto it = running.begin(); it != running.end(); ++it)
                    if (it->get() == s) {
                        running.erase(it);
                        break;
                    }
            });
        });
}

// What an update answer takes of an installed application, copied on the
// main thread where the record lives.
struct InstalledApp {
    QString appName, executableName, bundleID, bundlePath, version;
    QImage icon;
    std::uint64_t bundleSize = 0;
};

// Null records and those that sendable() refuses are left out, so the maps in readUpdates get no
// empty keys.
QList<InstalledApp> installedApps(const QList<QxSoftRef>& softs) {
    QList<InstalledApp> apps;
    for (const QxSoftRef& soft : softs)
        if (soft && sendable(*soft))
            apps.append({soft->appName(), soft->executableName(), soft->bundleID(), soft->bundlePath(), soft->version(),
                         soft->icon(), soft->bundleSize()});
    return apps;
}

// Matches each entry of the answer to an installed application and builds a record from both:
// identity, icon and present version come from the installation, the newer version, texts and link
// from the answer. Nothing is returned only for unreadable data; a readable answer without matches
// gives an empty list, which counts as success.
std::optional<QxInstallSoftList> readUpdates(const QByteArray& data, const QList<InstalledApp>& apps) {
    const auto root = readXmlData(data);
    if (!root) return std::nullopt;
    // The maps point into `apps`, which stays unchanged while they exist. If two applications
    // share a name or an identifier, the later one replaces the earlier.
    QHash<QString, const InstalledApp*> byName, byIdentifier;
    for (const InstalledApp& app : apps) {
        byName.insert(app.executableName, &app);
        byIdentifier.insert(app.bundleID, &app);
    }
    QxInstallSoftList list;
    for (const XmlElement& entry : root->children) {
        const InstalledApp* installed = nullptr;
        // The identifier takes precedence; the name is consulted only if the identifier is absent
        // or matches no application.
        if (const auto id = childText(entry, "bundleid")) {
            if (id->isEmpty()) continue;
            installed = byIdentifier.value(*id);
        }
        if (const auto name = childText(entry, "name")) {
            if (name->isEmpty()) continue;
            if (!installed) installed = byName.value(*name);
        }
        if (!installed) continue;

        auto soft = std::make_shared<QxInstallSoft>();
        soft->setAppName(installed->appName);
        soft->setExecutableName(installed->executableName);
        soft->setBundleID(installed->bundleID);
        soft->setBundlePath(installed->bundlePath);
        soft->setIcon(installed->icon);
        soft->setVersion(installed->version);
        soft->setBundleSize(installed->bundleSize);
        // An empty version leaves the latest version unset instead of passing an empty text to
        // scanVersion.
        if (const auto version = childText(entry, "version"); version && !version->isEmpty())
            soft->setLatestVersion(scanVersion(*version));
        if (const auto simple = childText(entry, "description_simple"); simple && !simple->isEmpty())
            soft->setSimpleInfo(QxWebQuery::simpleInfoFromText(*simple));
        if (const auto info = childText(entry, "description")) soft->setInfo(QxWebQuery::infoFromText(*info));
        if (const auto link = childText(entry, "downlink")) {
            bool store = false;
            // A refused link leaves both the link and the store flag at their defaults; the entry
            // is still listed.
            if (const auto made = QxWebQuery::downLinkFromText(*link, &store)) {
                soft->setDownLink(*made);
                soft->setIsAppstore(store);
            }
        }
        if (const auto date = childText(entry, "date")) soft->setLatestUpdateTime(*date);
        list.append(soft);
    }
    return list;
}

}  // namespace

QString QxWebQuery::discountKey() {
    // A setting that is absent or has no text form becomes an empty string, which selects the
    // built-in key.
    const QVariant stored = QxConfigManager::sharedManager().configFromKey(QString::fromLatin1(kDiscountKeySetting));
    const QString key = stored.toString();
    return key.isEmpty() ? QString::fromLatin1(kDefaultDiscountKey) : key;
}

QString QxWebQuery::discountAddress(const QString& category, const std::optional<QString>& localizedCountry) {
    const QString localized = localizedCountry ? *localizedCountry : QXLOCALESTRING(QStringLiteral("Country"));
    // The comparison is exact, so "jp" or an untranslated "Country" leads to "US".
    const QString country = localized == QLatin1String("JP") ? QStringLiteral("JP") : QStringLiteral("US");
    // The address doubles as the cache key, so each pair of country and category has its own
    // stored answer. The three values are filled in by one arg() call, so a "%1" inside one of
    // them is not replaced again.
    return QStringLiteral("%1/show?&country=%2&category=%3")
        .arg(QxGlobalManager::sharedManager()->urlSoftwareDiscount(), country, category);
}

vb::dispatch::SerialQueue& QxWebQuery::answerQueue() {
    // Allocated and not deleted, so no static destructor takes the queue away at exit while blocks
    // may still use it.
    static auto* const queue = new vb::dispatch::SerialQueue(QStringLiteral("com.velbrin.software.answers"));
    return *queue;  // lives until the process ends
}

// Goes up when an answer arrives and down just before its handler is called, so a handler asking
// for it does not count its own answer.
int QxWebQuery::answersInReading() { return answersInReading_.load(); }

// The handler runs later on the main queue, whereas `prepare` runs on the answer queue and must
// not touch anything bound to the main thread.
void QxWebQuery::queryDiscountWithType(const QString& category, DiscountHandler handler, DiscountPreparation prepare) {
    const QString address = discountAddress(category);
    auto service = std::make_shared<QxWebService>();
    service->setUrl(address);
    startService(service, [address, handler = std::move(handler), prepare = std::move(prepare)](
                              const vb::Error* error, const QByteArray& data) {
        // The key and the cache's folder are read here, on the main thread; a
        // list of thousands of offers takes seconds to decipher and read, so
        // that runs on the answer queue and the handler follows on the main
        // queue, in the order the answers came.
        const QString key = discountKey();
        QxWebDataCache cache = answerCache();
        // A null array marks a failed request, which the block below then treats like an answer
        // without data.
        const QByteArray answer = error ? QByteArray() : data;
        // Counted before the block is queued, so the matching decrement cannot come first.
        ++answersInReading_;
        answerQueue().async([address, key, cache, answer, handler, prepare]() mutable {
            std::optional<QxNetworkSoftList> list;
            if (!answer.isNull()) {
                // Parsed before it is stored, so an unreadable answer does not replace the last
                // good copy.
                list = analyzeNetSoftXml(answer, key);
                // The copy for an offline start; one not kept is logged there.
                if (list) static_cast<void>(cache.storeData(answer, address));
            }
            // Reached after a failed request and after an unreadable answer alike. The stored copy
            // is the raw, still enciphered answer, so it is read with the same key.
            if (!list)
                if (const auto cached = cache.dataFromKey(address)) list = analyzeNetSoftXml(*cached, key);
            // Has to come before the hand-off, which moves the list away.
            if (list && prepare) prepare(*list);
            vb::dispatch::asyncMain([list = std::move(list), handler = std::move(handler)]() mutable {
                --answersInReading_;
                const bool success = list.has_value();
                handler(std::move(list), success);
            });
        });
    });
}

QString QxWebQuery::updateAppList(const QList<QxSoftRef>& softs) {
    QStringList objects;
    for (const QxSoftRef& soft : softs) {
        if (!soft || !sendable(*soft)) continue;
        // All three values go into one arg() call: with chained calls, a name containing "%2"
        // would be taken for a placeholder.
        objects.append(
            QStringLiteral("{\"name\":\"%1\",\"bundleid\":\"%2\",\"version\":\"%3\"}")
                .arg(jsonEscaped(soft->executableName()), jsonEscaped(soft->bundleID()), jsonEscaped(soft->version())));
    }
    // If no record qualifies, the result is {"applist":[]}.
    return QStringLiteral("{\"applist\":[%1]}").arg(objects.join(u','));
}

void QxWebQuery::queryUpdateWithType(const QList<QxSoftRef>& softs, UpdateHandler handler) {
    // The handler is called at once, inside this call, and no request is made. A list that has
    // records but none that can be sent is still posted, with an empty applist.
    if (softs.isEmpty()) {
        handler(std::nullopt, false);
        return;
    }
    // The address does not depend on the applications, so all update queries to it share one
    // stored answer, which is matched against the applications of the query at hand.
    const QString address = QxGlobalManager::sharedManager()->urlSoftwareUpdate();
    auto service = std::make_shared<QxPostWebService>();
    service->setUrl(address);
    service->setPostDic({{QStringLiteral("applist"), updateAppList(softs)}});
    startService(service,
                 [address, softs, handler = std::move(handler)](const vb::Error* error, const QByteArray& data) {
                     // As a discount answer: read on the answer queue, in the order of the
                     // answers, from copies of what the answer is matched against (the
                     // records themselves change on the main thread).
                     QxWebDataCache cache = answerCache();
                     const QByteArray answer = error ? QByteArray() : data;
                     // Taken when the answer arrives, not when the request was sent, so changes to
                     // the records in between are included.
                     QList<InstalledApp> installed = installedApps(softs);
                     ++answersInReading_;
                     answerQueue().async([address, cache, answer, installed = std::move(installed), handler]() mutable {
                         std::optional<QxInstallSoftList> list;
                         if (!answer.isNull()) {
                             list = readUpdates(answer, installed);
                             // The copy for an offline start; one not kept is logged there.
                             if (list) static_cast<void>(cache.storeData(answer, address));
                         }
                         // As for discounts, the stored answer serves both a failed request and an
                         // unreadable one.
                         if (!list)
                             if (const auto cached = cache.dataFromKey(address)) list = readUpdates(*cached, installed);
                         vb::dispatch::asyncMain([list = std::move(list), handler = std::move(handler)]() mutable {
                             --answersInReading_;
                             const bool success = list.has_value();
                             handler(std::move(list), success);
                         });
                     });
                 });
}

std::optional<QxNetworkSoftList> QxWebQuery::analyzeNetSoftXml(const QByteArray& data) {
    // Reads the setting on the calling thread; queryDiscountWithType passes a key it has already
    // read instead.
    return analyzeNetSoftXml(data, discountKey());
}

std::optional<QxNetworkSoftList> QxWebQuery::analyzeNetSoftXml(const QByteArray& data, const QString& key) {
    // Checked before deciphering to spare that work; readXmlData applies the limit once more to
    // the deciphered text.
    if (data.isNull() || data.size() > kMaxAnswer) return std::nullopt;
    const auto text = strictUtf8(data);
    if (!text) return std::nullopt;
    const auto plain = CryptUtility::decryptStr(*text, key);
    if (!plain) return std::nullopt;
    return analyzeNetSoftPlainXml(plain->toUtf8());
}

std::optional<QxNetworkSoftList> QxWebQuery::analyzeNetSoftPlainXml(const QByteArray& xml) {
    const auto root = readXmlData(xml);
    if (!root) return std::nullopt;
    QxNetworkSoftList list;
    // A root without children is a valid answer with no offers, and first() below requires a
    // non-empty list.
    if (root->children.isEmpty()) return list;
    // The offers lie one level deeper than update entries: they are the children of the root's
    // first child, and its other children are not read.
    for (const XmlElement& entry : root->children.first().children) {
        auto soft = std::make_shared<QxNetworkSoft>();
        // Passes a child's text to the given setter; if the child is missing, the field keeps its
        // default.
        const auto text = [&](const char* name, void (QxSoft::*set)(const QString&)) {
            if (const auto value = childText(entry, name)) (soft.get()->*set)(*value);
        };
        text("bundle_id", &QxSoft::setBundleID);
        text("html_url", &QxSoft::setWebLink);
        text("linkUrl", &QxSoft::setDownLink);
        text("name", &QxSoft::setAppName);
        text("type_name", &QxSoft::setCategory);
        text("releaseDate", &QxSoft::setLatestUpdateTime);
        text("version", &QxSoft::setVersion);
        text("imageUrl", &QxSoft::setIconLink);
        // An offer needs a name, an identifier, a web link and a download link. The check stands
        // before the remaining fields, which are optional.
        if (soft->appName().isEmpty() || soft->bundleID().isEmpty() || soft->webLink().isEmpty() ||
            soft->downLink().isEmpty())
            continue;
        if (const auto value = childText(entry, "rankScore")) soft->setRank(doubleValue(*value));
        if (const auto value = childText(entry, "rankCount")) soft->setRankCount(doubleValue(*value));
        if (const auto value = childText(entry, "fileSize")) soft->setBundleSize(std::uint64_t(longLongValue(*value)));
        text("oldPrice", &QxSoft::setOldPrice);
        text("price", &QxSoft::setPrice);
        list.append(soft);
    }
    return list;
}

std::optional<QxInstallSoftList> QxWebQuery::analyzeUpdateSoftXml(const QByteArray& data,
                                                                  const QList<QxSoftRef>& softs) {
    // Copies the records and parses on the calling thread, without the cache or the answer queue.
    return readUpdates(data, installedApps(softs));
}

std::optional<QString> QxWebQuery::downLinkFromText(const QString& text, bool* isAppstore) {
    // Cleared first, so each early return leaves the flag false.
    if (isAppstore) *isAppstore = false;
    if (text.isEmpty()) return std::nullopt;
    QString link = text;
    std::optional<QString> decoded = percentDecoded(link);
    // Repairs a link cut off inside an escape by dropping characters from its end: "a%2" fails,
    // "a%" fails, "a" decodes. After 20 tries the text is given up.
    for (int tries = 0; !decoded && tries < 20 && !link.isEmpty(); ++tries) {
        link.chop(1);
        decoded = percentDecoded(link);
    }
    if (!decoded) return std::nullopt;
    link = *decoded;
    // Done after decoding, so line breaks written as %0D or %0A are removed too.
    link.remove(u'\r');
    link.remove(u'\n');

    const qsizetype host = link.indexOf(QLatin1String(kStoreHost));
    if (host >= 0) {
        // Whatever precedes the store host, the scheme included, is dropped, since the store link
        // gets a scheme of its own.
        link = link.mid(host);
        qsizetype pos = 0;
        // Each pass skips to the next run of digits and tests it, for at most 20 runs.
        for (int pass = 0; pass < 20; ++pass) {
            const qsizetype skipStart = pos;
            while (pos < link.size() && !(link.at(pos) >= u'0' && link.at(pos) <= u'9')) ++pos;
            if (pos == skipStart || pos >= link.size()) break;
            const qsizetype runStart = pos;
            while (pos < link.size() && link.at(pos) >= u'0' && link.at(pos) <= u'9') ++pos;
            // An application number has at least nine digits and follows "id" in either case. From
            // "/app/id123456789?mt=12" the link keeps everything up to the last 9 and loses the
            // query.
            if (pos - runStart >= 9 && link.left(runStart).toLower().endsWith(QLatin1String("id"))) {
                if (isAppstore) *isAppstore = true;
                return QStringLiteral("macappstore://") + link.left(pos);
            }
        }
        return link;
    }
    // Links that do not name the store host must pass the web service's own rule for addresses.
    if (!QxWebService::isAllowedUrl(QUrl(link))) return std::nullopt;
    return link;
}

// Drops a lead-in before the first capital letter if that letter lies in the first half: in "v2
// Faster sync" it is at 3, below 14 / 2 = 7, which leaves "Faster sync". In "new: Faster" it is at
// 5, not below 11 / 2 = 5, so the text stays whole.
QString QxWebQuery::simpleInfoFromText(const QString& text) {
    qsizetype upper = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).isUpper()) {
            upper = i;
            break;
        }
    if (upper < 0) return text;
    qsizetype firstNonBlank = 0;
    while (firstNonBlank < text.size() && text.at(firstNonBlank).isSpace()) ++firstNonBlank;
    // If the capital is already the first visible character, the text is returned with its leading
    // blanks.
    if (upper != firstNonBlank && upper < text.size() / 2) return text.mid(upper);
    return text;
}

QString QxWebQuery::infoFromText(const QString& text) {
    QString out = text;
    static const QLatin1String prefixes[] = {QLatin1String(" "), QLatin1String("<br/>"), QLatin1String("<br>")};
    // Blanks and breaks may alternate, so each removal starts again with the first prefix: " <br/>
    // <br>Text" takes four removals to become "Text". At most 20 are made.
    for (int removals = 0; removals < 20;) {
        bool removed = false;
        for (const QLatin1String& prefix : prefixes)
            if (out.startsWith(prefix)) {
                out.remove(0, prefix.size());
                removed = true;
                ++removals;
                break;
            }
        if (!removed) break;
    }
    return out;
}

double QxWebQuery::doubleValue(const QString& text) {
    // Characters outside Latin-1 turn into a substitute that is no part of a number, so reading
    // stops there.
    const QByteArray bytes = trimmedStart(text).toLatin1();
    const char* begin = bytes.constData();
    // std::from_chars accepts no plus sign. An empty array still ends in a zero byte, so looking
    // at its first character is valid.
    if (*begin == '+') ++begin;
    double value = 0;
    // Reads with a point as decimal separator whatever the locale, and stops at the first
    // character that does not fit: "4.5 stars" gives 4.5. A value out of range, such as 1e999,
    // ends as 0.
    const auto result = std::from_chars(begin, bytes.constData() + bytes.size(), value);
    // NaN is read as 0, so that orders over the numbers stay orders.
    return result.ec == std::errc() && !std::isnan(value) ? value : 0.0;
}

qint64 QxWebQuery::longLongValue(const QString& text) {
    const QByteArray bytes = trimmedStart(text).toLatin1();
    const char* begin = bytes.constData();
    if (*begin == '+') ++begin;
    long long value = 0;
    // Stops at the first character that is no digit, so "12abc" gives 12 and "3.9" gives 3.
    const auto result = std::from_chars(begin, bytes.constData() + bytes.size(), value);
    // Unlike doubleValue, an overflow is clamped to the nearest limit, with the sign taken from
    // the text: twenty nines give the largest qint64.
    if (result.ec == std::errc::result_out_of_range)
        return bytes.startsWith('-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return result.ec == std::errc() ? value : 0;
}
