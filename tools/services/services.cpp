/*
 * Answers for a set of web services: accounts, notices, reports, weather, software offers and
 * updates, a tool catalogue and signature files, made from the request, small tables and the
 * options. HttpServer calls Impl::dispatch() for each request; paths with a variable last part are
 * matched by prefix, the others through a table filled in the constructor. What clients send is
 * kept in memory under one mutex and read back through the accessors of ServiceStandIn. Lists and
 * downloads derive names and numbers by the same rules, so an address given out by one handler is
 * understood by another.
 */
#include "tools/services/services.h"

#include "platform/values/plist.h"
#include "tools/services/fixture_files.h"
#include "tools/services/report_body.h"

#include <QCache>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QVersionNumber>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>

namespace vb::services {

namespace {

// Escapes double quotes as well as angle brackets and ampersands, so the result can also stand
// inside a quoted attribute.
QByteArray html(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

HttpResponse page(const QByteArray& body) { return HttpResponse::data("text/html; charset=utf-8", body); }

HttpResponse xmlAnswer(const QByteArray& body) { return HttpResponse::data("text/xml; charset=utf-8", body); }

HttpResponse jsonAnswer(const QJsonDocument& doc) {
    return HttpResponse::data("application/json", doc.toJson(QJsonDocument::Compact));
}

HttpResponse notFound() { return HttpResponse::text(404, "Not Found\n"); }

QByteArray hexDigest(const QByteArray& data, QCryptographicHash::Algorithm algorithm = QCryptographicHash::Md5) {
    return QCryptographicHash::hash(data, algorithm).toHex();
}

// A page of the product's web site: a title and a paragraph.
QByteArray sitePage(const QString& title, const QString& text, const QString& extra = {}) {
    // Title and text are escaped here, but extra goes in as markup: callers must escape any value
    // they put in it, as loginForm() and offerPage() do.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html(title) +
           "</title>\n<style>body{font-family:sans-serif;margin:24px;color:#333}a{color:#0a6fc2}</style></head>\n"
           "<body><h1>" +
           html(title) + "</h1>\n<p>" + html(text) + "</p>\n" + extra.toUtf8() + "</body></html>\n";
}

// An XML document: a root element with text children, in order.
QByteArray xmlElements(const QString& root, const QList<QPair<QString, QString>>& children) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(root);
    // The writer escapes the values, so a mail address or a message may hold '&' or '<'.
    for (const auto& [name, value] : children) w.writeTextElement(name, value);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Reads to the end, because an error may come only after the root element; atEnd() is also true
// once an error has occurred, which ends the loop. rootName may be filled even for a document that
// then turns out broken, so look at it only when the result is true. Empty input has no root and
// gives false.
bool isWellFormedXml(const QByteArray& xml, QString* rootName = nullptr) {
    QXmlStreamReader reader(xml);
    bool sawRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && !sawRoot) {
            sawRoot = true;
            if (rootName) *rootName = reader.name().toString();
        }
    }
    return sawRoot && !reader.hasError();
}

struct City {
    const char* city;
    const char* country;
    const char* state;
    const char* county;
    double latitude;
    double longitude;
};

// The route /weather/location answers with the first entry, so the order counts.
constexpr City kCities[] = {
    {"Berlin", "Germany", "Berlin", "", 52.52, 13.40},
    {"Bern", "Switzerland", "Bern", "Bern", 46.95, 7.45},
    {"Paris", "France", "Ile-de-France", "Paris", 48.86, 2.35},
    {"Tokyo", "Japan", "Tokyo", "", 35.68, 139.69},
    {"Toronto", "Canada", "Ontario", "", 43.65, -79.38},
    {"Lisbon", "Portugal", "Lisbon", "", 38.72, -9.14},
    {"Cupertino", "United States", "California", "Santa Clara", 37.32, -122.03},
};

QJsonObject cityJson(const City& c) {
    return QJsonObject{{"city", c.city},     {"country", c.country},   {"state", c.state},
                       {"county", c.county}, {"latitude", c.latitude}, {"longitude", c.longitude}};
}

struct Tool {
    const char* name;
    const char* identifier;
    const char* version;
    const char* description;
    // The mean is scoreSum over ratings: 96 over 12 is 8. A tool without ratings has 0 in both.
    int ratings;
    int scoreSum;  // sum of scores from 0 to 10
};

// The names are also parts of addresses: /tools/files/VelbrinRest.zip and
// /tools/icons/VelbrinRest.png are found by name, while comments refer to the identifier.
constexpr Tool kTools[] = {
    {"VelbrinDocument", "com.velbrin.toolbox.document", "1.2.0", "Finds documents by what they contain.", 12, 96},
    {"VelbrinFile", "com.velbrin.toolbox.file", "2.0.1", "Renames and sorts files in batches.", 5, 31},
    {"VelbrinRest", "com.velbrin.toolbox.rest", "1.0.3", "Reminds you to rest your eyes.", 0, 0},
};

constexpr int kToolCatalogueVersion = 3;

// The position of a category is part of its store numbers (see offer()), so moving an entry
// changes the store addresses of the categories that move.
const char* const kDiscountCategories[] = {"utility", "news", "lifestyle", "audio", "game", "science"};

// An application name that reads well, from a bundle identifier.
QString nameFromIdentifier(const QString& identifier) {
    // com.example.paint gives "Paint". An empty identifier, or one that ends in a dot, has no last
    // part; the fallback also keeps last[0] within the string.
    QString last = identifier.section(u'.', -1);
    if (last.isEmpty()) last = QStringLiteral("App");
    last[0] = last[0].toUpper();
    return last;
}

// The next version of an application: the last number one higher.
QString nextVersion(const QString& version) {
    // Only the leading numbers count: "2.9" becomes "2.10" and "1.2.3b4" becomes "1.2.4". Text
    // without a number at the start has no segments, so it must return before last() is used. The
    // result holds no '-', which lets updateArchive() find the version behind the last one.
    QVersionNumber v = QVersionNumber::fromString(version);
    if (v.isNull()) return QStringLiteral("1.0.1");
    QList<int> parts = v.segments();
    parts.last() += 1;
    return QVersionNumber(parts).toString();
}

}  // namespace

// Holds the server and the state its handlers share. Handlers run on the server's thread; because
// of the mutex the accessors of ServiceStandIn can read reports, requests and comments from
// another one.
struct ServiceStandIn::Impl {
    StandInOptions options;
    HttpServer server;
    // Guards the lists, hashes and the cache below, but not routes and methods, which are filled
    // in the constructor and then only read. It is not recursive: a handler must let go of it
    // before it calls another member that locks, such as userAnswer() or keep().
    mutable std::mutex mutex;
    QList<ReceivedReport> reports;
    QList<QVariantMap> toolComments;
    QList<QByteArray> requests;
    QHash<QString, QString> certificates;                // certificate -> mail
    QHash<QString, QString> tokens;                      // session token -> mail
    QHash<QString, int> experience;                      // mail -> points
    QCache<QString, QByteArray> madeArchives{64 << 20};  // update address -> its disk image or package

    using Route = std::function<HttpResponse(Impl&, const HttpRequest&)>;
    // The path in the key is the decoded one without its query, for example "POST /tools/comment".
    QHash<QString, Route> routes;               // "<method> <path>" -> handler
    QHash<QString, QList<QByteArray>> methods;  // path -> the methods it takes

    // The lambda holds this, so an Impl must stay where it was created; ServiceStandIn keeps it
    // behind a unique_ptr.
    explicit Impl(StandInOptions o)
        : options(std::move(o)), server([this](const HttpRequest& r) { return dispatch(r); }) {
        addRoutes();
    }

    QString base() const { return server.baseUrl(); }

    // The order is prefixes first, then the table, then 405 for a path known under another method
    // and 404 for the rest. The request is recorded before that, so requests() also lists those
    // that were refused here. Requests that HttpServer finds malformed do not get this far.
    HttpResponse dispatch(const HttpRequest& r) {
        {
            // The lock ends with this block, before any handler runs, as handlers take the same
            // mutex.
            std::lock_guard lock(mutex);
            requests.append(r.method + ' ' + r.target);
        }
        if (r.path.startsWith(QLatin1String("/trojan/")) && r.method == "GET") return signatureFile(r);
        // For update archives the range is applied first and the cut second, so a continued
        // download is halved again: of 1000 bytes the client gets 500, and when it asks for the
        // rest from byte 500 on, 250.
        if (r.path.startsWith(QLatin1String("/software/files/")) && r.method == "GET")
            return cutWhenAsked(withRange(r, updateArchive(r)), r);
        if (r.path.startsWith(QLatin1String("/tools/files/")) && r.method == "GET") return withRange(r, toolArchive(r));
        if (r.path.startsWith(QLatin1String("/tools/icons/")) && r.method == "GET") return toolIcon(r);
        if (r.path.startsWith(QLatin1String("/software/icons/")) && r.method == "GET")
            return HttpResponse::data("image/png", makeIconPng(r.path));
        if (r.path.startsWith(QLatin1String("/software/app/")) && r.method == "GET") return offerPage(r);
        if (r.path.startsWith(QLatin1String("/app/")) && r.method == "GET") return storePage(r);
        // HEAD uses the GET handler; the server leaves out the body but keeps its length in the
        // head.
        const QByteArray method = r.method == "HEAD" ? QByteArray("GET") : r.method;
        const auto it = routes.constFind(method + ' ' + r.path);
        if (it != routes.constEnd()) return (*it)(*this, r);
        // As an example, /account/login takes two methods, so a PUT there is answered 405 with
        // "Allow: GET, POST".
        const QList<QByteArray> allowed = methods.value(r.path);
        if (allowed.isEmpty()) return notFound();
        HttpResponse response = HttpResponse::text(405, "Method Not Allowed\n");
        response.headers.append({"Allow", allowed.join(", ")});
        return response;
    }

    // Enters a route in both tables. Registering the same method and path twice would replace the
    // handler but name the method twice in Allow.
    void route(const char* method, const char* path, Route handler) {
        routes.insert(QString::fromLatin1(method) + u' ' + QString::fromLatin1(path), std::move(handler));
        methods[QString::fromLatin1(path)].append(method);
    }

    // Member functions can be given directly, because Route passes the Impl as its first argument;
    // publicAddress is static and takes it as an ordinary parameter. Paths with a variable part
    // are not here but in dispatch().
    void addRoutes() {
        // Pages of the product's site, opened in the browser or shown in a web view.
        const QList<QPair<const char*, QPair<const char*, const char*>>> site = {
            {"/www/", {"Velbrin", "Keep your Mac clean, safe and fast."}},
            {"/www/help/", {"Velbrin Help", "Answers to common questions about cleaning, protection and tools."}},
            {"/www/feedback/", {"Tell us what you think", "Your feedback helps us make Velbrin better."}},
            {"/www/newsletter/", {"Newsletter", "News about Velbrin, once a month."}},
            {"/www/donate/", {"Support Velbrin", "Thank you for supporting our work."}},
            {"/www/uninstalled/", {"Velbrin was removed", "We are sorry to see you go."}},
            {"/www/whatsnew/", {"What is new", "Version 1.1.0 brings faster scans and a new toolbox."}},
            {"/www/share/one/", {"Share Velbrin", "Tell your friends about Velbrin."}},
            {"/www/share/two/", {"Recommend Velbrin", "Thank you for recommending Velbrin."}},
            {"/forum/", {"Velbrin Forum", "Questions and tips from other users."}},
        };
        for (const auto& [path, text] : site) {
            const QByteArray body = sitePage(QString::fromUtf8(text.first), QString::fromUtf8(text.second));
            route("GET", path, [body](Impl&, const HttpRequest&) { return page(body); });
        }

        route("GET", "/account/login", &Impl::loginPage);
        route("POST", "/account/login", &Impl::loginSubmit);
        route("GET", "/account/welcome", [](Impl&, const HttpRequest&) {
            return page(sitePage(QStringLiteral("Signed in"), QStringLiteral("You are signed in to Velbrin.")));
        });
        route("GET", "/account/center/", &Impl::userCentre);
        route("POST", "/account/api/register", &Impl::accountRegister);
        route("POST", "/account/api/login", &Impl::accountLogin);
        route("POST", "/account/api/login-cert", &Impl::accountLoginCert);
        route("POST", "/account/api/modify", &Impl::accountModify);
        route("POST", "/account/api/logout", [](Impl&, const HttpRequest&) {
            return xmlAnswer(xmlElements("Root", {{"State", "0"}, {"Message", "OK"}}));
        });
        route("POST", "/account/api/action", &Impl::accountAction);

        route("GET", "/game/", &Impl::gameHome);
        route("GET", "/game/play", [](Impl&, const HttpRequest& r) {
            return page(sitePage(QStringLiteral("Game ") + r.query.queryItemValue("id"), QStringLiteral("Have fun!")));
        });

        route("POST", "/service/notice", &Impl::noticeQuery);
        route("GET", "/service/notice/1.plist", &Impl::noticeDocument);
        route("GET", "/service/notice/2.plist", &Impl::noticeDocument);
        route("GET", "/service/notice/2.html", [](Impl&, const HttpRequest&) {
            return page(sitePage(QStringLiteral("Velbrin 1.1.0"), QStringLiteral("A new version is ready.")));
        });
        route("GET", "/service/versions.xml", [](Impl&, const HttpRequest&) {
            return xmlAnswer(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<products>\n"
                "  <com.velbrin.tarvon><Version>1.1.0</Version></com.velbrin.tarvon>\n"
                "  <com.velbrin.tarvon.monitor><Version>1.1.0</Version></com.velbrin.tarvon.monitor>\n"
                "</products>\n");
        });
        route("POST", "/service/report", &Impl::usageReport);
        route("POST", "/service/feedback", &Impl::feedbackReport);
        route("GET", "/service/ip.xml", &Impl::publicAddress);

        route("GET", "/weather/location",
              [](Impl&, const HttpRequest&) { return jsonAnswer(QJsonDocument(cityJson(kCities[0]))); });
        // The last argument becomes "source" in the answer and decides whether the three-day
        // forecast is added.
        route("GET", "/weather/forecast", [](Impl& impl, const HttpRequest& r) { return impl.weather(r, 2); });
        route("GET", "/weather/basic", [](Impl& impl, const HttpRequest& r) { return impl.weather(r, 1); });
        route("GET", "/weather/cities", &Impl::cities);

        route("GET", "/software/recommend/", &Impl::softwareHome);
        route("GET", "/software/discount/show", &Impl::discounts);
        route("POST", "/software/update", &Impl::updates);

        route("GET", "/tools/version", [](Impl&, const HttpRequest&) {
            return xmlAnswer(xmlElements("root", {{"version", QString::number(kToolCatalogueVersion)}}));
        });
        route("GET", "/tools/list.xml", &Impl::toolCatalogue);
        route("GET", "/tools/scores", &Impl::toolScores);
        route("POST", "/tools/comment", &Impl::toolComment);
    }

    // --- public address --------------------------------------------------------------

    // The address the request came from. Faulty answers for tests, by
    // "answer": "status1" (status 1 after the address), "noip" (no address),
    // "garbage" (no XML), "entity" (an address through an outside entity), and
    // "slow" (the good answer after "delay" milliseconds, 40 s unless given:
    // beyond the HTTP client's time-out).
    static HttpResponse publicAddress(Impl&, const HttpRequest& r) {
        const QString answer = r.query.queryItemValue("answer");
        const QString ip = r.peer.toString();
        if (answer == QLatin1String("status1")) return xmlAnswer(xmlElements("root", {{"ip", ip}, {"status", "1"}}));
        if (answer == QLatin1String("noip")) return xmlAnswer(xmlElements("root", {{"status", "0"}}));
        if (answer == QLatin1String("garbage")) return xmlAnswer("\x01not <xml at all");
        if (answer == QLatin1String("entity"))
            return xmlAnswer(
                "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY ip SYSTEM \"file:///etc/hostname\">]>\n"
                "<root><status>0</status><ip>&ip;</ip></root>\n");
        HttpResponse good = xmlAnswer(xmlElements("root", {{"status", "0"}, {"ip", ip}}));
        if (answer == QLatin1String("slow")) {
            bool given = false;
            const int delay = r.query.queryItemValue("delay").toInt(&given);
            // Negative or unreadable delays count as not given, and long ones are cut to ten
            // minutes (600000 ms). Only the field is set here; HttpServer does the waiting with a
            // timer, so other connections are served meanwhile.
            good.delay = std::chrono::milliseconds(given && delay >= 0 ? qMin(delay, 600000) : 40000);
        }
        return good;
    }

    // --- account -------------------------------------------------------------------

    static QByteArray loginForm(const QString& mail, const QString& error) {
        QString extra = QStringLiteral(
                            "<form method=\"post\" action=\"/account/login\">\n"
                            "<p><label>E-mail <input name=\"email\" type=\"email\" value=\"%1\"></label></p>\n"
                            "<p><label>Password <input name=\"password\" type=\"password\"></label></p>\n"
                            "<p><button type=\"submit\">Sign in</button></p>\n</form>\n")
                            .arg(mail.toHtmlEscaped());
        if (!error.isEmpty()) extra.prepend(QStringLiteral("<p class=\"error\">%1</p>\n").arg(error.toHtmlEscaped()));
        return sitePage(QStringLiteral("Sign in to Velbrin"), QStringLiteral("Use your Velbrin account."), extra);
    }

    HttpResponse loginPage(const HttpRequest& r) {
        return page(loginForm(r.query.queryItemValue("mail", QUrl::FullyDecoded), {}));
    }

    // Made from the mail address alone: signing in again gives the same certificate, a 'C' and the
    // first 24 of the 40 hex digits of the SHA-1, so the insert may be repeated. It locks the
    // mutex itself, so callers must not hold it.
    QString issueCertificate(const QString& mail) {
        const QString cert =
            QStringLiteral("C") +
            QString::fromLatin1(hexDigest("velbrin-cert:" + mail.toUtf8(), QCryptographicHash::Sha1).left(24));
        std::lock_guard lock(mutex);
        certificates.insert(cert, mail);
        return cert;
    }

    // The login page's form: a good sign-in goes on to an address that carries the certificate.
    HttpResponse loginSubmit(const HttpRequest& r) {
        const QUrlQuery form = r.form();
        const QString mail = form.queryItemValue("email", QUrl::FullyDecoded).trimmed();
        const QString password = form.queryItemValue("password", QUrl::FullyDecoded);
        // Nothing is compared with a stored password; any address with an '@' and any non-empty
        // password sign in. Otherwise the form comes back with status 200 and the address filled
        // in.
        if (!mail.contains(u'@') || password.isEmpty())
            return page(loginForm(mail, QStringLiteral("Please enter your e-mail address and password.")));
        return HttpResponse::redirect(302, "/account/welcome?certificate=" + issueCertificate(mail).toLatin1());
    }

    HttpResponse userCentre(const HttpRequest& r) {
        const QString cert = r.query.queryItemValue("id", QUrl::FullyDecoded);
        QString mail;
        {
            std::lock_guard lock(mutex);
            // An unknown certificate yields an empty mail address, which means not signed in;
            // accountLoginCert() and sessionMail() go by the same rule. Addresses are checked for
            // an '@' before they are stored, so a stored one is never empty.
            mail = certificates.value(cert);
        }
        if (mail.isEmpty())
            return page(sitePage(QStringLiteral("User centre"), QStringLiteral("Please sign in first.")));
        return page(sitePage(QStringLiteral("User centre"), QStringLiteral("Signed in as ") + mail));
    }

    // An account answer: State 0 with the user's fields.
    HttpResponse userAnswer(const QString& mail, const QString& token) {
        int points = 0;
        {
            std::lock_guard lock(mutex);
            points = experience.value(mail);
        }
        // One level per 100 points: 250 points are level 3, level 4 starts at the 300 given as
        // UpgradeEx, and the ranking is 750. From 999 points on the ranking stays at 1.
        const int level = 1 + points / 100;
        return xmlAnswer(xmlElements("Root", {{"State", "0"},
                                              {"Message", "OK"},
                                              {"Token", token},
                                              {"Email", mail},
                                              {"Name", mail.section(u'@', 0, 0)},
                                              {"AvatarType", "1"},
                                              {"AvatarName", "avatar1"},
                                              {"Level", QString::number(level)},
                                              {"Experience", QString::number(points)},
                                              {"UpgradeEx", QString::number(level * 100)},
                                              {"Ranking", QString::number(1000 - qMin(points, 999))}}));
    }

    // Refusals are still HTTP 200; the client has to look at State, which is 0 when the call
    // succeeded.
    static HttpResponse refusal(int state, const QString& message) {
        return xmlAnswer(xmlElements("Root", {{"State", QString::number(state)}, {"Message", message}}));
    }

    // The token too is derived from the mail address, so signing in again returns the same one and
    // a token already in use stays valid. The lock is confined to the insert because userAnswer()
    // locks again.
    HttpResponse startSession(const QString& mail) {
        const QString token =
            QStringLiteral("T") + QString::fromLatin1(hexDigest("velbrin-token:" + mail.toUtf8()).left(24));
        {
            std::lock_guard lock(mutex);
            tokens.insert(token, mail);
        }
        return userAnswer(mail, token);
    }

    HttpResponse accountRegister(const HttpRequest& r) {
        const QUrlQuery form = r.form();
        const QString mail = form.queryItemValue("Email", QUrl::FullyDecoded).trimmed();
        if (!mail.contains(u'@')) return refusal(11, QStringLiteral("A valid e-mail address is needed."));
        if (form.queryItemValue("Password", QUrl::FullyDecoded).isEmpty())
            return refusal(12, QStringLiteral("A password is needed."));
        issueCertificate(mail);
        return startSession(mail);
    }

    HttpResponse accountLogin(const HttpRequest& r) {
        const QUrlQuery form = r.form();
        const QString mail = form.queryItemValue("Email", QUrl::FullyDecoded).trimmed();
        if (!mail.contains(u'@') || form.queryItemValue("Password", QUrl::FullyDecoded).isEmpty())
            return refusal(20, QStringLiteral("Wrong e-mail address or password."));
        return startSession(mail);
    }

    HttpResponse accountLoginCert(const HttpRequest& r) {
        const QString cert = r.form().queryItemValue("Certificate", QUrl::FullyDecoded);
        QString mail;
        {
            std::lock_guard lock(mutex);
            mail = certificates.value(cert);
        }
        if (mail.isEmpty()) return refusal(11, QStringLiteral("The sign-in has expired."));
        return startSession(mail);
    }

    QString sessionMail(const HttpRequest& r) {
        std::lock_guard lock(mutex);
        return tokens.value(r.form().queryItemValue("Token", QUrl::FullyDecoded));
    }

    HttpResponse accountModify(const HttpRequest& r) {
        const QString mail = sessionMail(r);
        if (mail.isEmpty()) return refusal(60, QStringLiteral("Please sign in again."));
        return userAnswer(mail, r.form().queryItemValue("Token", QUrl::FullyDecoded));
    }

    // Experience actions: {"<type>":<count>,...}; every counted action is worth 5 points.
    HttpResponse accountAction(const HttpRequest& r) {
        const QString mail = sessionMail(r);
        if (mail.isEmpty()) return refusal(60, QStringLiteral("Please sign in again."));
        const QString activity = r.form().queryItemValue("Activity", QUrl::FullyDecoded);
        if (!activity.isEmpty()) {
            const QJsonDocument doc = QJsonDocument::fromJson(activity.toUtf8());
            // An activity that is no JSON object is refused as a whole and changes no points; a
            // missing one just returns the current values.
            if (!doc.isObject()) return refusal(30, QStringLiteral("The activity could not be read."));
            qint64 points = 0;
            const QJsonObject counts = doc.object();
            // Each count is held between 0 and 1000, and values that are not numbers count as 0:
            // 3, 2000 and -5 give 1003, worth 5015 points. The sum is kept in 64 bits, and the
            // total is cut at one million before it is narrowed to int.
            for (auto it = counts.begin(); it != counts.end(); ++it)
                points += std::clamp<qint64>(it->toInteger(), 0, 1000);
            // Released at the end of this block, before userAnswer() locks the same mutex.
            std::lock_guard lock(mutex);
            experience[mail] = int(qMin<qint64>(experience.value(mail) + points * 5, 1000000));
        }
        return userAnswer(mail, r.form().queryItemValue("Token", QUrl::FullyDecoded));
    }

    // --- game, notices, reports ------------------------------------------------------

    HttpResponse gameHome(const HttpRequest&) {
        return page(
            sitePage(QStringLiteral("Velbrin Games"), QStringLiteral("Small games for a short break."),
                     QStringLiteral("<ul>\n"
                                    "<li><a id=\"play\" href=\"/game/play?id=7\" target=\"_blank\">Tiles</a></li>\n"
                                    "<li><a id=\"login\" href=\"/game/play\" target=\"_blank\">Sign in to "
                                    "keep your score</a></li>\n"
                                    "</ul>\n")));
    }

    // The notice request carries the index of the last notice received; the
    // answer is the address of the next one, or nothing.
    HttpResponse noticeQuery(const HttpRequest& r) {
        // A missing or unreadable index reads as 0, so a new client starts with the first notice:
        // 0 leads to 1.plist, 1 to 2.plist, and from 2 on the body is empty. A third notice would
        // need this limit raised, a route and a document of its own.
        const int index = r.form().queryItemValue("index").toInt();
        if (index >= 2) return HttpResponse::text(200, "");
        return HttpResponse::text(200, (base() + QStringLiteral("/service/notice/%1.plist").arg(index + 1)).toUtf8());
    }

    HttpResponse noticeDocument(const HttpRequest& r) {
        QVariantMap notice;
        // The two notices use "result" differently: the first, with infotype 1, carries the text
        // itself, the second, with infotype 0, the address of a page.
        if (r.path.endsWith(QLatin1String("1.plist"))) {
            notice["index"] = 1;
            notice["wndtype"] = 1;
            notice["infotype"] = 1;
            notice["head"] = QStringLiteral("Welcome to Velbrin");
            notice["displayrect"] = QStringLiteral("{{0, 0}, {320, 180}}");
            notice["result"] = QStringLiteral("Clean your Mac once a week to keep it fast.");
            notice["linkurl"] = base() + QStringLiteral("/www/help/");
        } else {
            notice["index"] = 2;
            notice["wndtype"] = 1;
            notice["infotype"] = 0;
            notice["head"] = QStringLiteral("Velbrin 1.1.0");
            notice["displayrect"] = QStringLiteral("{{0, 0}, {360, 240}}");
            notice["result"] = base() + QStringLiteral("/service/notice/2.html");
        }
        return HttpResponse::data("application/xml", vb::writePlist(notice, vb::PlistFormat::Xml, vb::kOwnPlistBound));
    }

    // Writing the file and adding to the list happen under one lock, so the number in the file
    // name is the report's place in the list, for example usage-0001-3.xml for a first report of
    // kind 3. The report is added even when the file cannot be written.
    void keep(ReceivedReport report) {
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "velbrin-services: %s report, kind %d, %d bytes\n", qPrintable(report.service),
                     report.kind, int(report.xml.size()));
        if (!options.reportFolder.isEmpty()) {
            QSaveFile file(QDir(options.reportFolder)
                               .filePath(QStringLiteral("%1-%2-%3.xml")
                                             .arg(report.service)
                                             .arg(reports.size() + 1, 4, 10, QLatin1Char('0'))
                                             .arg(report.kind)));
            if (file.open(QIODevice::WriteOnly)) {
                // QSaveFile writes to a temporary file and puts it in place at commit(), so a
                // reader of the folder does not meet half a report.
                file.write(report.xml);
                file.commit();
            }
        }
        reports.append(std::move(report));
    }

    // Accepted reports are answered with their kind ("1" install, "2" update, "3" actions, "4" uninstall).
    HttpResponse usageReport(const HttpRequest& r) {
        const auto body = parseReportBody(r.body);
        QString root;
        // The order of the tests matters: body is looked into only once it is known to be there,
        // and root only after a good parse. A body without "&opt=" has kind 0 and is refused here.
        // The refusal is the text "0" with status 200.
        if (!body || body->kind < 1 || body->kind > 4 || !isWellFormedXml(body->xml, &root) || root != "Root")
            return HttpResponse::text(200, "0");
        keep({QStringLiteral("usage"), body->kind, body->xml});
        return HttpResponse::text(200, QByteArray::number(body->kind));
    }

    HttpResponse feedbackReport(const HttpRequest& r) {
        const auto body = parseReportBody(r.body);
        QString root;
        // Feedback is the opposite case: it must carry no kind, or kind 0.
        if (!body || body->kind != 0 || !isWellFormedXml(body->xml, &root) || root != "Root")
            return HttpResponse::text(200, "0");
        keep({QStringLiteral("feedback"), 0, body->xml});
        return HttpResponse::text(200, "1");
    }

    // --- weather ---------------------------------------------------------------------

    // Weather made from the place: the same place always has the same weather.
    HttpResponse weather(const HttpRequest& r, int source) {
        bool latOk = false, lonOk = false;
        const double lat = r.query.queryItemValue("lat").toDouble(&latOk);
        const double lon = r.query.queryItemValue("lon").toDouble(&lonOk);
        if (!latOk || !lonOk || lat < -90 || lat > 90 || lon < -180 || lon > 180)
            return HttpResponse::text(400, "lat and lon are needed\n");
        // The digest of the rounded position takes the place of a random number. 52.52 and 13.40
        // become the key "5252,1340", so places that agree to two decimals share their weather.
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray::number(qRound(lat * 100)) + ',' + QByteArray::number(qRound(lon * 100)),
            QCryptographicHash::Md5);
        const int code = static_cast<unsigned char>(digest[0]) % 8;
        // It gets colder away from the equator: latitude 52.52 takes 17 off 25, and the digest
        // adds 0 to 5, so the result is 8 to 13. The cast to unsigned keeps the remainder from
        // being negative.
        const int temperature = 25 - int(qAbs(lat) / 3) + static_cast<unsigned char>(digest[1]) % 6;
        QJsonObject w{{"weatherCode", code},
                      {"temperature", temperature},
                      {"temperatureMin", temperature - 4},
                      {"temperatureMax", temperature + 3},
                      {"source", source}};
        if (source == 2) {
            // The forecast service adds the next three days: {"<day>": {code, lowest, highest}}.
            QJsonArray days;
            for (int i = 1; i <= 3; ++i) {
                // Each day lies at most 3 degrees from today's temperature. Bytes 2 to 4 of the
                // digest set the temperatures and bytes 5 to 7 the weather codes, so the three
                // days vary independently.
                const int t = temperature + static_cast<unsigned char>(digest[1 + i]) % 7 - 3;
                // The labels follow the current date, so they change from day to day while the
                // numbers for a place do not. The C locale keeps them English whatever the system
                // language.
                const QString label =
                    QLocale::c().dayName(QDate::currentDate().addDays(i).dayOfWeek(), QLocale::ShortFormat);
                days.append(
                    QJsonObject{{label, QJsonObject{{"weatherCode", static_cast<unsigned char>(digest[4 + i]) % 8},
                                                    {"temperatureMin", t - 4},
                                                    {"temperatureMax", t + 3}}}});
            }
            w.insert("forecast", days);
        }
        return jsonAnswer(QJsonDocument(w));
    }

    HttpResponse cities(const HttpRequest& r) {
        const QString name = r.query.queryItemValue("name", QUrl::FullyDecoded).trimmed();
        QJsonArray found;
        // Without this test an empty name would match every city, as every string starts with the
        // empty one. "ber" finds Berlin and Bern.
        if (!name.isEmpty())
            for (const City& c : kCities)
                if (QString::fromUtf8(c.city).startsWith(name, Qt::CaseInsensitive)) found.append(cityJson(c));
        return jsonAnswer(QJsonDocument(found));
    }

    // --- software centre -------------------------------------------------------------

    HttpResponse softwareHome(const HttpRequest&) {
        return page(sitePage(
            QStringLiteral("Recommended for your Mac"), QStringLiteral("Hand-picked applications, updated weekly."),
            QStringLiteral("<ul>\n"
                           "<li><a id=\"banner\" href=\"/software/recommend/?id=42\">Application of the week</a></li>\n"
                           "<li><a id=\"store\" href=\"/software/recommend/?id=43\" target=\"_blank\">Open in the "
                           "store</a></li>\n"
                           "</ul>\n")));
    }

    // One offer of a category's list: everything the list and the pages say of it.
    struct Offer {
        QString id, name, slug, store, page;
        int index = 0;
    };
    // Gives -1 for an unknown category; offer() counts on a known one, so its callers check first.
    static int categoryIndex(const QString& category) {
        for (int i = 0; i < int(std::size(kDiscountCategories)); ++i)
            if (category == QLatin1String(kDiscountCategories[i])) return i;
        return -1;
    }
    // Makes offer i (from 0) out of its two arguments and the server's address. Category
    // lifestyle, at index 2, with i = 0 gives the name "Lifestyle Helper 1", the id
    // com.example.lifestyle.helper1, the slug lifestyle-helper-1 and the number 420000001. The
    // category must be in the table and i + 1 below ten million, or the numbers run into the next
    // category.
    Offer offer(const QString& category, int i) const {
        Offer o;
        o.index = i;
        o.name = category;
        o.name[0] = o.name[0].toUpper();
        o.name += QStringLiteral(" Helper %1").arg(i + 1);
        o.id = QStringLiteral("com.example.%1.helper%2").arg(category).arg(i + 1);
        o.slug = o.name.toLower().replace(u' ', u'-');
        // Nine digits, one run of numbers per category.
        const qint64 number = 400000000 + qint64(categoryIndex(category)) * 10000000 + i + 1;
        o.store = base() + QStringLiteral("/app/%1/id%2?mt=12").arg(o.slug).arg(number);
        o.page = base() + QStringLiteral("/software/app/") + o.id;
        return o;
    }
    // "com.example.<category>.helper<N>" -> that offer, while N is in the list.
    std::optional<Offer> offerOf(const QString& id) const {
        const QStringList parts = id.split(u'.');
        if (parts.size() != 4 || parts[0] != QLatin1String("com") || parts[1] != QLatin1String("example") ||
            categoryIndex(parts[2]) < 0 || !parts[3].startsWith(QLatin1String("helper")))
            return std::nullopt;
        bool ok = false;
        // The number in the id counts from 1 while offers are indexed from 0, so helper1 is offer
        // 0. A number above the length of the list is not found, even though offer() could make
        // it.
        const int n = parts[3].mid(6).toInt(&ok);
        if (!ok || n < 1 || n > options.offersPerCategory) return std::nullopt;
        return offer(parts[2], n - 1);
    }

    QByteArray discountXml(const QString& category, const QString& country) const {
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.writeStartDocument();
        w.writeStartElement("result");
        w.writeStartElement("apps");
        const bool known = categoryIndex(category) >= 0;
        // An unknown category gives a valid document with an empty list, not an error.
        for (int i = 0; known && i < options.offersPerCategory; ++i) {
            const Offer o = offer(category, i);
            // Several values repeat in threes. For i = 4 the step is 1: version 1.4.0, rankScore
            // 3.75, rankCount 81, 3162112 bytes, and a price of 1.99 instead of 8.99, or 300
            // instead of 1200 for JP. With step 0 the price is 0.
            const int step = i % 3;
            w.writeStartElement("app");
            w.writeTextElement("bundle_id", o.id);
            w.writeTextElement("html_url", o.page);
            w.writeTextElement("linkUrl", o.store);
            w.writeTextElement("name", o.name);
            w.writeTextElement("type_name", category);
            w.writeTextElement("releaseDate", QStringLiteral("2026-0%1-1%2").arg(step + 1).arg(step));
            w.writeTextElement("version", QStringLiteral("1.%1.0").arg(i));
            w.writeTextElement("imageUrl", base() + QStringLiteral("/software/icons/%1.png").arg(o.id));
            w.writeTextElement("rankScore", QString::number(3.5 + step * 0.5 - (i / 3 % 4) * 0.25));
            w.writeTextElement("rankCount", QString::number(40 * (3 - step) + i / 3));
            w.writeTextElement("fileSize", QString::number(1048576 * (step + 2) + i * 4096));
            const bool yen = country == QLatin1String("JP");
            w.writeTextElement("oldPrice",
                               yen ? QString::number(600 * (step + 1)) : QStringLiteral("%1.99").arg(4 * (step + 1)));
            w.writeTextElement("price", step == 0 ? QStringLiteral("0")
                                        : yen     ? QString::number(300 * step)
                                                  : QStringLiteral("%1.99").arg(step));
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    }

    // An offer's page: its description and a link that opens its store page in a new window.
    HttpResponse offerPage(const HttpRequest& r) const {
        const auto o = offerOf(r.path.mid(QStringLiteral("/software/app/").size()));
        if (!o) return notFound();
        return page(
            sitePage(o->name, QStringLiteral("Version 1.%1.0, on offer this week.").arg(o->index),
                     QStringLiteral("<p><a id=\"store\" href=\"%1\" target=\"_blank\">View in the store</a></p>\n")
                         .arg(QString::fromUtf8(html(o->store)))));
    }

    // "/app/<name>/id<nine digits>": the store page an offer's store address leads to.
    HttpResponse storePage(const HttpRequest& r) const {
        const QString id = r.path.section(u'/', -1);
        bool ok = false;
        const qint64 number = id.startsWith(QLatin1String("id")) ? id.mid(2).toLongLong(&ok) : 0;
        // Takes the number apart as offer() built it: 420000001 gives category 2 and i = 0. Below
        // 400000000 the division rounds toward zero, so 399999999 still gives category 0, but i is
        // then -2 and the request is refused.
        const qint64 category = (number - 400000000) / 10000000, i = (number - 400000000) % 10000000 - 1;
        if (!ok || id.size() != 11 || category < 0 || category >= qint64(std::size(kDiscountCategories)) || i < 0 ||
            i >= options.offersPerCategory)
            return notFound();
        const Offer o = offer(QString::fromLatin1(kDiscountCategories[category]), int(i));
        // The number alone names the offer; comparing the path makes the slug count too, so
        // lifestyle-helper-1 must stand before id420000001.
        if (QUrl(o.store).path() != r.path) return notFound();
        return page(sitePage(o.name, QStringLiteral("In the store: ") + o.name));
    }

    HttpResponse discounts(const HttpRequest& r) {
        const QString category = r.query.queryItemValue("category", QUrl::FullyDecoded);
        const QString country = r.query.queryItemValue("country", QUrl::FullyDecoded);
        // The XML is encrypted as a whole and sent as Base64 text. When the cipher gives no result
        // the answer is 500, not the plain list.
        const auto cipher = desEncryptBase64(discountXml(category, country), options.discountKey, options.cipherIv);
        if (!cipher) return HttpResponse::text(500, "cipher unavailable\n");
        return HttpResponse::data("text/plain; charset=utf-8", *cipher);
    }

    // Updates are offered for every other application (by its identifier's digest),
    // one step above the installed version, as an archive of this server or,
    // with storeLinks, for a quarter of them as a store page.
    HttpResponse updates(const HttpRequest& r) {
        const QString text = r.form().queryItemValue("applist", QUrl::FullyDecoded);
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!doc.isObject() || !doc.object().value("applist").isArray())
            return HttpResponse::text(400, "applist is no list of applications\n");
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.writeStartDocument();
        w.writeStartElement("updates");
        int offered = 0;
        for (const QJsonValue& value : doc.object().value("applist").toArray()) {
            const QJsonObject app = value.toObject();
            const QString id = app.value("bundleid").toString();
            const QString version = app.value("version").toString();
            if (id.isEmpty() || version.isEmpty()) continue;
            // The digest decides whether an update is offered and whether it is a store page, so
            // an identifier is treated alike in every run. An odd first byte means no update.
            const QByteArray digest = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5);
            if (static_cast<unsigned char>(digest[0]) % 2) continue;
            const QString next = nextVersion(version);
            w.writeStartElement("app");
            w.writeTextElement("bundleid", id);
            w.writeTextElement("name", app.value("name").toString());
            w.writeTextElement("version", next);
            w.writeTextElement("description_simple", QStringLiteral("Fixes and small improvements."));
            QString description = QStringLiteral("<br/>Version %1<br/>Fixes and small improvements.").arg(next);
            if (options.resourceDescriptions) {
                const QString icon = base() + QStringLiteral("/software/icons/%1.png").arg(id);
                description += QStringLiteral(
                                   "<p><img src=\"%1\"/><img src=\"file:///etc/hostname\"/></p>"
                                   "<p><a href=\"%2\">Release notes</a> <a href=\"file:///etc/hostname\">Notes on "
                                   "this Mac</a></p>")
                                   .arg(icon, base() + QStringLiteral("/www/whatsnew/"));
            }
            w.writeTextElement("description", description);
            // offersStoreLink() tests the first byte again and then the second, which picks about
            // a quarter of the applications that reach this point.
            if (options.storeLinks && offersStoreLink(id)) {
                // A store page: "id" and nine digits name the offer there.
                const quint32 number = 100000000u + qFromBigEndian<quint32>(digest.constData() + 4) % 900000000u;
                // The remainder is below 900000000, so the number runs from 100000000 to 999999999
                // and has nine digits without padding.
                w.writeTextElement(
                    "downlink", QStringLiteral("https://apps.store.example/app/%1/id%2?mt=12")
                                    .arg(QString::fromUtf8(QUrl::toPercentEncoding(nameFromIdentifier(id).toLower())))
                                    .arg(number));
            } else {
                // Offered in turn as a zip archive, a disk image, a disk image with a
                // licence agreement and an installer package.
                static const char* const kinds[] = {"zip", "dmg", "sla.dmg", "pkg"};
                // The three texts are put in by one arg() call in a single pass, so a percent sign
                // of the encoded identifier is not taken for a placeholder. The counter moves only
                // for archives: the first is a zip, the fifth a zip again, and store pages in
                // between do not shift the turn.
                w.writeTextElement("downlink", base() + QStringLiteral("/software/files/%1-%2.%3")
                                                            .arg(QString::fromUtf8(QUrl::toPercentEncoding(id)), next,
                                                                 QLatin1String(kinds[offered++ % 4])));
            }
            w.writeTextElement("date", QStringLiteral("2026-03-01"));
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndDocument();
        return xmlAnswer(out);
    }

    // "/software/files/<identifier>-<version>.zip", ".dmg", ".sla.dmg" or ".pkg"
    HttpResponse updateArchive(const HttpRequest& r) {
        QString file = r.path.mid(QStringLiteral("/software/files/").size());
        if (file.contains(u'/')) return notFound();
        QString kind;
        // ".sla.dmg" has to be tried before ".dmg", which it also ends in; otherwise the version
        // would end in ".sla" and the kind be wrong. From com.example.paint-1.0.1.sla.dmg this
        // leaves com.example.paint-1.0.1 and the kind sla.dmg.
        for (const char* suffix : {".sla.dmg", ".zip", ".dmg", ".pkg"})
            if (file.endsWith(QLatin1String(suffix))) {
                kind = QString::fromLatin1(suffix + 1);
                file.chop(kind.size() + 1);
                break;
            }
        if (kind.isEmpty()) return notFound();
        // The last '-' separates the two, since an identifier may hold one itself. A dash at the
        // very start would mean an empty identifier.
        const qsizetype dash = file.lastIndexOf(u'-');
        if (dash <= 0) return notFound();
        const QString id = file.left(dash), version = file.mid(dash + 1);
        if (QVersionNumber::fromString(version).isNull()) return notFound();
        const QString name = nameFromIdentifier(id);
        // Zips are made anew for each request, so makeApplicationZip() has to give the same bytes
        // for the same arguments if a download is to be continued with a range.
        if (kind == QLatin1String("zip"))
            return HttpResponse::data("application/zip", makeApplicationZip(name, id, version));
        // Disk images and packages carry the time they were made: one address
        // answers the same bytes all run long, as a served file does, so that a
        // download continued with a range fits what it began with.
        {
            std::lock_guard lock(mutex);
            // The bytes are handed to the response while the lock is held, because another insert
            // could push the entry out of the cache.
            if (const QByteArray* kept = madeArchives.object(r.path))
                return HttpResponse::data("application/octet-stream", *kept);
        }
        // Made without the lock, so the mutex is free for others meanwhile; two requests may then
        // make the same archive, and the first one stored wins.
        const QByteArray made = kind == QLatin1String("pkg")
                                    ? makeApplicationPackage(name, id, version)
                                    : makeApplicationImage(name, id, version, kind == QLatin1String("sla.dmg"));
        if (made.isEmpty()) return HttpResponse::text(500, "could not be made\n");
        std::lock_guard lock(mutex);
        if (const QByteArray* kept = madeArchives.object(r.path))  // made meanwhile by another request
            return HttpResponse::data("application/octet-stream", *kept);
        // The cost is the size in bytes, against a limit of 64 << 20 = 67108864. QCache deletes an
        // object at once when it costs more than the limit, so the answer below uses made and not
        // the stored pointer.
        madeArchives.insert(r.path, new QByteArray(made), std::max<qsizetype>(made.size(), 1));
        return HttpResponse::data("application/octet-stream", made);
    }

    // The archive's answer, cut half-way for the applications named to be cut.
    HttpResponse cutWhenAsked(HttpResponse answer, const HttpRequest& r) const {
        // Splits at the last '-' as updateArchive() does, so com.example.paint-1.0.1.dmg is looked
        // up as com.example.paint. Only 2xx answers are cut; a 404 or 416 goes out whole.
        const QString file = r.path.mid(QStringLiteral("/software/files/").size());
        const QString id = file.left(file.lastIndexOf(u'-'));
        if (answer.status / 100 == 2 && options.cutUpdates.contains(id)) {
            // Half, rounded down. The announced length remains the full one, so the client can
            // tell that bytes are missing when the connection closes.
            answer.stallAfter = answer.body.size() / 2;
            answer.closeAfterStall = true;
        }
        return answer;
    }

    // An archive's answer for a "Range: bytes=<first>-[<last>]" request: 206
    // with that part, 416 for a range past the end; without a range (or with
    // one of another form, which a server may ignore) the whole archive.
    static HttpResponse withRange(const HttpRequest& r, HttpResponse whole) {
        const QByteArray range = r.header("Range").trimmed();
        if (whole.status != 200 || !range.startsWith("bytes=")) return whole;
        const QByteArray spec = range.mid(6);
        const qsizetype dash = spec.indexOf('-');
        // A '-' at the start, as in "bytes=-500", and several ranges with commas are of the other
        // forms: the whole archive answers them.
        if (dash <= 0 || spec.contains(',')) return whole;
        bool firstOk = false, lastOk = true;
        const qint64 first = spec.left(dash).toLongLong(&firstOk);
        const qint64 size = whole.body.size();
        qint64 last = size - 1;
        // Without an end the range runs to the last byte, and an end past it is pulled back. For
        // 1000 bytes, "500-" and "500-4999" both mean 500 to 999, answered as "bytes 500-999/1000"
        // with 500 bytes.
        if (dash + 1 < spec.size()) last = std::min(spec.mid(dash + 1).toLongLong(&lastOk), size - 1);
        if (!firstOk || !lastOk || first < 0) return whole;
        if (first >= size || last < first) {
            HttpResponse refused = HttpResponse::text(416, "");
            refused.headers.append({QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)});
            return refused;
        }
        HttpResponse part = HttpResponse::data(whole.contentType, whole.body.mid(first, last - first + 1));
        part.status = 206;
        part.headers.append(
            {QByteArray("Content-Range"),
             "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size)});
        return part;
    }

    // --- toolbox ---------------------------------------------------------------------

    static const Tool* toolNamed(const QString& name) {
        for (const Tool& t : kTools)
            if (name == QLatin1String(t.name)) return &t;
        return nullptr;
    }

    // The one recipe for a tool's zip: the catalogue takes size and checksum from it and
    // toolArchive() sends it, so both must go on using this function.
    static QByteArray toolZip(const Tool& t) { return makeApplicationZip(t.name, t.identifier, t.version); }

    HttpResponse toolCatalogue(const HttpRequest&) {
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.setAutoFormatting(true);
        w.writeStartDocument();
        w.writeStartElement("tools");
        for (const char* language : {"JP", "US"}) {
            w.writeStartElement("country");
            w.writeAttribute("language", language);
            for (const Tool& t : kTools) {
                w.writeStartElement("tool");
                w.writeTextElement("bundle_id", t.identifier);
                w.writeTextElement("name", t.name);
                w.writeTextElement("version", t.version);
                w.writeTextElement("icon_url", base() + QStringLiteral("/tools/icons/%1.png").arg(t.name));
                w.writeTextElement("description", t.description);
                w.writeTextElement("release_data", QStringLiteral("2026-02-01 10:00:00"));
                // The zip is made here only to be measured. filesize and md5_file fit a later
                // download as long as the same arguments give the same bytes.
                const QByteArray zip = toolZip(t);
                w.writeTextElement("filesize", QString::number(zip.size()));
                w.writeTextElement("download_link", base() + QStringLiteral("/tools/files/%1.zip").arg(t.name));
                w.writeTextElement("ratings", QString::number(t.ratings));
                w.writeTextElement("score", QString::number(t.scoreSum));
                w.writeTextElement("md5_file", QString::fromLatin1(hexDigest(zip)));
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndDocument();
        return xmlAnswer(out);
    }

    HttpResponse toolScores(const HttpRequest&) {
        QByteArray out;
        QXmlStreamWriter w(&out);
        w.writeStartDocument();
        w.writeStartElement("root");
        for (const Tool& t : kTools) {
            w.writeStartElement("tool");
            w.writeTextElement("bundle_id", t.identifier);
            w.writeTextElement("sum_ratings", QString::number(t.ratings));
            w.writeTextElement("sum_score", QString::number(t.scoreSum));
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndDocument();
        return xmlAnswer(out);
    }

    HttpResponse toolComment(const HttpRequest& r) {
        const QUrlQuery form = r.form();
        {
            // Taken down before the checks, so toolComments() also holds comments that are refused
            // below. Of a field sent twice the later value stays in the map.
            QVariantMap fields;
            for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded)) fields.insert(name, value);
            std::lock_guard lock(mutex);
            toolComments.append(fields);
        }
        bool scoreOk = false;
        const double score = form.queryItemValue("score").toDouble(&scoreOk);
        const QString id = form.queryItemValue("bundle", QUrl::FullyDecoded);
        const bool known = std::any_of(std::begin(kTools), std::end(kTools),
                                       [&](const Tool& t) { return id == QLatin1String(t.identifier); });
        // 0 and 10 are both allowed. The ratings in kTools are constants, so an accepted score
        // does not show up in toolScores().
        if (!known || !scoreOk || score < 0 || score > 10)
            return xmlAnswer(xmlElements("root", {{"status", "false"}, {"msg", "This rating could not be taken."}}));
        if (form.queryItemValue("content", QUrl::FullyDecoded).size() > 1000)
            return xmlAnswer(xmlElements("root", {{"status", "false"}, {"msg", "The comment is too long."}}));
        return xmlAnswer(xmlElements("root", {{"status", "true"}, {"msg", "Thank you for your rating."}}));
    }

    HttpResponse toolArchive(const HttpRequest& r) {
        QString name = r.path.mid(QStringLiteral("/tools/files/").size());
        if (!name.endsWith(QLatin1String(".zip"))) return notFound();
        name.chop(4);
        const Tool* t = toolNamed(name);
        if (!t) return notFound();
        QByteArray zip = toolZip(*t);
        // XOR with a value other than 0 is certain to change the byte, and the length stays the
        // same: filesize still fits and only md5_file shows the damage. The catalogue is made from
        // the unchanged zip.
        if (options.damagedTools.contains(name) && !zip.isEmpty())
            zip[zip.size() / 2] = char(zip[zip.size() / 2] ^ 0x5a);
        return HttpResponse::data("application/zip", zip);
    }

    HttpResponse toolIcon(const HttpRequest& r) {
        QString name = r.path.mid(QStringLiteral("/tools/icons/").size());
        if (!name.endsWith(QLatin1String(".png"))) return notFound();
        name.chop(4);
        return toolNamed(name) ? HttpResponse::data("image/png", makeIconPng(name)) : notFound();
    }

    // --- signature databases -----------------------------------------------------------

    // Files of the signature folder, by name; nothing outside it.
    HttpResponse signatureFile(const HttpRequest& r) {
        // An empty folder name would make QDir point at the current directory, so it means no
        // signatures at all.
        if (options.signatureFolder.isEmpty()) return notFound();
        const QString name = r.path.mid(QStringLiteral("/trojan/").size());
        // The path is already percent-decoded, so a slash sent as %2F is seen here as well. The
        // rule against a leading dot covers ".." along with hidden files.
        if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) return notFound();
        const QFileInfo info(QDir(options.signatureFolder).filePath(name));
        // isFile() follows links, so a link needs its own test.
        if (!info.isFile() || info.isSymLink()) return notFound();
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) return notFound();
        return HttpResponse::data("application/octet-stream", file.readAll());
    }
};

ServiceStandIn::ServiceStandIn(StandInOptions options) : d(std::make_unique<Impl>(std::move(options))) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
ServiceStandIn::~ServiceStandIn() = default;

bool ServiceStandIn::listen(quint16 port, const QHostAddress& address) { return d->server.listen(port, address); }
quint16 ServiceStandIn::port() const { return d->server.port(); }
QString ServiceStandIn::baseUrl() const { return d->base(); }

QVariantMap ServiceStandIn::settings() const {
    // Before listen() the port is 0 and the addresses lead nowhere, so call this afterwards. They
    // name the loopback address even when the server listens on others too.
    const QString b = d->base();
    // Query parts such as ?client=tarvon play no part in routing, which looks at the path only.
    // Two entries need something added: /software/discount is served with /show behind it, and
    // /trojan/ takes a file name.
    const QList<QPair<const char*, QString>> addresses = {
        {"urlVelbrinHelpPage", "/www/help/"},
        {"urlVelbrinFeedBackPage", "/www/feedback/"},
        {"urlVelbrinMainPage", "/www/"},
        {"urlVelbrinFormPage", "/forum/"},
        {"urlNewsLetterPage", "/www/newsletter/"},
        {"urlDonatePage", "/www/donate/"},
        {"urlVelbrinUninstallPage", "/www/uninstalled/"},
        {"urlUserSystemLoginPage", "/account/login?client=tarvon"},
        {"urlUserSystemCenter", "/account/center/"},
        {"urlUserSystemRegister", "/account/api/register"},
        {"urlUserSystemLogin", "/account/api/login"},
        {"urlUserSystemLoginCert", "/account/api/login-cert"},
        {"urlUserSystemModify", "/account/api/modify"},
        {"urlUserSystemLogout", "/account/api/logout"},
        {"urlUserSystemSend", "/account/api/action"},
        {"urlVelbrinNotification", "/service/notice"},
        {"urlVelbrinUpdateVersionXML", "/service/versions.xml"},
        {"urlVelbrinUpdateInfo", "/www/whatsnew/"},
        {"urlFeedBack", "/service/report"},
        {"urlVelbrinFeedBack", "/service/feedback"},
        {"urlTrojanUpdateXML", "/trojan/" + d->options.signatureList},
        {"urlTrojanUpdate", "/trojan/"},
        {"urlSoftwareUpdate", "/software/update"},
        {"urlSoftwareDiscount", "/software/discount"},
        {"urlSoftwareHome", "/software/recommend/?client=tarvon"},
        {"urlToolBoxVersion", "/tools/version"},
        {"urlToolBoxList", "/tools/list.xml"},
        {"urlToolBoxScore", "/tools/scores"},
        {"urlToolBoxComment", "/tools/comment"},
        {"urlGetIP", "/service/ip.xml"},
        {"urlGameHome", "/game/"},
        {"share_site_1", "/www/share/one/"},
        {"share_site_2", "/www/share/two/"},
        {"urlWeatherLocation", "/weather/location"},
        {"urlWeatherForecast", "/weather/forecast"},
        {"urlWeatherBasic", "/weather/basic"},
        {"urlWeatherCities", "/weather/cities"},
    };
    QVariantMap map;
    for (const auto& [key, path] : addresses) map.insert(QString::fromLatin1(key), b + path);
    return map;
}

QList<ReceivedReport> ServiceStandIn::reports() const {
    // The list is copied under the lock, so the caller can go through it while new reports come
    // in.
    std::lock_guard lock(d->mutex);
    return d->reports;
}

QList<QByteArray> ServiceStandIn::requests() const {
    std::lock_guard lock(d->mutex);
    return d->requests;
}

bool ServiceStandIn::offersStoreLink(const QString& identifier) {
    // Needs only the identifier, so a caller can tell beforehand which form an update will take.
    // The first byte must be even, the same test updates() makes; the second then picks one in
    // four, about an eighth of all identifiers.
    const QByteArray digest = QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Md5);
    return static_cast<unsigned char>(digest[0]) % 2 == 0 && static_cast<unsigned char>(digest[1]) % 4 == 0;
}

QList<QVariantMap> ServiceStandIn::toolComments() const {
    std::lock_guard lock(d->mutex);
    return d->toolComments;
}

// Goes straight to the handlers without a socket. Delay and stall are then only fields of the
// response, as HttpServer is what acts on them.
HttpResponse ServiceStandIn::handle(const HttpRequest& request) { return d->dispatch(request); }

}  // namespace vb::services
