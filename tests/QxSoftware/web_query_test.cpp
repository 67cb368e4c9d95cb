// The software services' queries: the string cipher against the openssl
// command, base64, the discount and update requests as the server receives
// them, their answers' reading, the answer cache, and the stand-in services.
#include "QxSoftware/QxSoftCenter/CryptUtility/CryptUtility.h"
#include "QxSoftware/QxSoftCenter/Model/QxWebQuery.h"

#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxWebUtility.h"
#include "platform/dispatch/dispatch.h"
#include "tests/support/fixture_root.h"
#include "tests/support/http_test_server.h"
#include "tests/support/openssl_command.h"
#include "tests/support/qt_app.h"
#include "tools/services/services.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using vb::services::HttpRequest;
using vb::services::HttpResponse;

namespace {

// Longer than the 8 bytes that DES takes; the cipher uses the first eight, as the comparison with
// openssl shows.
const QString kKey = QString::fromLatin1(QxWebQuery::kDefaultDiscountKey);

// Keeps the two names apart: the executable name is what the update request sends as "name", while
// the display name gives the bundle path and reappears in the answer's records. The size of 4096
// is looked for again there.
QxSoftRef app(const QString& executable, const QString& identifier, const QString& version,
              const QString& name = "App") {
    auto soft = std::make_shared<QxSoft>();
    soft->setExecutableName(executable);
    soft->setBundleID(identifier);
    soft->setVersion(version);
    soft->setAppName(name);
    soft->setBundlePath("/Applications/" + name + ".app");
    soft->setBundleSize(4096);
    return soft;
}

// The initialisation vector that CryptUtility uses, as the 16 hex digits the command line wants.
// In CBC mode it feeds the first block and through it the later ones, so both sides must use the
// same one.
QByteArray ivHex() { return QByteArray(reinterpret_cast<const char*>(g_iv), 8).toHex(); }

// DES-CBC cipher text of `plain` made by the openssl command.
QByteArray opensslDes(const QByteArray& plain, const QByteArray& key8) {
    // OpenSSL 3 keeps single DES in its legacy provider. Naming a provider stops the default one
    // from being loaded by itself, so both are named.
    return vb::test::opensslEnc({"-des-cbc", "-provider", "legacy", "-provider", "default", "-K",
                                 QString::fromLatin1(key8.toHex()), "-iv", QString::fromLatin1(ivHex())},
                                plain);
}

// Builds an answer in the form the discount service sends: DES cipher text written as base64. A
// failure to encipher gives an empty answer.
QByteArray enciphered(const QByteArray& xml, const QString& key = kKey) {
    return CryptUtility::encryptStr(QString::fromUtf8(xml), key).value_or(QString()).toUtf8();
}

// Six entries, of which the first and the last are complete. The four between them each lack one
// of name, identifier, page and download link, and the last has number fields that are not clean
// numbers.
const QByteArray kDiscountXml = R"(<?xml version="1.0"?>
<result><apps>
<app><bundle_id>com.example.one</bundle_id><html_url>https://w/one</html_url><linkUrl>https://d/one.zip</linkUrl>
<name>One</name><type_name>game</type_name><releaseDate>2026-01-10</releaseDate><version>1.2</version>
<imageUrl>https://i/one.png</imageUrl><rankScore>4.5</rankScore><rankCount>120</rankCount>
<fileSize>3145728</fileSize><oldPrice>4.99</oldPrice><price>0.00</price></app>
<app><bundle_id>com.example.noname</bundle_id><html_url>https://w/x</html_url><linkUrl>https://d/x.zip</linkUrl></app>
<app><name>No id</name><html_url>https://w/y</html_url><linkUrl>https://d/y.zip</linkUrl></app>
<app><bundle_id>com.example.nopage</bundle_id><name>No page</name><linkUrl>https://d/z.zip</linkUrl></app>
<app><bundle_id>com.example.nolink</bundle_id><name>No link</name><html_url>https://w/z</html_url></app>
<app><bundle_id>com.example.two</bundle_id><html_url>https://w/two</html_url><linkUrl>https://d/two.zip</linkUrl>
<name>Two</name><rankScore>bad</rankScore><rankCount>12abc</rankCount><fileSize>x</fileSize></app>
</apps></result>)";

// Points the process-wide settings at a test server for the length of one test, and offers helpers
// that turn the asynchronous queries into calls that return their result.
class WebQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureApp();
        // Both services live on the one server, told apart by path; the routes themselves are set
        // by the single tests.
        useAddresses({{"urlSoftwareDiscount", server_.url("/discount").toString()},
                      {"urlSoftwareUpdate", server_.url("/update").toString()}});
    }
    // The environment and the shared manager belong to the whole process, so the former value is
    // put back and read again before the next test.
    void TearDown() override {
        qputenv(QxGlobalManager::SettingsEnvironment, previousSettings_);
        QxGlobalManager::sharedManager()->reload();
    }
    // The variable must name the new file before reload(), which reads the addresses again. Tests
    // may call this a second time to move to other services.
    void useAddresses(const QVariantMap& addresses) {
        // The counter gives every call its own file: SetUp writes settings-1.plist and a later
        // call settings-2.plist.
        settings_ = root_.plist("/settings-" + QString::number(++settingsCount_) + ".plist", addresses);
        qputenv(QxGlobalManager::SettingsEnvironment, QFile::encodeName(settings_));
        QxGlobalManager::sharedManager()->reload();
    }

    // What one query handed to its handler. The call count is kept beside the result so that a
    // test can see the handler ran exactly once.
    struct Discount {
        int calls = 0;
        std::optional<QxNetworkSoftList> list;
        bool success = false;
    };
    // Sends the query and keeps the main thread's events running until the handler has been
    // called, for at most 10 seconds. The handler must come on the main thread, which is this one,
    // so no lock is needed around out.
    Discount discount(const QString& category) {
        Discount out;
        QxWebQuery::queryDiscountWithType(category, [&](std::optional<QxNetworkSoftList> list, bool success) {
            ++out.calls;
            EXPECT_TRUE(vb::dispatch::isMainThread());
            out.list = std::move(list);
            out.success = success;
        });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return out.calls > 0; }, 10s));
        return out;
    }
    struct Update {
        int calls = 0;
        std::optional<QxInstallSoftList> list;
        bool success = false;
    };
    // The same for the update service: waits for the handler and returns what it was given.
    Update update(const QList<QxSoftRef>& softs) {
        Update out;
        QxWebQuery::queryUpdateWithType(softs, [&](std::optional<QxInstallSoftList> list, bool success) {
            ++out.calls;
            out.list = std::move(list);
            out.success = success;
        });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return out.calls > 0; }, 10s));
        return out;
    }

    vb::test::FixtureRoot root_;
    vb::test::HttpTestServer server_;
    QString settings_;
    int settingsCount_ = 0;
    // Read while the fixture is constructed, before SetUp changes the variable.
    QByteArray previousSettings_ = qgetenv(QxGlobalManager::SettingsEnvironment);
};

// Each row is text and the bytes expected from it. Four characters carry three bytes, so in
// "QUJDQ" the fifth, with only 6 bits, gives nothing, while the 18 bits of "QUI" give two whole
// bytes. Padding in the middle and characters outside the alphabet refuse the whole text.
TEST(CryptUtility, Base64DecoderTakesBlanksAndPartialGroupsAndRejectsTheRest) {
    const struct {
        const char16_t* text;
        // No value means the text was refused, which differs from the empty bytes that an empty
        // text gives.
        std::optional<QByteArray> bytes;
    } rows[] = {
        {u"QUJD", QByteArray("ABC")}, {u"QU JD", QByteArray("ABC")}, {u"Q\tU\r\nJ\fD", QByteArray("ABC")},
        {u"QUI=", QByteArray("AB")},  {u"QUI", QByteArray("AB")},  // a trailing partial group gives its whole bytes
        {u"QQ==", QByteArray("A")},   {u"QUJDQ", QByteArray("ABC")}, {u"", QByteArray("")},
        {u"QU*D", std::nullopt},      {u"Q=JD", std::nullopt},       {u"QUJ\u00e9", std::nullopt},
    };
    for (const auto& row : rows) {
        // The table holds UTF-16 so that it can include a character outside ASCII.
        const QString text = QString::fromUtf16(row.text);
        EXPECT_EQ(CryptUtility::decodeBase64WithString(text), row.bytes) << text.toStdString();
    }
    // Encoding treats empty input differently from decoding: no data gives no text at all, not an
    // empty one.
    EXPECT_EQ(CryptUtility::encodeBase64WithData({}), std::nullopt);
    EXPECT_EQ(CryptUtility::encodeBase64WithString("ABC"), "QUJD");
}

// Uses the openssl command as an independent reference in both directions, so an error made alike
// in enciphering and deciphering would still show.
TEST(CryptUtility, DesMatchesTheOpensslCommandAndRejectsAWrongKey) {
    // The accented letters take two bytes each in UTF-8, which makes 30 bytes in all. That is no
    // multiple of the 8-byte block, so the padding is compared too.
    const QByteArray plain = "<result><apps/></result> \xc3\xa9t\xc3\xa9";
    // Keys cut to 8 bytes, or padded with zero bytes.
    const struct {
        QString key;
        // The key as openssl must get it, always 8 bytes. "short" has five letters and gets three
        // zero bytes, and the explicit length keeps them in the array.
        QByteArray key8;
    } keys[] = {{kKey, "VelbrinD"}, {"short", QByteArray("short\0\0\0", 8)}};
    for (const auto& k : keys) {
        const QByteArray reference = opensslDes(plain, k.key8);
        ASSERT_FALSE(reference.isEmpty()) << "openssl enc -des-cbc failed";
        // Key and vector are fixed, so equal input gives equal cipher text and the two results can
        // be compared as whole strings.
        EXPECT_EQ(CryptUtility::encryptStr(QString::fromUtf8(plain), k.key), QString::fromLatin1(reference.toBase64()));
        EXPECT_EQ(CryptUtility::decryptStr(QString::fromLatin1(reference.toBase64()), k.key), QString::fromUtf8(plain));
    }
    const QString cipher = *CryptUtility::encryptStr("hello, world", kKey);
    EXPECT_EQ(CryptUtility::decryptStr(cipher, kKey), "hello, world");
    // With a wrong key, or with text that is not base64, the result is no value rather than
    // garbage that a caller might go on to parse.
    EXPECT_EQ(CryptUtility::decryptStr(cipher, "another key"), std::nullopt);
    EXPECT_EQ(CryptUtility::decryptStr("QU*D", kKey), std::nullopt);
    // A missing input passes through as a missing result, so calls can be chained without a check
    // between them.
    EXPECT_EQ(CryptUtility::doCipher(std::nullopt, kKey, CryptUtility::Decipher), std::nullopt);
}

// The text form hashes up to the first zero character, so "abc", NUL, "def" has the digest of
// "abc". The data form hashes all 7 bytes and must differ.
TEST(CryptUtility, Md5OfTextStopsAtTheFirstNul) {
    EXPECT_EQ(CryptUtility::md5ForString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CryptUtility::md5ForString(QString::fromUtf8("abc\0def", 7)), CryptUtility::md5ForString("abc"));
    EXPECT_NE(CryptUtility::md5ForData(QByteArray("abc\0def", 7)), CryptUtility::md5ForString("abc"));
}

// A country other than Japan, France here, is sent as US. The "&" straight after the "?" is part
// of the expected address.
TEST_F(WebQueryTest, DiscountAddressTakesJapanOnlyForAJapaneseCountry) {
    const QString base = server_.url("/discount").toString();
    EXPECT_EQ(QxWebQuery::discountAddress("game", QString("JP")), base + "/show?&country=JP&category=game");
    EXPECT_EQ(QxWebQuery::discountAddress("game", QString("FR")), base + "/show?&country=US&category=game");
    // Without a table the key itself comes back: "US".
    EXPECT_EQ(QxWebQuery::discountAddress("news"), base + "/show?&country=US&category=news");
}

// An entry needs identifier, name, page and download link; the other fields may be missing, as
// they partly are in the second record. The final check falls back to a list with one null record,
// so a size of 0 proves that an empty list came back and not a missing one.
TEST_F(WebQueryTest, DiscountAnswerGivesRecordsWithTheirFieldsAndDropsIncompleteEntries) {
    const auto list = QxWebQuery::analyzeNetSoftXml(enciphered(kDiscountXml));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    // Several fields change their name on the way: html_url becomes the web link, linkUrl the
    // download link, type_name the category and releaseDate the latest update time.
    const QxNetworkSoft& one = *list->at(0);
    EXPECT_EQ(one.bundleID(), "com.example.one");
    EXPECT_EQ(one.webLink(), "https://w/one");
    EXPECT_EQ(one.downLink(), "https://d/one.zip");
    EXPECT_EQ(one.appName(), "One");
    EXPECT_EQ(one.category(), "game");
    EXPECT_EQ(one.latestUpdateTime(), "2026-01-10");
    EXPECT_EQ(one.version(), "1.2");
    EXPECT_EQ(one.iconLink(), "https://i/one.png");
    EXPECT_EQ(one.rank(), 4.5);
    EXPECT_EQ(one.rankCount(), 120);
    // The size is taken as a count of bytes without conversion: 3145728 is 3 * 1024 * 1024.
    EXPECT_EQ(one.bundleSize(), 3145728u);
    EXPECT_EQ(one.oldPrice(), "4.99");
    EXPECT_EQ(one.price(), "0.00");
    // Numbers read as C reads them: the leading number, else 0.
    const QxNetworkSoft& two = *list->at(1);
    EXPECT_EQ(two.appName(), "Two");
    // The three number fields were "bad", "12abc" and "x". Only the second begins with digits,
    // which are kept; a bad number does not cost the entry its place.
    EXPECT_EQ(two.rank(), 0);
    EXPECT_EQ(two.rankCount(), 12);
    EXPECT_EQ(two.bundleSize(), 0u);

    // Unreadable answers: not enciphered, wrong key, no XML, an entity declaration.
    EXPECT_FALSE(QxWebQuery::analyzeNetSoftXml(kDiscountXml));
    EXPECT_FALSE(QxWebQuery::analyzeNetSoftXml(enciphered(kDiscountXml, "other key")));
    EXPECT_FALSE(QxWebQuery::analyzeNetSoftXml(enciphered("<result><apps>")));
    // This answer is enciphered with the right key, so it is the reading of the XML that refuses
    // it. The declared entity would otherwise pull a local file into the text.
    EXPECT_FALSE(QxWebQuery::analyzeNetSoftXml(
        enciphered("<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><apps><a>&e;</a></apps></r>")));
    // No entries is an empty list.
    EXPECT_EQ(QxWebQuery::analyzeNetSoftXml(enciphered("<result/>")).value_or(QxNetworkSoftList{nullptr}).size(), 0);
}

// Switches the server between a good answer and three kinds of failure: an HTTP error, bytes that
// are no base64, and a proper answer under another key.
TEST_F(WebQueryTest, DiscountQueryFallsBackToTheLastGoodAnswer) {
    // Atomic, so the handler may read it on another thread while the test changes it between
    // queries.
    std::atomic<int> mode{0};
    server_.route("/discount/show", [&](const HttpRequest&) {
        switch (mode.load()) {
        case 0: return HttpResponse::text(200, enciphered(kDiscountXml));
        case 1: return HttpResponse::text(500, "down");
        case 2: return HttpResponse::text(200, "\x01\x02 garbage");
        default: return HttpResponse::text(200, enciphered(kDiscountXml, "other key"));
        }
    });
    // Nothing cached yet: a failure gives nothing and NO.
    mode = 1;
    Discount out = discount("game");
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.list);
    EXPECT_FALSE(out.success);

    mode = 0;
    out = discount("game");
    ASSERT_TRUE(out.list);
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.list->size(), 2);
    // To the caller the kept copy looks like a fresh success. The rounds also show that a bad
    // answer with status 200 does not overwrite the copy: after the garbage of round 2, round 3
    // still gets two records.
    for (int failing : {1, 2, 3}) {
        mode = failing;
        out = discount("game");
        EXPECT_TRUE(out.success) << failing;
        ASSERT_TRUE(out.list) << failing;
        EXPECT_EQ(out.list->size(), 2);
    }
    // Another category has its own address and no copy.
    out = discount("news");
    // The server is still failing here, in mode 3, and the copy kept for "game" must not be handed
    // out for "news".
    EXPECT_FALSE(out.list);
    EXPECT_FALSE(out.success);
    const HttpRequest first = server_.requests().first();
    EXPECT_EQ(first.target, "/discount/show?&country=US&category=game");
}

// A long answer is read off the main thread: while the answer queue is held
// (as deciphering thousands of offers holds it) the answers wait there, the
// main queue keeps running, and the handlers then come in the order the
// answers came, even when the later answer is the quicker to read.
TEST_F(WebQueryTest, AnswersAreReadOffTheMainThreadInTheirOrder) {
    // 2000 entries make this answer far slower to read than the two that follow it, so a quicker
    // one would overtake it if the order were not kept.
    QByteArray manyXml = "<result><apps>";
    for (int i = 0; i < 2000; ++i)
        manyXml += QStringLiteral(
                       "<app><bundle_id>com.example.g%1</bundle_id><html_url>https://w/%1</html_url>"
                       "<linkUrl>https://d/%1.zip</linkUrl><name>Game %1</name></app>")
                       .arg(i)
                       .toUtf8();
    manyXml += "</apps></result>";
    // Enciphered in advance, so the server's handler only has to hand the bytes out.
    const QByteArray many = enciphered(manyXml), few = enciphered(kDiscountXml);
    // The category comes last in the address, so its end is enough to tell the two queries apart.
    server_.route("/discount/show", [&](const HttpRequest& request) {
        return HttpResponse::text(200, request.target.endsWith("game") ? many : few);
    });
    server_.route("/update", [](const HttpRequest&) {
        return HttpResponse::text(200,
                                  "<updates><app><bundleid>com.example.mail</bundleid><version>2.0</version>"
                                  "</app></updates>");
    });

    std::atomic<bool> open{false};
    // Occupies the answer queue until the test opens it. The deadline frees the queue after 10
    // seconds even if that never happens, so a failing test cannot block it for good.
    QxWebQuery::answerQueue().async([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!open && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    });
    // Runs on every way out of the test, a failed ASSERT included. The blocking task refers to the
    // local open, so the queue must have finished it before the test returns; sync() waits for
    // that.
    const auto release = qScopeGuard([&] {
        open = true;
        QxWebQuery::answerQueue().sync([] {});
        vb::dispatch::processEvents();
    });
    QStringList order;
    // Sizes in the order of the handlers; -1 stands for a missing list.
    QList<qsizetype> sizes;
    // The preparation sees the list on the answer queue, before its handler.
    QHash<QString, QxNetworkSoftList> prepared;
    // Needed because the preparation writes the map on the answer queue while the handlers read it
    // on the main thread.
    std::mutex preparedLock;
    // Sends one discount query with a handler and a preparation. The category is captured by value
    // because both run after this call has returned.
    const auto query = [&](const QString& category) {
        QxWebQuery::queryDiscountWithType(
            category,
            [&, category](std::optional<QxNetworkSoftList> list, bool ok) {
                EXPECT_TRUE(vb::dispatch::isMainThread());
                EXPECT_TRUE(ok);
                order << category;
                sizes << (list ? list->size() : -1);
                std::lock_guard lock(preparedLock);
                // The lists hold shared pointers, so equality means the handler was given the very
                // records that the preparation saw.
                EXPECT_TRUE(list && prepared.value(category) == *list) << category.toStdString();
            },
            [&, category](const QxNetworkSoftList& list) {
                EXPECT_FALSE(vb::dispatch::isMainThread());
                std::lock_guard lock(preparedLock);
                prepared.insert(category, list);
            });
    };
    query("game");
    // Counts answers that have arrived but are not read yet. Waiting for each one before sending
    // the next fixes the order of arrival as game, update, news.
    ASSERT_TRUE(vb::dispatch::waitUntil([] { return QxWebQuery::answersInReading() == 1; }, 10s));
    // The update query goes to another service but shares the answer queue, so it has to keep its
    // place between the two discount answers.
    QxWebQuery::queryUpdateWithType({app("Mail", "com.example.mail", "1.0", "Mail")},
                                    [&](std::optional<QxInstallSoftList> list, bool ok) {
                                        EXPECT_TRUE(vb::dispatch::isMainThread());
                                        EXPECT_TRUE(ok);
                                        order << "update";
                                        sizes << (list ? list->size() : -1);
                                    });
    ASSERT_TRUE(vb::dispatch::waitUntil([] { return QxWebQuery::answersInReading() == 2; }, 10s));
    query("news");
    ASSERT_TRUE(vb::dispatch::waitUntil([] { return QxWebQuery::answersInReading() == 3; }, 10s));
    // The answers came and wait to be read; the main queue runs another block.
    bool ran = false;
    vb::dispatch::asyncMain([&] { ran = true; });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return ran; }, 10s));
    // Three answers are in and the main queue has just run, yet no handler may have been called
    // while the answer queue is held.
    EXPECT_TRUE(order.isEmpty());

    open = true;
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return order.size() == 3; }, 30s));
    EXPECT_EQ(order, QStringList({"game", "update", "news"}));
    // 2000 generated games, the one update for Mail, and the two complete entries of kDiscountXml.
    EXPECT_EQ(sizes, QList<qsizetype>({2000, 1, 2}));
    EXPECT_EQ(QxWebQuery::answersInReading(), 0);
}

// Checks the body as the server decodes it, then the escaping on the text builder alone.
TEST_F(WebQueryTest, UpdateRequestPostsTheApplicationsAsCompactJson) {
    server_.route("/update", [](const HttpRequest&) { return HttpResponse::text(200, "<updates/>"); });
    // The third application has no version and is left out of the request, so the expected JSON
    // names two. Its "name" values are the executable names; the display name "App" does not
    // appear.
    const Update out = update({app("Mail", "com.example.mail", "1.0"), app("Say \"Hi\"", "com.example.hi", "2.1"),
                               app("NoVersion", "com.example.nv", "")});
    EXPECT_TRUE(out.success);
    ASSERT_EQ(server_.requests().size(), 1);
    EXPECT_EQ(server_.requests().first().form().queryItemValue("applist", QUrl::FullyDecoded),
              R"({"applist":[{"name":"Mail","bundleid":"com.example.mail","version":"1.0"},)"
              R"({"name":"Say \"Hi\"","bundleid":"com.example.hi","version":"2.1"}]})");

    // Every value escaped as JSON requires, the version included.
    const struct {
        QString executable, identifier, version, json;
    } rows[] = {
        {"a\\b", "id", "1", R"({"name":"a\\b","bundleid":"id","version":"1"})"},
        {"a", "i\"d", "1\"2", R"({"name":"a","bundleid":"i\"d","version":"1\"2"})"},
        {"a\nb", "id\t", QString("1") + QChar(0x01), R"({"name":"a\nb","bundleid":"id\t","version":"1\u0001"})"},
        {QString::fromUtf8("é"), "id", "1", QString::fromUtf8(R"({"name":"é","bundleid":"id","version":"1"})")},
    };
    // Calls the builder directly with one application per row, so no request is needed.
    for (const auto& row : rows)
        EXPECT_EQ(QxWebQuery::updateAppList({app(row.executable, row.identifier, row.version)}),
                  "{\"applist\":[" + row.json + "]}")
            << row.json.toStdString();

    // An empty list answers at once, without a request.
    int calls = 0;
    // The handler runs before this call returns, so the count can be checked without waiting. A
    // caller must be ready for its handler to run inside the call.
    QxWebQuery::queryUpdateWithType({}, [&](std::optional<QxInstallSoftList> list, bool success) {
        ++calls;
        EXPECT_FALSE(list);
        EXPECT_FALSE(success);
    });
    EXPECT_EQ(calls, 1);
}

// The identifier decides when the entry has one; the executable name is tried when the element is
// absent. The answer also carries entries that must be dropped and stray text between entries.
TEST_F(WebQueryTest, UpdateAnswerMatchesByIdentifierThenExecutableName) {
    const QList<QxSoftRef> sent = {app("Mail", "com.example.mail", "1.0", "Mail"),
                                   app("Notes", "com.example.notes", "2.0", "Notes"),
                                   app("Clock", "com.example.clock", "3.0", "Clock")};
    // Mail matches by identifier although its name is "Whatever". Notes has an empty identifier
    // element and is dropped even though its name fits, while Clock has no such element and
    // matches by name. The unknown identifier belongs to nothing that was sent.
    const QByteArray answer = R"(<updates>
 <app><bundleid>com.example.mail</bundleid><name>Whatever</name><version>Version 1.5 (build 7)</version>
  <description_simple>1. New features</description_simple>
  <description>&lt;br&gt;&lt;br&gt;&lt;br&gt;  Better mail</description>
  <downlink>https://apps.example.com/Mail-1.5.zip</downlink><date>2026-03-01</date></app>
 <app><bundleid></bundleid><name>Notes</name><version>2.5</version></app>
 <app><name>Clock</name><version>3.1</version><downlink>ftp://x/clock.zip</downlink></app>
 <app><bundleid>com.example.unknown</bundleid><version>9</version></app>
 text between
</updates>)";
    const auto list = QxWebQuery::analyzeUpdateSoftXml(answer, sent);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    // Name, installed version and size come from the application that was sent; the answer adds
    // the latest version, the texts, the link and the date.
    const QxInstallSoft& mail = *list->at(0);
    EXPECT_EQ(mail.bundleID(), "com.example.mail");
    EXPECT_EQ(mail.appName(), "Mail");
    EXPECT_EQ(mail.version(), "1.0");
    EXPECT_EQ(mail.bundleSize(), 4096u);
    // The number is picked out of "Version 1.5 (build 7)", so later comparisons see a plain
    // version.
    EXPECT_EQ(mail.latestVersion(), "1.5");
    EXPECT_EQ(mail.simpleInfo(), "New features");
    // The breaks arrive as escaped markup, turn into <br> when the XML is read, and are then cut
    // from the start together with the blanks.
    EXPECT_EQ(mail.info(), "Better mail");
    EXPECT_EQ(mail.downLink(), "https://apps.example.com/Mail-1.5.zip");
    EXPECT_FALSE(mail.isAppstore());
    EXPECT_EQ(mail.latestUpdateTime(), "2026-03-01");
    // Stays in the list although its link is refused: the link is left empty and the offer itself
    // is kept.
    const QxInstallSoft& clock = *list->at(1);
    EXPECT_EQ(clock.bundleID(), "com.example.clock");
    EXPECT_EQ(clock.latestVersion(), "3.1");
    EXPECT_TRUE(clock.downLink().isEmpty());  // neither a store link nor https

    // XML that does not close and a byte that cannot occur in UTF-8 both give no list, as opposed
    // to the empty list of an answer without updates.
    EXPECT_FALSE(QxWebQuery::analyzeUpdateSoftXml("<updates>", sent));
    EXPECT_FALSE(QxWebQuery::analyzeUpdateSoftXml(QByteArray("<u>\xff</u>"), sent));
}

// A store link needs a long enough number after "id", in either case: nine digits pass and get the
// macappstore scheme, with the query cut off, while five do not. Other links must be https, except
// that plain http is taken for 127.0.0.1.
TEST(WebQueryLink, StoreLinksAndDownloadLinks) {
    const struct {
        QString text;
        // No value means the link is refused. "%FF%FE" is among these because its bytes are not
        // valid UTF-8 once decoded.
        std::optional<QString> link;
        bool store;
    } rows[] = {
        {"scheme://apps.store.example/app/foo/id123456789?mt=12",
         "macappstore://apps.store.example/app/foo/id123456789", true},
        {"scheme://apps.store.example/app/foo/id12345", "apps.store.example/app/foo/id12345", false},
        {"https://apps.store.example/app/ID987654321", "macappstore://apps.store.example/app/ID987654321", true},
        {"https://dl.example.com/a%20b.zip\r\n", "https://dl.example.com/a b.zip", false},
        {"https://dl.example.com/a.zip%", "https://dl.example.com/a.zip", false},  // trimmed until it decodes
        {"https://dl.example.com/a.zip%E", "https://dl.example.com/a.zip", false},
        {"http://127.0.0.1:8080/a.zip", "http://127.0.0.1:8080/a.zip", false},
        {"http://dl.example.com/a.zip", std::nullopt, false},
        {"file:///etc/passwd", std::nullopt, false},
        {"", std::nullopt, false},
        {"%FF%FE", std::nullopt, false},
    };
    for (const auto& row : rows) {
        // Starts as the opposite of the expected flag, so a row passes only if the function writes
        // the flag, for refused links too.
        bool store = !row.store;
        EXPECT_EQ(QxWebQuery::downLinkFromText(row.text, &store), row.link) << row.text.toStdString();
        EXPECT_EQ(store, row.store) << row.text.toStdString();
    }
    EXPECT_EQ(QxWebQuery::infoFromText("<br><br><br>  text"), "text");
    // Only leading breaks and blanks go, in either spelling of the tag; the break at the end
    // stays.
    EXPECT_EQ(QxWebQuery::infoFromText(" <br/><br> x <br>"), "x <br>");
    // The list number "1. " is cut from the front; the texts below have none and come back
    // unchanged.
    EXPECT_EQ(QxWebQuery::simpleInfoFromText("1. New features"), "New features");
    EXPECT_EQ(QxWebQuery::simpleInfoFromText("Fixes for Mail"), "Fixes for Mail");
    EXPECT_EQ(QxWebQuery::simpleInfoFromText("fixes for many Mail"), "fixes for many Mail");  // past the half
}

TEST_F(WebQueryTest, StandInServicesAnswerTheQueries) {
    vb::services::StandInOptions options;
    vb::services::ServiceStandIn services(options);
    // Port 0 lets the system pick a free one. The settings are asked for afterwards, since the
    // addresses must contain the port that was chosen.
    ASSERT_TRUE(services.listen(0));
    // Replaces the addresses that SetUp wrote, so this test does not use the fixture's server.
    useAddresses(services.settings());

    const Discount out = discount("game");
    ASSERT_TRUE(out.success);
    ASSERT_TRUE(out.list);
    ASSERT_EQ(out.list->size(), 3);
    for (const QxNetworkSoftRef& soft : *out.list) {
        EXPECT_TRUE(soft->bundleID().startsWith("com.example.game."));
        EXPECT_FALSE(soft->iconLink().isEmpty());
        EXPECT_GT(soft->bundleSize(), 0u);
    }

    // Eight applications, com.example.app0 to com.example.app7, each at version 1.0. The test does
    // not fix how many are offered an update, only that some are and that each offer is 1.1.
    QList<QxSoftRef> installed;
    for (int i = 0; i < 8; ++i)
        installed.append(app("App" + QString::number(i), "com.example.app" + QString::number(i), "1.0"));
    const Update updates = update(installed);
    ASSERT_TRUE(updates.success);
    ASSERT_TRUE(updates.list);
    EXPECT_FALSE(updates.list->isEmpty());
    // File suffixes of the offers in order. The comparison at the end is cut to the number of
    // offers, so with three of them only the first three kinds are checked.
    QStringList kinds;
    for (const QxInstallSoftRef& soft : *updates.list) {
        EXPECT_EQ(soft->latestVersion(), "1.1") << soft->bundleID().toStdString();
        kinds << soft->downLink().section('.', -1);
        EXPECT_TRUE(soft->supportInstall()) << soft->downLink().toStdString();
        EXPECT_FALSE(soft->isAppstore());
    }
    // Offered in turn as a zip archive, a disk image, a licensed one and a package.
    EXPECT_EQ(kinds.mid(0, 4), QStringList({"zip", "dmg", "dmg", "pkg"}).mid(0, kinds.size()));
}

}  // namespace
