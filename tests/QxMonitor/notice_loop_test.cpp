// The notice thread: the recommendation rule, the notice request and its
// document, the address check, the version list and the wait for the network.

#include <gtest/gtest.h>

#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "QxMonitor/QxMonitor/ThreadLoop/QxThreadLoop.h"
#include "QxMonitor/QxMonitor/ThreadLoop/QxVersionUtility.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxReachabilityManager.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"
#include "tools/services/services.h"

using vb::services::HttpResponse;

namespace {

// Checks the notice thread's steps, the version list and the reachability signal against a manual
// clock and local HTTP servers. Several cases call a step such as loopForInfoNotify directly on
// the test thread, then drainMain to run what the step queued for the main thread, and then read
// the Recorder. State passes between steps through the stored defaults: NotificationInfoIndex goes
// out with a request and is advanced by the document that comes back. One case starts the real
// thread and moves it along by advancing the clock, each time waiting first until the thread is
// asleep.
const QDateTime kNow(QDate(2013, 5, 3), QTime(10, 0));
constexpr double kDay = 86400;

class Recorder : public QxMonitorLoopDelegate {
public:
    void recommendThreadWork() override {
        // The loop normally works on a thread of its own, so its delegates rely on being called on
        // the main one.
        EXPECT_TRUE(vb::dispatch::isMainThread());
        ++recommends;
    }
    void warnInfoThreadWork(const QxInfoNotifyItem& item) override {
        EXPECT_TRUE(vb::dispatch::isMainThread());
        items.append(item);
    }
    int recommends = 0;
    QList<QxInfoNotifyItem> items;
};

class NoticeLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
        QxGlobalManager::initializeWithVersion(0);
    }
    void SetUp() override {
        vb::setClock(clock);
        vb::test::AppBundleSpec spec;
        spec.identifier = QStringLiteral("com.velbrin.tarvon");
        spec.shortVersion = QStringLiteral("2.1");
        // This language is what the notice request later sends as "language=en".
        spec.languages = {QStringLiteral("en")};
        setVersion(spec);
    }
    void TearDown() override {
        QxMonitorUserDefaults::setTarvonBundlePath({});
        vb::setClock(nullptr);
    }
    void setVersion(vb::test::AppBundleSpec spec) {
        QxMonitorUserDefaults::setTarvonBundlePath(root.appBundle("/Applications/VelbrinTarvonZd.app", spec));
    }
    // Builds the bundle without a language list; the recommendation case that uses it makes no
    // request.
    void setVersion(const QString& version) {
        vb::test::AppBundleSpec spec;
        spec.identifier = QStringLiteral("com.velbrin.tarvon");
        spec.shortVersion = version;
        setVersion(spec);
    }
    // One recorder takes both delegate roles. An empty address will do for the recommendation
    // rule, which asks no service.
    std::unique_ptr<QxThreadLoop> makeLoop(const QString& notice) {
        auto loop = std::make_unique<QxThreadLoop>(QxThreadLoop::Options{notice, false});
        loop->addRecommendLoopDelegate(recorder);
        loop->addWarnInfoLoopDelegate(recorder);
        return loop;
    }
    // Lets the main queue run what the loop handed to it.
    static void drainMain() {
        // Work run in one pass may queue more, which a single pass could leave behind.
        for (int i = 0; i < 3; ++i) vb::dispatch::processEvents();
    }
    vb::UserDefaults& defaults() { return vb::UserDefaults::standard(); }
    // Taken from kNow and not from the clock, so it stays the same when a case moves the clock
    // forward.
    double nowSeconds() const { return double(kNow.toMSecsSinceEpoch()) / 1000; }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>(kNow);
    vb::test::FixtureRoot root;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(NoticeLoopTest, RecommendationIsDueOncePerNewerVersionAfterFiveDays) {
    struct Case {
        const char* name;
        const char* current;
        QVariant lastVersion;  // invalid: none stored
        QVariant lastTime;     // seconds before now; invalid: none stored
        QVariant never;        // "NotificationNever"; invalid: none stored
        bool shown;
    };
    // Five days are 432000 seconds: an age of exactly that is due, 431999 is not. Versions compare
    // number by number, so 2.10 is newer than 2.3 because 10 is greater than 3. With no version
    // stored, the current one counts as newer.
    const QList<Case> cases = {
        {"first version, five days on", "2.1", {}, 5 * kDay, {}, true},
        {"a second short of five days", "2.1", {}, 5 * kDay - 1, {}, false},
        {"2.10 is newer than 2.3", "2.10", "2.3", 6 * kDay, {}, true},
        {"2.9 is older than 2.10", "2.9", "2.10", 6 * kDay, {}, false},
        {"1.2 equals 1.2.0", "1.2", "1.2.0", 6 * kDay, {}, false},
        {"never, even stored as NO", "2.1", {}, {}, false, false},
        {"never stored as YES", "2.10", "2.3", {}, true, false},
        {"no time yet: now is stored, nothing shown", "2.1", {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store, so what an earlier row wrote would otherwise decide the next.
        for (const char* key : {"NotifiRecommendLastVersion", "LastRecommendTime", "NotificationNever"})
            defaults().removeObjectForKey(key);
        if (c.lastVersion.isValid()) defaults().setObject(c.lastVersion, "NotifiRecommendLastVersion");
        // The table gives an age; what is stored is the moment itself, the current time less that
        // age.
        if (c.lastTime.isValid()) defaults().setDouble(nowSeconds() - c.lastTime.toDouble(), QxKey::LastRecommendTime);
        if (c.never.isValid()) defaults().setObject(c.never, QxKey::NotificationNever);
        setVersion(QString::fromLatin1(c.current));
        recorder->recommends = 0;

        auto loop = makeLoop({});
        loop->loopForShowRecommend();
        drainMain();

        EXPECT_EQ(recorder->recommends, c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(defaults().stringForKey("NotifiRecommendLastVersion"), c.current);
            EXPECT_DOUBLE_EQ(defaults().doubleForKey(QxKey::LastRecommendTime), nowSeconds());
            // Shown once: the same version is not offered again.
            clock->setDate(kNow.addDays(30));
            // Thirty days are well past the five-day wait, so only the stored version can hold
            // back a second offer.
            loop->loopForShowRecommend();
            drainMain();
            EXPECT_EQ(recorder->recommends, 1);
            // The following rows measure their ages from kNow again.
            clock->setDate(kNow);
        } else if (c.never.isValid()) {
            EXPECT_FALSE(defaults().objectForKey(QxKey::LastRecommendTime).isValid());
        } else if (!c.lastTime.isValid()) {
            EXPECT_DOUBLE_EQ(defaults().doubleForKey(QxKey::LastRecommendTime), nowSeconds());
        }
    }
}

TEST_F(NoticeLoopTest, NoticesFromTheStandInMapToItemsAndAdvanceTheIndex) {
    vb::services::ServiceStandIn services;
    ASSERT_TRUE(services.listen(0));
    auto loop = makeLoop(services.settings().value("urlVelbrinNotification").toString());
    defaults().setInteger(0, QxKey::NotificationInfoIndex);

    loop->loopForInfoNotify();
    drainMain();
    ASSERT_EQ(recorder->items.size(), 1);
    // Copied, since the list may move its items when the next notice is appended.
    const QxInfoNotifyItem text = recorder->items[0];
    EXPECT_EQ(text.windowType, 1);
    EXPECT_EQ(text.infoType, 1);
    EXPECT_EQ(text.headText, "Welcome to Velbrin");
    EXPECT_EQ(text.frameRect, QRectF(0, 0, 320, 180));
    EXPECT_EQ(text.contentText, "Clean your Mac once a week to keep it fast.");
    EXPECT_EQ(text.linkURL, services.baseUrl() + "/www/help/");
    EXPECT_TRUE(text.webDisplayURL.isEmpty());
    EXPECT_EQ(defaults().integerForKey(QxKey::NotificationInfoIndex), 1);

    // The stored index travels with the next request: the web notice comes next.
    loop->loopForInfoNotify();
    drainMain();
    ASSERT_EQ(recorder->items.size(), 2);
    const QxInfoNotifyItem web = recorder->items[1];
    // Type 0 is shown from a web address, so the text and the link stay empty; the text notice
    // above is the reverse.
    EXPECT_EQ(web.infoType, 0);
    EXPECT_EQ(web.webDisplayURL, services.baseUrl() + "/service/notice/2.html");
    EXPECT_TRUE(web.contentText.isEmpty());
    EXPECT_TRUE(web.linkURL.isEmpty());
    EXPECT_EQ(web.frameRect, QRectF(0, 0, 360, 240));
    EXPECT_EQ(defaults().integerForKey(QxKey::NotificationInfoIndex), 2);

    // No further notice: an empty answer changes nothing.
    loop->loopForInfoNotify();
    drainMain();
    EXPECT_EQ(recorder->items.size(), 2);
    EXPECT_EQ(defaults().integerForKey(QxKey::NotificationInfoIndex), 2);
}

TEST_F(NoticeLoopTest, RequestBodyAndUnusableAnswers) {
    vb::test::HttpTestServer server;
    // The routes below capture both by reference, so each row changes what is served by assigning
    // to them.
    QByteArray answer;
    QByteArray document;
    server.route("/notice", [&](const auto&) { return HttpResponse::data("text/plain", answer); });
    server.route("/doc.plist", [&](const auto&) { return HttpResponse::data("application/xml", document); });
    auto loop = makeLoop(server.url("/notice").toString());
    // The good document carries index 8, so a stored 7 or 8 afterwards tells whether a document
    // was accepted.
    defaults().setInteger(7, QxKey::NotificationInfoIndex);

    // The ampersand is escaped in the XML and has to come back as a plain "a&b" in the item's
    // text.
    const QByteArray goodDoc = vb::writePlist(QVariantMap{{"index", 8}, {"infotype", 1}, {"result", "a&b"}},
                                              vb::PlistFormat::Xml, vb::kOwnPlistBound);
    struct Case {
        const char* name;
        QByteArray answer;
        QByteArray document;
        bool handedOn;
    };
    const QString docUrl = server.url("/doc.plist").toString();
    // The ftp row names the right host and port and is still refused for its scheme. In the last
    // row the newline after the address must be stripped before the address is used.
    const QList<Case> cases = {
        {"empty answer", "", goodDoc, false},
        {"answer that is not UTF-8", "\xff\xfe" + docUrl.toUtf8(), goodDoc, false},
        {"another host", "https://elsewhere.example/doc.plist", goodDoc, false},
        {"another scheme", "ftp://127.0.0.1:" + QByteArray::number(server.port()) + "/doc.plist", goodDoc, false},
        {"a document that is no property list", docUrl.toUtf8(), "<html>", false},
        {"a property list that is no dictionary", docUrl.toUtf8(),
         vb::writePlist(QVariantList{1, 2}, vb::PlistFormat::Xml, vb::kOwnPlistBound), false},
        {"the service's own host, with a newline", docUrl.toUtf8() + "\n", goodDoc, true},
    };
    // The accepted row has to stay last: it stores 8, while the rows before it, and the later
    // check that each request says index=7, rely on 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        document = c.document;
        recorder->items.clear();
        const int before = server.hits("/notice");
        loop->loopForInfoNotify();
        drainMain();
        // The service is asked in every row, so a refusal can only come from what it answered.
        EXPECT_EQ(server.hits("/notice"), before + 1);
        EXPECT_EQ(recorder->items.size(), c.handedOn ? 1 : 0);
        EXPECT_EQ(defaults().integerForKey(QxKey::NotificationInfoIndex), c.handedOn ? 8 : 7);
    }
    // What the service was sent: a form with the language, the version and the index.
    QList<vb::services::HttpRequest> requests;
    // The server also records the fetches of the document, which are left out here.
    for (const auto& r : server.requests())
        if (r.path == "/notice") requests.append(r);
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().method, "POST");
    for (const auto& r : requests) EXPECT_EQ(r.body, "language=en&version=2.1&index=7");
    EXPECT_EQ(recorder->items.value(0).contentText, "a&b");
}

TEST_F(NoticeLoopTest, NoticeAddressesAreFollowedOnlyOnTheServicesHost) {
    struct Case {
        const char* service;
        const char* address;
        bool accepted;
    };
    const QList<Case> cases = {
        {"https://service.velbrin.example/notice", "https://service.velbrin.example/n/1.plist", true},
        {"https://service.velbrin.example/notice", "https://SERVICE.velbrin.example:443/n/1.plist", true},
        {"https://service.velbrin.example/notice", "http://service.velbrin.example/n/1.plist", false},
        {"https://service.velbrin.example/notice", "https://evil.example/n/1.plist", false},
        {"https://service.velbrin.example/notice", "https://service.velbrin.example:8443/n/1.plist", false},
        {"https://service.velbrin.example/notice", "https://user@service.velbrin.example/n/1.plist", false},
        {"https://service.velbrin.example/notice", "file:///etc/passwd", false},
        {"http://service.velbrin.example/notice", "http://service.velbrin.example/n/1.plist", false},
        {"http://127.0.0.1:8080/notice", "http://127.0.0.1:8080/n/1.plist", true},
        {"http://127.0.0.1:8080/notice", "http://127.0.0.1:8081/n/1.plist", false},
        {"http://127.0.0.1:8080/notice", "ftp://127.0.0.1:8080/n/1.plist", false},
    };
    for (const Case& c : cases) {
        // The loop is never started: the check needs just the service address it was made with,
        // and nothing is sent.
        QxThreadLoop loop({QString::fromLatin1(c.service), false});
        EXPECT_EQ(loop.acceptsNoticeAddress(QUrl(QString::fromLatin1(c.address))), c.accepted)
            << c.service << " -> " << c.address;
    }
}

TEST_F(NoticeLoopTest, ItemMappingTakesOnlyValuesOfTheirType) {
    // A value of the wrong type falls back to its default without spoiling the others: the string
    // "3" gives window type 0, the number 5 an empty heading, the unclosed rectangle a null one,
    // while infotype 2 and the text are taken.
    const QxInfoNotifyItem odd = QxThreadLoop::itemFromDocument({{"wndtype", "3"},
                                                                 {"infotype", 2},
                                                                 {"head", 5},
                                                                 {"displayrect", "{{1, 2}"},
                                                                 {"result", "text"},
                                                                 {"linkurl", QVariantList{}}});
    EXPECT_EQ(odd.windowType, 0);
    EXPECT_EQ(odd.infoType, 2);
    EXPECT_TRUE(odd.headText.isEmpty());
    EXPECT_TRUE(odd.frameRect.isNull());
    EXPECT_EQ(odd.contentText, "text");
    EXPECT_TRUE(odd.linkURL.isEmpty());
    EXPECT_FALSE(QxThreadLoop::dictWithContentsOfData("not a plist"));
    // Empty data gives no dictionary either, which callers can tell from an empty dictionary.
    EXPECT_FALSE(QxThreadLoop::dictWithContentsOfData({}));
}

TEST_F(NoticeLoopTest, VersionListNeedsExactlyOneVersionElement) {
    const QString id = QStringLiteral("com.velbrin.tarvon");
    struct Case {
        const char* name;
        QByteArray xml;
        std::optional<QString> version;
    };
    // Two filled Version elements in one product give no version, while a product whose Version is
    // empty is passed over for the next one of the same name. The product must sit directly under
    // the root. The last list lacks its closing tag, so the version already found is dropped: the
    // whole document has to parse.
    const QList<Case> cases = {
        {"one", "<p><com.velbrin.tarvon><Version>1.1.0</Version></com.velbrin.tarvon></p>", "1.1.0"},
        {"none", "<p><com.velbrin.tarvon><Build>7</Build></com.velbrin.tarvon></p>", std::nullopt},
        {"two", "<p><com.velbrin.tarvon><Version>1</Version><Version>2</Version></com.velbrin.tarvon></p>",
         std::nullopt},
        {"empty one goes on to the next",
         "<p><com.velbrin.tarvon><Version/></com.velbrin.tarvon>"
         "<com.velbrin.tarvon><Version>3.0</Version></com.velbrin.tarvon></p>",
         "3.0"},
        {"another product only", "<p><com.velbrin.tarvon.monitor><Version>9</Version></com.velbrin.tarvon.monitor></p>",
         std::nullopt},
        {"deeper elements of that name do not count",
         "<p><x><com.velbrin.tarvon><Version>1</Version></com.velbrin.tarvon></x></p>", std::nullopt},
        {"not well formed after the match", "<p><com.velbrin.tarvon><Version>1</Version></com.velbrin.tarvon>",
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(QxVersionUtility::versionFromList(c.xml, id), c.version) << c.name;

    struct Order {
        const char* a;
        const char* b;
        int result;
    };
    // Missing parts count as zero, so 1.2 equals 1.2.0 and an empty version equals "0". A part
    // with a suffix ranks above the plain one: 1.0b2 is newer than 1.0.
    for (const Order& o : {Order{"2.3", "2.10", -1}, Order{"1.2", "1.2.0", 0}, Order{"2.10", "2.9", 1},
                           Order{"10.0", "9.9.9", 1}, Order{"1.0b2", "1.0", 1}, Order{"", "0", 0}}) {
        EXPECT_EQ(QxVersionUtility::compareVersions(o.a, o.b), o.result) << o.a << " vs " << o.b;
        // The swapped comparison must give the exact opposite, so the result is -1, 0 or 1 and not
        // just a sign.
        EXPECT_EQ(QxVersionUtility::compareVersions(o.b, o.a), -o.result) << o.b << " vs " << o.a;
    }
}

TEST_F(NoticeLoopTest, CheckNewVersionPostsTheStandInsVersion) {
    vb::services::ServiceStandIn services;
    ASSERT_TRUE(services.listen(0));
    const QString settings = root.plist("/tmp/services.plist", services.settings());
    qputenv(QxGlobalManager::SettingsEnvironment, settings.toUtf8());
    // The manager already exists and holds its earlier settings, so it must read them again once
    // the variable names the new file.
    QxGlobalManager::sharedManager()->reload();

    QList<QVariantMap> posts;
    auto token = vb::NotificationCenter::defaultCenter().observe(
        QxVersionUtility::CheckNotification, nullptr, [&](const vb::Notification& n) { posts.append(n.userInfo); });
    QxVersionUtility::checkNewVersion();
    // The answer arrives later as a notification, so the events have to run until it is there.
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return !posts.isEmpty(); }));
    // The posted 1.1.0 is older than the installed 2.1: the version is reported as found, and
    // comparing is left to the receiver.
    EXPECT_EQ(posts.value(0).value(QxNotificationObjectKey).toString(), "1.1.0");
    EXPECT_EQ(QxVersionUtility::getCurrentVersion(), "2.1");

    // A list without the product: the notification comes without a version.
    vb::test::AppBundleSpec other;
    // The product is looked up in the list by the bundle's identifier, so changing it is enough to
    // find nothing.
    other.identifier = QStringLiteral("com.example.unknown");
    setVersion(other);
    // Without this the wait below would end at once on the first notification.
    posts.clear();
    QxVersionUtility::checkNewVersion();
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return !posts.isEmpty(); }));
    EXPECT_FALSE(posts.value(0).contains(QxNotificationObjectKey));
    // The variable goes first, so that the reload returns the shared manager to the settings used
    // without it.
    qunsetenv(QxGlobalManager::SettingsEnvironment);
    QxGlobalManager::sharedManager()->reload();
}

TEST_F(NoticeLoopTest, NothingIsAskedUntilTheNetworkIsReported) {
    vb::test::HttpTestServer server;
    server.route("/notice", [](const auto&) { return HttpResponse::text(200, ""); });
    auto loop = makeLoop(server.url("/notice").toString());
    loop->startLoopInfo();
    loop->startLoopInfo();  // a second start does nothing
    // The clock may be advanced only once the thread is asleep on it; moved earlier, the step
    // could pass before the thread began to wait.
    ASSERT_TRUE(clock->waitForSleepers(1));
    // Each round wakes the thread, which finds no network and goes back to sleep without a
    // request.
    for (int i = 0; i < 3; ++i) {
        clock->advanceSeconds(QxThreadLoop::OfflineSeconds);
        ASSERT_TRUE(clock->waitForSleepers(1));
    }
    EXPECT_EQ(server.hits("/notice"), 0);

    // The post reaches the loop before it returns, so the flag can be checked on the next line.
    vb::NotificationCenter::defaultCenter().postNotificationName(QxThreadLoop::ReachabilityNotification, nullptr,
                                                                 {{QxNotificationObjectKey, true}});
    EXPECT_TRUE(loop->netWorkConnet());
    // The thread is still in its offline sleep and sees the flag only on waking, so one more such
    // period has to pass.
    clock->advanceSeconds(QxThreadLoop::OfflineSeconds);
    ASSERT_TRUE(clock->waitForSleepers(1));  // asleep for the hour
    // Exactly one request also shows that the second start made no second thread, which would have
    // asked as well.
    EXPECT_EQ(server.hits("/notice"), 1);
    // One second short of the hour the thread must stay asleep; the single second added next
    // brings the second request.
    clock->advanceSeconds(QxThreadLoop::HourlySeconds - 1);
    EXPECT_EQ(server.hits("/notice"), 1);
    clock->advanceSeconds(1);
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(server.hits("/notice"), 2);

    // stop comes before releaseAll, so the thread, once woken, finds that it is to end instead of
    // beginning another round.
    loop->stop();
    clock->releaseAll();
}

TEST_F(NoticeLoopTest, TheReachabilityManagersNotificationReachesTheThread) {
    // Nothing is requested from this address, as the loop is not started. It listens for the
    // notification from its construction on.
    auto loop = makeLoop(QStringLiteral("http://127.0.0.1:9/notice"));
    auto source = std::make_unique<FakeReachabilitySource>(false);
    // Taken before the source is moved into the manager, which owns it from then on; the pointer
    // is good for as long as the manager lives.
    FakeReachabilitySource* fake = source.get();
    QxReachabilityManager manager(std::move(source));
    manager.startWatching();
    EXPECT_FALSE(loop->netWorkConnet());
    // The change passes from the source through the manager's notification to the loop within this
    // call, so no waiting is needed. The change back to false has to travel the same way.
    fake->set(true);
    EXPECT_TRUE(loop->netWorkConnet());
    fake->set(false);
    EXPECT_FALSE(loop->netWorkConnet());
}

}  // namespace
