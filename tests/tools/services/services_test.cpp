#include "tools/services/services.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"
#include "platform/values/plist.h"
#include "tests/support/qt_app.h"
#include "tools/services/fixture_files.h"
#include "tools/services/report_body.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using vb::http::Client;
using vb::http::Request;
using vb::services::ServiceStandIn;

namespace {

class ServicesTest : public ::testing::Test {
protected:
    // The order counts: the folders have to exist before their paths go into the options, and the
    // settings are read after listen() because port 0 lets the system choose the port that the
    // addresses carry.
    void SetUp() override {
        vb::test::ensureApp();
        ASSERT_TRUE(signatures.isValid());
        vb::services::StandInOptions options;
        options.signatureFolder = signatures.path();
        options.reportFolder = reportDir.path();
        services = std::make_unique<ServiceStandIn>(options);
        ASSERT_TRUE(services->listen(0));
        settings = services->settings();
    }

    // The suffix is joined as plain text, so it brings its own separator: "?lat=1" after a page,
    // "&mail=x" after a query, or a bare file name after a folder.
    QUrl address(const QString& key, const QString& suffix = {}) const {
        return QUrl(settings.value(key).toString() + suffix);
    }

    // An error status such as 404 still counts as a response, so tests can check it. Only a fetch
    // without any response fails here, and the test then goes on with an empty one.
    vb::http::Response get(const QUrl& url) {
        auto r = Client::shared().fetch(Request::get(url));
        EXPECT_TRUE(r) << url.toString().toStdString();
        return r ? *r : vb::http::Response{};
    }

    vb::http::Response post(const QUrl& url, const QList<QPair<QString, QString>>& fields) {
        auto r = Client::shared().fetch(Request::postForm(url, fields));
        EXPECT_TRUE(r) << url.toString().toStdString();
        return r ? *r : vb::http::Response{};
    }

    // The text of each first-level element under the root, by name.
    static QHash<QString, QString> xmlFields(const QByteArray& xml) {
        QHash<QString, QString> fields;
        QXmlStreamReader reader(xml);
        int depth = 0;
        // For <Root><State>0</State></Root>, Root brings the depth to 1 and State to 2.
        // readElementText then consumes State's end tag, so the depth is lowered by hand. A field
        // with a child element makes the reader report an error, and a repeated name keeps its
        // last value.
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement() && ++depth == 2)
                fields.insert(reader.name().toString(), reader.readElementText()), --depth;
            else if (reader.isEndElement())
                --depth;
        }
        EXPECT_FALSE(reader.hasError()) << xml.toStdString();
        return fields;
    }

    QTemporaryDir signatures;
    QTemporaryDir reportDir;
    // Declared after the folders, so it is destroyed before they are removed.
    std::unique_ptr<ServiceStandIn> services;
    QVariantMap settings;
};

TEST_F(ServicesTest, EveryAddressAnswersOnLoopback) {
    // The product's pages and lists answer GET; the services that take reports and forms answer POST.
    const QSet<QString> posted = {"urlUserSystemRegister",  "urlUserSystemLogin",  "urlUserSystemLoginCert",
                                  "urlUserSystemModify",    "urlUserSystemLogout", "urlUserSystemSend",
                                  "urlVelbrinNotification", "urlFeedBack",         "urlVelbrinFeedBack",
                                  "urlSoftwareUpdate",      "urlToolBoxComment"};
    // Addresses that are bases of others, and the signature list (its own test).
    const QSet<QString> bases = {"urlTrojanUpdate", "urlTrojanUpdateXML", "urlSoftwareDiscount", "urlWeatherForecast",
                                 "urlWeatherBasic"};
    // Without a lower bound the loop below would also pass on an empty map.
    ASSERT_GE(settings.size(), 30);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QUrl url(it.value().toString());
        EXPECT_EQ(url.host(), "127.0.0.1") << it.key().toStdString();
        // The bases are still held to the loopback host above; only the fetch is left out.
        if (bases.contains(it.key())) continue;
        // The same small form goes to every POST service. The empty list satisfies the software
        // update, which answers 400 to a list that is not JSON; the others report a refusal in the
        // body, still with status 200.
        auto r = posted.contains(it.key())
                     ? Client::shared().fetch(Request::postForm(url, {{"applist", "{\"applist\":[]}"}}))
                     : Client::shared().fetch(Request::get(url));
        ASSERT_TRUE(r) << it.key().toStdString();
        EXPECT_EQ(r->status, 200) << it.key().toStdString();
    }
    // Unknown paths, wrong methods.
    EXPECT_EQ(get(QUrl(services->baseUrl() + "/nothing/here")).status, 404);
    EXPECT_EQ(get(address("urlFeedBack")).status, 405);
}

TEST_F(ServicesTest, LoginPageHandsOverACertificateThatLogsIn) {
    // The page keeps the mail address it was given, escaped.
    auto r = get(address("urlUserSystemLoginPage", "&serialNumber=C02X&mail=%3Cb%3E%40x.org&r=-5"));
    // The query decodes to <b>@x.org. Unescaped, it would put markup into the page.
    EXPECT_TRUE(r.body.contains("value=\"&lt;b&gt;@x.org\"")) << r.body.toStdString();

    // Signing in on the page ends at an address carrying the certificate.
    r = post(QUrl(services->baseUrl() + "/account/login"), {{"email", "ann@example.org"}, {"password", "pw"}});
    ASSERT_EQ(r.status, 200);
    const QString final = r.url.toString();
    // The address posted to holds no certificate, so finding one in r.url shows that the answer
    // came from another address.
    ASSERT_TRUE(final.contains("certificate=")) << final.toStdString();
    const QString certificate = final.section("certificate=", 1);

    auto login = xmlFields(post(address("urlUserSystemLoginCert"), {{"Certificate", certificate}}).body);
    EXPECT_EQ(login["State"], "0");
    EXPECT_EQ(login["Email"], "ann@example.org");
    // The certificate is traded for a token here, and the token is what later calls send to name
    // the account.
    const QString token = login["Token"];
    ASSERT_FALSE(token.isEmpty());

    // Actions raise the experience; a stranger's token is refused with 60.
    auto after =
        xmlFields(post(address("urlUserSystemSend"), {{"Token", token}, {"Activity", "{\"11\":2,\"14\":1}"}}).body);
    EXPECT_EQ(after["State"], "0");
    EXPECT_EQ(after["Experience"], "15");
    EXPECT_EQ(xmlFields(post(address("urlUserSystemModify"), {{"Token", "T000"}}).body)["State"], "60");
    // A refusal is still well-formed XML, with the reason in State: 11 for an unknown certificate,
    // 20 below for a login with an empty password.
    EXPECT_EQ(xmlFields(post(address("urlUserSystemLoginCert"), {{"Certificate", "Cnope"}}).body)["State"], "11");
    EXPECT_EQ(
        xmlFields(post(address("urlUserSystemLogin"), {{"Email", "ann@example.org"}, {"Password", ""}}).body)["State"],
        "20");
    EXPECT_EQ(
        xmlFields(
            post(address("urlUserSystemRegister"), {{"Email", "bob@example.org"}, {"Password", "x"}}).body)["State"],
        "0");
}

TEST_F(ServicesTest, NoticesComeOneAfterAnother) {
    QStringList heads;
    // The index sent is the number of notices already seen. 0 brings notice 1, 1 brings notice 2,
    // and 2 brings an empty body that ends the loop; a service that never ran out would leave
    // three heads and fail the count.
    for (int index = 0; index < 3; ++index) {
        auto r = Client::shared().fetch(
            Request::postBody(address("urlVelbrinNotification"),
                              QStringLiteral("language=en&version=1.0.0&index=%1").arg(index).toUtf8()));
        ASSERT_TRUE(r);
        if (r->body.isEmpty()) break;
        // The answer is not the notice itself but the address of a property list that holds it.
        const auto doc = vb::readPlist(get(QUrl(QString::fromUtf8(r->body))).body);
        ASSERT_TRUE(doc.ok());
        const QVariantMap notice = doc.value.toMap();
        EXPECT_EQ(notice["index"].toInt(), index + 1);
        heads << notice["head"].toString();
        // A notice of infotype 0 has to lead to a page that can be fetched through result; for
        // another type a filled linkurl is enough.
        if (notice["infotype"].toInt() == 0)
            EXPECT_EQ(get(QUrl(notice["result"].toString())).status, 200);
        else
            EXPECT_FALSE(notice["linkurl"].toString().isEmpty());
    }
    EXPECT_EQ(heads.size(), 2);

    const QByteArray versions = get(address("urlVelbrinUpdateVersionXML")).body;
    EXPECT_TRUE(versions.contains("<com.velbrin.tarvon><Version>1.1.0</Version></com.velbrin.tarvon>"));
}

TEST_F(ServicesTest, ReportsAreTakenAndAnsweredWithTheirKind) {
    struct Case {
        QByteArray body;
        QByteArray answer;
    };
    // A report that is taken is answered with its own opt, a refused one with "0". Refused are
    // broken XML, a root other than Root, opt=9, a body without the application field, and a form
    // with a field too many. The encoded case needs its encoding, since a form would otherwise
    // split at the & inside the XML.
    const Case usage[] = {
        {"application=<Root><AppID>com.velbrin.tarvon</AppID><Mail>a&amp;b</Mail></Root>&opt=1", "1"},
        {"application=<Root><SeriaNumber>X</SeriaNumber></Root>&opt=3", "3"},
        {"application=<Root><unclosed></Root>&opt=2", "0"},
        {"application=<Other/>&opt=2", "0"},
        {"application=<Root/>&opt=9", "0"},
        {"garbage", "0"},
        // As a form: every field percent-encoded.
        {"application=" + QUrl::toPercentEncoding("<Root><Mail>a&amp;b=+%</Mail></Root>") + "&opt=2", "2"},
        {"application=%3CRoot%2F%3E&opt=2&extra=1", "0"},
    };
    for (const Case& c : usage) {
        auto r = Client::shared().fetch(Request::postBody(address("urlFeedBack"), c.body));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, c.answer) << c.body.toStdString();
    }
    // This service gets no opt at all and still takes the report.
    auto r = Client::shared().fetch(Request::postBody(address("urlVelbrinFeedBack"),
                                                      "application=<Root><flags>3,1</flags><state>1</state></Root>"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "1");

    const auto received = services->reports();
    // Four reports were taken: opt 1, opt 3, the encoded one with opt 2, and the one sent to the
    // other service. The refused ones leave no record.
    ASSERT_EQ(received.size(), 4);
    EXPECT_EQ(received[0].kind, 1);
    EXPECT_TRUE(received[0].xml.contains("a&amp;b"));
    // The + and % come back unchanged because they were sent as %2B and %25.
    EXPECT_EQ(received[2].xml, "<Root><Mail>a&amp;b=+%</Mail></Root>");
    EXPECT_EQ(received[3].service, "feedback");
    // Each report that was taken also leaves one file in the report folder.
    EXPECT_EQ(QDir(reportDir.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(ServicesTest, WeatherDependsOnlyOnThePlace) {
    const QJsonObject location = QJsonDocument::fromJson(get(address("urlWeatherLocation")).body).object();
    EXPECT_EQ(location["city"].toString(), "Berlin");
    const QString place =
        QStringLiteral("?lat=%1&lon=%2").arg(location["latitude"].toDouble()).arg(location["longitude"].toDouble());
    const QByteArray first = get(address("urlWeatherForecast", place)).body;
    const QJsonObject weather = QJsonDocument::fromJson(first).object();
    EXPECT_TRUE(weather.contains("weatherCode"));
    EXPECT_LE(weather["temperatureMin"].toInt(), weather["temperature"].toInt());
    // Asking again for the same place has to give the same bytes, so nothing in the forecast may
    // come from the clock or from chance.
    EXPECT_EQ(get(address("urlWeatherForecast", place)).body, first);
    // A latitude ends at 90 degrees, so 200 is refused rather than clamped.
    EXPECT_EQ(get(address("urlWeatherBasic", "?lat=200&lon=0")).status, 400);

    // The lower-case "to" finds names that begin with "To", so case is ignored; a name that
    // matches nothing gives an empty array, not an error.
    const QJsonArray found = QJsonDocument::fromJson(get(address("urlWeatherCities", "?name=to")).body).array();
    ASSERT_EQ(found.size(), 2);  // Tokyo, Toronto
    EXPECT_EQ(QJsonDocument::fromJson(get(address("urlWeatherCities", "?name=Atlantis")).body).array().size(), 0);
}

TEST_F(ServicesTest, SoftwareListsFollowWhatWasAsked) {
    const auto options = vb::services::StandInOptions{};
    const QByteArray cipher = get(address("urlSoftwareDiscount", "/show?&country=JP&category=game")).body;
    // DES takes a key of eight bytes. This list is opened with no more than the first eight of
    // discountKey and the next one with all of it, so both forms have to work.
    const auto plain = vb::services::desDecryptBase64(cipher, options.discountKey.left(8), options.cipherIv);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->count("<app>"), 3);
    EXPECT_TRUE(plain->contains("<type_name>game</type_name>"));
    EXPECT_TRUE(plain->contains("<price>0</price>"));
    const auto unknown =
        vb::services::desDecryptBase64(get(address("urlSoftwareDiscount", "/show?&country=US&category=cooking")).body,
                                       options.discountKey, options.cipherIv);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->count("<app>"), 0);

    // Each offer's page links its store address, which is its download address and leads to its store page.
    const QString base = services->baseUrl();
    const QString store = base + "/app/game-helper-2/id440000002?mt=12";
    EXPECT_TRUE(plain->contains(("<linkUrl>" + store.toHtmlEscaped() + "</linkUrl>").toUtf8()));
    EXPECT_TRUE(plain->contains(("<html_url>" + base + "/software/app/com.example.game.helper2</html_url>").toUtf8()));
    const QByteArray offerPage = get(QUrl(base + "/software/app/com.example.game.helper2")).body;
    EXPECT_TRUE(offerPage.contains(("href=\"" + store.toHtmlEscaped() + "\" target=\"_blank\"").toUtf8()))
        << offerPage.toStdString();
    EXPECT_TRUE(get(QUrl(store)).body.contains("Game Helper 2"));
    // In turn: an offer beyond the three of its category, an unknown category, the store page of
    // that fourth offer, a name paired with the id of its neighbour, and an id of the wrong form.
    // A store page is found only when name and id belong together.
    for (const char* missing : {"/software/app/com.example.game.helper4", "/software/app/com.example.cooking.helper1",
                                "/app/game-helper-4/id440000004", "/app/game-helper-2/id440000003", "/app/x/id4"})
        EXPECT_EQ(get(QUrl(base + missing)).status, 404) << missing;
    // As many offers as asked for.
    vb::services::StandInOptions many;
    many.offersPerCategory = 250;
    ServiceStandIn big(many);
    ASSERT_TRUE(big.listen(0));
    const auto bigList = vb::services::desDecryptBase64(
        get(QUrl(big.baseUrl() + "/software/discount/show?country=US&category=news")).body, many.discountKey,
        many.cipherIv);
    ASSERT_TRUE(bigList);
    EXPECT_EQ(bigList->count("<app>"), 250);
    // The last offer of the longer list has its page too, so the pages follow the same option as
    // the list.
    EXPECT_EQ(get(QUrl(big.baseUrl() + "/software/app/com.example.news.helper250")).status, 200);

    // Updates: one step above the installed version, for a fixed half of the applications.
    QStringList apps;
    for (int i = 0; i < 16; ++i)
        apps << QStringLiteral("{\"name\":\"App%1\",\"bundleid\":\"com.example.app%1\",\"version\":\"2.%1\"}").arg(i);
    const QByteArray answer =
        post(address("urlSoftwareUpdate"), {{"applist", "{\"applist\":[" + apps.join(',') + "]}"}}).body;
    const int offered = int(answer.count("<app>"));
    EXPECT_GT(offered, 0);
    EXPECT_LT(offered, 16);
    // The same question gets the same answer, so which applications have an update depends on the
    // request and not on chance.
    EXPECT_EQ(post(address("urlSoftwareUpdate"), {{"applist", "{\"applist\":[" + apps.join(',') + "]}"}}).body, answer);
    QXmlStreamReader reader(answer);
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (reader.isStartElement() && reader.name() == QLatin1String("downlink")) {
            const QUrl link(reader.readElementText());
            const auto zip = get(link);
            EXPECT_EQ(zip.status, 200) << link.toString().toStdString();
            // Zip archives begin with the letters PK.
            EXPECT_TRUE(zip.body.startsWith("PK"));
            break;
        }
        reader.readNext();
    }
    EXPECT_EQ(post(address("urlSoftwareUpdate"), {{"applist", "not json"}}).status, 400);
}

// The switches of the software updates: store pages for a quarter of the
// offers, descriptions with pictures and links, archives cut half-way; and
// the record of the requests received.
TEST(ServicesSwitches, StoreLinksResourceDescriptionsCutArchivesAndTheRequestRecord) {
    vb::test::ensureApp();
    vb::services::StandInOptions options;
    options.storeLinks = true;
    options.resourceDescriptions = true;
    options.cutUpdates = {QStringLiteral("com.example.app0")};
    ServiceStandIn services(options);
    // handle() is called without a socket below, but the links in its answers begin with
    // baseUrl(), and its port is settled by listen().
    ASSERT_TRUE(services.listen(0));
    QStringList apps;
    // A longer list than in the test above, so that both kinds of link turn up among the offers.
    for (int i = 0; i < 64; ++i)
        apps << QStringLiteral("{\"name\":\"App%1\",\"bundleid\":\"com.example.app%1\",\"version\":\"2.%1\"}").arg(i);
    vb::services::HttpRequest r;
    r.method = "POST";
    r.path = QStringLiteral("/software/update");
    r.target = "/software/update";
    r.body = "applist=" + QUrl::toPercentEncoding("{\"applist\":[" + apps.join(',') + "]}");
    const QByteArray answer = services.handle(r).body;

    int store = 0, archives = 0;
    QXmlStreamReader reader(answer);
    QString id;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        // The id is kept until the downlink of the same application, so bundleid has to come
        // before it. After readElementText the reader stands on the end tag of the same name, so
        // the comparisons that follow do not match by accident.
        if (reader.name() == QLatin1String("bundleid")) id = reader.readElementText();
        if (reader.name() == QLatin1String("description")) {
            const QString text = reader.readElementText();
            EXPECT_TRUE(text.contains("<img src=\"" + services.baseUrl() + "/software/icons/")) << text.toStdString();
            EXPECT_TRUE(text.contains("<img src=\"file:///")) << text.toStdString();
            EXPECT_TRUE(text.contains("<a href=\"" + services.baseUrl())) << text.toStdString();
            EXPECT_TRUE(text.contains("<a href=\"file:///")) << text.toStdString();
        }
        if (reader.name() != QLatin1String("downlink")) continue;
        const QString link = reader.readElementText();
        if (ServiceStandIn::offersStoreLink(id)) {
            ++store;
            EXPECT_TRUE(QRegularExpression("^https://apps\\.store\\.example/app/[a-z0-9]+/id[0-9]{9}\\?mt=12$")
                            .match(link)
                            .hasMatch())
                << link.toStdString();
        } else {
            ++archives;
            EXPECT_TRUE(link.startsWith(services.baseUrl() + "/software/files/" + id)) << link.toStdString();
        }
    }
    EXPECT_GT(store, 0);
    // With a quarter of the offers leading to the store, the archives are more: out of 32 offers,
    // 8 against 24.
    EXPECT_GT(archives, store);

    // The cut archive announces its whole size and sends half of it.
    vb::services::HttpRequest get;
    get.method = "GET";
    for (const char* path : {"/software/files/com.example.app0-2.1.zip", "/software/files/com.example.app1-2.1.zip"}) {
        get.path = QString::fromLatin1(path);
        get.target = path;
        const vb::services::HttpResponse archive = services.handle(get);
        ASSERT_EQ(archive.status, 200);
        const bool cut = get.path.contains("app0-");
        // stallAfter counts the body bytes sent before the stop: a body of 1001 bytes stops after
        // 500. An archive that is not cut has -1.
        EXPECT_EQ(archive.stallAfter, cut ? archive.body.size() / 2 : -1) << path;
        EXPECT_EQ(archive.closeAfterStall, cut) << path;
    }
    // handle() keeps the record itself, so requests that never crossed a socket are listed, in the
    // order they came.
    EXPECT_EQ(services.requests(),
              (QList<QByteArray>{"POST /software/update", "GET /software/files/com.example.app0-2.1.zip",
                                 "GET /software/files/com.example.app1-2.1.zip"}));
}

TEST_F(ServicesTest, ToolCatalogueMatchesItsArchivesAndScores) {
    const QByteArray catalogue = get(address("urlToolBoxList")).body;
    QXmlStreamReader reader(catalogue);
    QHash<QString, QString> tool;
    int checked = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        const QString name = reader.name().toString();
        // readElementText reports an error at a child element, so tool, tools and country are
        // stepped into instead of read as text. Emptying the map at each tool keeps the fields of
        // one from passing for those of the next.
        if (name == "tool")
            tool.clear();
        else if (name != "tools" && name != "country")
            tool[name] = reader.readElementText();
        // The check runs as soon as md5_file is known, so the link, size and icon of a tool have
        // to stand before its checksum.
        if (tool.contains("md5_file") && checked < 3) {
            const auto zip = get(QUrl(tool["download_link"]));
            // toHex gives lower-case digits, so the catalogue has to write its checksums that way.
            EXPECT_EQ(QCryptographicHash::hash(zip.body, QCryptographicHash::Md5).toHex(), tool["md5_file"].toLatin1());
            EXPECT_EQ(QString::number(zip.body.size()), tool["filesize"]);
            EXPECT_TRUE(get(QUrl(tool["icon_url"])).body.startsWith("\x89PNG"));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3);
    EXPECT_EQ(xmlFields(get(address("urlToolBoxVersion")).body)["version"], "3");
    EXPECT_EQ(get(address("urlToolBoxScore")).body.count("<tool>"), 3);

    auto rate = [&](const QString& bundle, const QString& score) {
        return xmlFields(post(address("urlToolBoxComment"),
                              {{"bundle", bundle}, {"version", "1.0"}, {"score", score}, {"mail", "a@b.cd"}})
                             .body)["status"];
    };
    EXPECT_EQ(rate("com.velbrin.toolbox.file", "8"), "true");
    // The score 11 is out of range and the next bundle is not in the catalogue. Both are refused
    // in the status field, with an answer that is still XML.
    EXPECT_EQ(rate("com.velbrin.toolbox.file", "11"), "false");
    EXPECT_EQ(rate("com.example.other", "8"), "false");
    EXPECT_EQ(xmlFields(get(address("urlGetIP")).body)["ip"], "127.0.0.1");
}

TEST_F(ServicesTest, ArchivesAnswerRangeRequests) {
    for (const char* path : {"/tools/files/VelbrinFile.zip", "/software/files/com.example.app-1.1.zip"}) {
        vb::services::HttpRequest r;
        r.method = "GET";
        r.path = QString::fromLatin1(path);
        r.target = path;
        const vb::services::HttpResponse whole = services->handle(r);
        ASSERT_EQ(whole.status, 200) << path;
        const qint64 size = whole.body.size();
        struct Case {
            QByteArray range;
            int status;
            // Both ends count, as in the header: 0 and 9 mean ten bytes.
            qint64 first, last;  // of the body, for 206
        };
        // For an archive of 1000 bytes, "10-" gives bytes 10 to 999, and "5-2000" is cut to end at
        // 999. "1000-" starts just past the last byte and gets 416. A unit other than bytes is
        // ignored, and the whole archive comes with 200.
        const Case cases[] = {
            {"bytes=10-", 206, 10, size - 1},
            {"bytes=0-9", 206, 0, 9},
            {"bytes=5-" + QByteArray::number(size * 2), 206, 5, size - 1},
            {"bytes=" + QByteArray::number(size) + "-", 416, 0, 0},
            {"bytes=-5", 200, 0, size - 1},  // a suffix range: the whole archive
            {"items=1-2", 200, 0, size - 1},
        };
        for (const Case& c : cases) {
            // Assigning the whole list drops the range of the case before.
            r.headers = {{"Range", c.range}};
            const vb::services::HttpResponse part = services->handle(r);
            EXPECT_EQ(part.status, c.status) << path << ' ' << c.range.constData();
            // A 416 has no part to compare, and a wrong status has already been reported.
            if (c.status == 416 || part.status != c.status) continue;
            EXPECT_EQ(part.body, whole.body.mid(c.first, c.last - c.first + 1)) << c.range.constData();
            if (c.status == 206) {
                EXPECT_TRUE(part.headers.contains({"Content-Range", "bytes " + QByteArray::number(c.first) + '-' +
                                                                        QByteArray::number(c.last) + '/' +
                                                                        QByteArray::number(size)}));
            }
        }
    }
}

TEST_F(ServicesTest, SignatureFilesComeFromTheirFolderOnly) {
    for (const char* name : {"update.list", "trojan_db_1.sql"}) {
        QFile f(QDir(signatures.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each file holds its own name, so an answer taken from the wrong file would show.
        f.write(QByteArray("bytes of ") + name);
    }
    EXPECT_EQ(get(address("urlTrojanUpdateXML")).body, "bytes of update.list");
    EXPECT_EQ(get(address("urlTrojanUpdate", "trojan_db_1.sql")).body, "bytes of trojan_db_1.sql");
    EXPECT_EQ(get(address("urlTrojanUpdate", "missing.sql")).status, 404);
    // This and the next address both spell ../secret once decoded, one hiding the slash and the
    // other the dots. Both are answered like a file that does not exist.
    EXPECT_EQ(get(address("urlTrojanUpdate", "..%2Fsecret")).status, 404);
    EXPECT_EQ(get(address("urlTrojanUpdate", "%2E%2E/secret")).status, 404);

    // The address is published even without a folder, and then answers 404.
    ServiceStandIn bare;  // no folder given
    ASSERT_TRUE(bare.listen(0));
    EXPECT_EQ(get(QUrl(bare.settings()["urlTrojanUpdateXML"].toString())).status, 404);
}

TEST_F(ServicesTest, ThePublicAddressAnswersAsAskedIncludingFaultily) {
    struct Case {
        const char* query;
        const char* status;  // "" when absent
        const char* ip;
        bool wellFormed;
    };
    const Case cases[] = {{"", "0", "127.0.0.1", true},
                          {"?answer=status1", "1", "127.0.0.1", true},
                          {"?answer=noip", "0", "", true},
                          {"?answer=slow&delay=300", "0", "127.0.0.1", true},
                          {"?answer=garbage", "", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto r = get(address("urlGetIP", QString::fromLatin1(c.query)));
        ASSERT_EQ(r.status, 200);
        // The broken answer still has status 200; only its body is wrong, and the reader reports
        // that once it has read to the end.
        if (!c.wellFormed) {
            QXmlStreamReader reader(r.body);
            while (!reader.atEnd()) reader.readNext();
            EXPECT_TRUE(reader.hasError());
            continue;
        }
        const auto fields = xmlFields(r.body);
        EXPECT_EQ(fields.value("status"), c.status);
        // value() gives a null string for a missing element, and that equals "", so the "noip"
        // case holds whether the element is absent or empty.
        EXPECT_EQ(fields.value("ip"), c.ip);
    }
    // The order matters to readers that stop at the address: status 1 comes after it.
    EXPECT_LT(get(address("urlGetIP", "?answer=status1")).body.indexOf("<ip>"),
              get(address("urlGetIP", "?answer=status1")).body.indexOf("<status>"));
    // An outside entity stands for the address.
    EXPECT_TRUE(get(address("urlGetIP", "?answer=entity")).body.contains("<!ENTITY ip SYSTEM"));
    // A slow answer: beyond a short time-out, it is not there.
    Request request = Request::get(address("urlGetIP", "?answer=slow&delay=3000"));
    // The service holds its answer for 3000 ms, so the client gives up after 500 and returns no
    // response. The 300 ms in the table stay within the default time-out.
    request.timeout = std::chrono::milliseconds(500);
    EXPECT_FALSE(Client::shared().fetch(request));
}

TEST(ReportBody, SplitsAtTheLastKind) {
    using vb::services::parseReportBody;
    // The XML itself contains "&opt=2", so cutting at the first such mark would lose the end of
    // the report; only the last one gives the kind.
    auto r = parseReportBody("application=<Root>a&opt=2&amp;</Root>&opt=3");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, 3);
    EXPECT_EQ(r->xml, "<Root>a&opt=2&amp;</Root>");
    r = parseReportBody("application=<Root/>");
    ASSERT_TRUE(r);
    // Without an opt the report is still taken, with kind 0.
    EXPECT_EQ(r->kind, 0);
    // Refused are a body without the application field, a kind that is not a number, and a kind of
    // four digits.
    EXPECT_FALSE(parseReportBody("opt=1"));
    EXPECT_FALSE(parseReportBody("application=<Root/>&opt=x"));
    EXPECT_FALSE(parseReportBody("application=<Root/>&opt=1234"));
}

TEST(FixtureFiles, SameInputSameBytes) {
    // A time stamp or a random value in the archive would break this equality. The version is part
    // of the content, so 1.1 gives other bytes than 1.0.
    EXPECT_EQ(vb::services::makeApplicationZip("A", "com.a", "1.0"),
              vb::services::makeApplicationZip("A", "com.a", "1.0"));
    EXPECT_NE(vb::services::makeApplicationZip("A", "com.a", "1.0"),
              vb::services::makeApplicationZip("A", "com.a", "1.1"));
    // The key has three bytes, fewer than the eight DES works with, and has to be accepted all the
    // same.
    const auto cipher = vb::services::desEncryptBase64("hello", "key", QByteArray(8, '\1'));
    ASSERT_TRUE(cipher);
    // The five bytes of "hello" are padded to a block of eight, which Base64 writes as 12
    // characters.
    EXPECT_EQ(cipher->size(), 12);  // one block
    EXPECT_EQ(vb::services::desDecryptBase64(*cipher, "key", QByteArray(8, '\1')), QByteArray("hello"));
}

}  // namespace

namespace {

// The settings the stand-in writes are the ones the product reads: every
// address of the product's settings points at the stand-in.
TEST(ServicesSettings, PointEveryProductAddressAtTheStandIn) {
    vb::test::ensureApp();
    ServiceStandIn services;
    ASSERT_TRUE(services.listen(0));
    QTemporaryDir dir;
    const QString path = dir.filePath("services.plist");
    ASSERT_TRUE(vb::writePlistFile(path, services.settings(), vb::PlistFormat::Xml, vb::kOwnPlistBound));
    const QByteArray previous = qgetenv(QxGlobalManager::SettingsEnvironment);
    qputenv(QxGlobalManager::SettingsEnvironment, QFile::encodeName(path));
    // The manager is shared by the whole process and may have read other settings before, so it
    // has to read them again once the variable points at the new file.
    QxGlobalManager::sharedManager()->reload();
    for (const QString& key : QxGlobalManager::addressKeys())
        EXPECT_TRUE(QxGlobalManager::sharedManager()->address(key).startsWith(services.baseUrl() + "/"))
            << key.toStdString();
    qputenv(QxGlobalManager::SettingsEnvironment, previous);
    QxGlobalManager::sharedManager()->reload();
}

// The program: listens, writes the settings, serves, and ends on SIGTERM.
TEST(ServicesProgram, WritesItsSettingsAndServes) {
    vb::test::ensureApp();
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath("services.plist");
    QProcess program;
    program.start(QStringLiteral(VELBRIN_SERVICES_PROGRAM), {"--port", "0", "--settings-out", settingsPath});
    ASSERT_TRUE(program.waitForStarted());
    // Waits for a whole line, since output can arrive in pieces, and stops early if the program
    // exits before printing one.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return program.canReadLine() || program.state() != QProcess::Running; }));
    const QByteArray line = program.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("velbrin-services: listening on http://127.0.0.1:")) << line.toStdString();
    // The file is read as soon as the line has appeared, so the program has to write its settings
    // before it prints.
    const QVariantMap settings = vb::readPlistFile(settingsPath).value.toMap();
    const QUrl versions(settings.value("urlVelbrinUpdateVersionXML").toString());
    // With the path removed, the address from the file has to equal the one in the printed line,
    // port included.
    ASSERT_EQ(QString::fromUtf8(line.mid(line.indexOf("http"))), versions.adjusted(QUrl::RemovePath).toString());
    const auto r = Client::shared().fetch(Request::get(versions));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    // A process killed by the signal would count as crashed, so a normal exit with code 0 shows
    // that the program caught SIGTERM and shut itself down.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
