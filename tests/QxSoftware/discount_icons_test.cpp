// The discount manager over a scripted query, and the offers' icon queue over
// a loopback server, the manual clock and a fake reachability.
#include "QxSoftware/QxSoftCenter/Model/QxDiscountManager.h"
#include "QxSoftware/QxSoftCenter/Model/QxIconHelper.h"

#include "outside/QxUtility/QxReachabilityManager.h"
#include "platform/bundles/locale.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/fixture_root.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace std::chrono_literals;
using vb::services::HttpRequest;
using vb::services::HttpResponse;

namespace {

// Leaves the price unset when none is given, because the default argument is a null string; the
// filter checks rely on that difference from "0.00". The identifier comes from the name, so offers
// of equal name share one until the test sets its own.
QxNetworkSoftRef offer(const QString& name, const QString& price = {}, double rank = 0, double rankCount = 0) {
    auto soft = std::make_shared<QxNetworkSoft>();
    soft->setAppName(name);
    soft->setBundleID("com.example." + name.toLower());
    if (!price.isNull()) soft->setPrice(price);
    soft->setRank(rank);
    soft->setRankCount(rankCount);
    return soft;
}

// A missing list and an empty one both come out as no names, so checks that must tell them apart
// read softsWithFlag() directly.
QStringList names(const std::optional<QxNetworkSoftList>& list) {
    QStringList out;
    if (list)
        for (const auto& soft : *list) out.append(soft->appName());
    return out;
}

// Stands in for the web query: it notes each category and keeps its handler, so the test chooses
// when and in which order the answers come. The returned query points to this object, which must
// therefore outlive the manager's use of it.
struct ScriptedQuery {
    QStringList started;
    QHash<QString, QxWebQuery::DiscountHandler> handlers;
    QxDiscountManager::Query query() {
        return [this](const QString& category, QxWebQuery::DiscountHandler handler) {
            started.append(category);
            handlers.insert(category, std::move(handler));
        };
    }
    // take() removes the handler before it runs, so each started query can be answered once; a
    // second answer needs a new refresh first.
    void answer(const QString& category, std::optional<QxNetworkSoftList> list, bool success) {
        handlers.take(category)(std::move(list), success);
    }
};

struct Posts {
    Posts() {
        vb::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(QxDiscountManagerChangedNotification), nullptr,
            [this](const vb::Notification& n) { infos.append(n.userInfo); });
    }
    ~Posts() { vb::NotificationCenter::defaultCenter().removeObserver(this); }
    QList<QVariantMap> infos;
};

TEST(DiscountManager, QueriesEveryCategoryOnceAndKeepsListsOnFailure) {
    vb::test::ensureApp();
    ScriptedQuery script;
    Posts posts;
    QxDiscountManager manager(script.query());
    EXPECT_EQ(script.started, QStringList({"utility", "lifestyle", "news", "audio", "game", "science"}));
    manager.refreshWithFlag(32);
    manager.timerMehthod();
    manager.refreshWithFlag(128);
    EXPECT_EQ(script.started.size(), 6) << "a running category's query started twice";
    EXPECT_EQ(manager.softsWithFlag(128), std::nullopt);
    EXPECT_EQ(manager.softsWithFlag(32), std::nullopt);
    // Flag 0 asks about all categories together and stays non-zero until the last one, game, is
    // answered.
    EXPECT_NE(manager.loadingWithFlag(0), 0);
    EXPECT_NE(manager.loadingWithFlag(32), 0);

    for (const char* category : {"utility", "lifestyle", "news", "audio", "science"})
        script.answer(category, QxNetworkSoftList{}, true);
    EXPECT_NE(manager.loadingWithFlag(0), 0) << "game still runs";
    EXPECT_EQ(manager.loadingWithFlag(2), 0);
    script.answer(
        "game",
        QxNetworkSoftList{offer("Beta", "1.99", 3, 50), offer("alpha", "0.00", 5, 10), offer("Gamma", {}, 4, 90)},
        true);
    EXPECT_EQ(manager.loadingWithFlag(0), 0);
    ASSERT_EQ(posts.infos.size(), 6);
    EXPECT_EQ(posts.infos.last().value(QxDiscountManagerFlagKey).toLongLong(), 32);
    // The answer came as Beta, alpha, Gamma. The posted list is in name order regardless of case;
    // comparing raw letters would put alpha last.
    EXPECT_EQ(names(posts.infos.last().value(QxDiscountManagerListKey).value<QxNetworkSoftList>()),
              QStringList({"alpha", "Beta", "Gamma"}));
    EXPECT_FALSE(posts.infos.first().contains(QxDiscountManagerListKey)) << "an empty list is posted without the key";

    // A failure keeps the list and still posts.
    manager.refreshWithFlag(32);
    script.answer("game", std::nullopt, false);
    EXPECT_EQ(posts.infos.size(), 7);
    EXPECT_EQ(names(manager.softsWithFlag(32)), QStringList({"alpha", "Beta", "Gamma"}));

    // Sorts and filters.
    manager.setSortFlag(1);
    // Sort flag 1 orders by rank count, highest first: 90, 50, 10.
    EXPECT_EQ(names(manager.softsWithFlag(32)), QStringList({"Gamma", "Beta", "alpha"}));
    manager.setSortFlag(2);
    // Sort flag 2 orders by the rank itself, highest first: 5, 4, 3.
    EXPECT_EQ(names(manager.softsWithFlag(32)), QStringList({"alpha", "Gamma", "Beta"}));
    manager.setFilterFlag(1);
    // Filter flag 1 keeps the offers that cost nothing: "0.00" and the one without a price stay,
    // 1.99 goes. The sort by rank still holds.
    EXPECT_EQ(names(manager.softsWithFlag(32)), QStringList({"alpha", "Gamma"}));
    manager.setFilterFlag(0);
    manager.setFilterString(QString::fromUtf8("GÁM"));
    EXPECT_EQ(names(manager.softsWithFlag(32)), QStringList({"Gamma"}));
    manager.setFilterString({});

    // An empty answer replaces the list and is posted without the list key.
    manager.refreshWithFlag(32);
    script.answer("game", QxNetworkSoftList{}, true);
    // The fallback list has one null entry, so a missing list gives size 1 and fails; only a
    // present, empty list gives 0.
    EXPECT_EQ(manager.softsWithFlag(32).value_or(QxNetworkSoftList{nullptr}).size(), 0);
    EXPECT_FALSE(posts.infos.last().contains(QxDiscountManagerListKey));
}

TEST(DiscountManager, NameOrderFollowsEachAnswerAndThePreferredLanguage) {
    vb::test::ensureApp();
    vb::test::FixtureRoot root;
    // The language list is held in memory once it has been read, so writing the file has no effect
    // on the order without the reload.
    const auto prefer = [&](const char* language) {
        root.plist("~/Library/Preferences/.GlobalPreferences.plist",
                   QVariantMap{{"AppleLanguages", QVariantList{QString::fromLatin1(language)}}});
        vb::reloadPreferredLanguages();
    };
    prefer("en");
    ScriptedQuery script;
    QxDiscountManager manager(script.query());
    auto same1 = offer("Same", "0"), same2 = offer("Same", "2.99");
    same1->setBundleID("first");
    same2->setBundleID("second");
    script.answer(
        "game",
        QxNetworkSoftList{offer("Zebra", "0"), same1, offer(QString::fromUtf8("Öl"), "0"), same2, offer("apple", "0")},
        true);
    const auto identifiers = [&] {
        QStringList out;
        for (const auto& soft : manager.softsWithFlag(32).value_or(QxNetworkSoftList{})) out.append(soft->bundleID());
        return out;
    };
    EXPECT_EQ(names(manager.softsWithFlag(32)),
              QStringList({"apple", QString::fromUtf8("Öl"), "Same", "Same", "Zebra"}));
    EXPECT_EQ(identifiers().mid(2, 2), QStringList({"first", "second"})) << "equal names keep the answer's order";
    manager.setFilterFlag(1);
    manager.setFilterString("E");
    EXPECT_EQ(names(manager.softsWithFlag(32)), QStringList({"apple", "Same", "Zebra"}));
    manager.setFilterFlag(0);
    manager.setFilterString({});

    prefer("sv");  // "Ö" after "Z"
    // No new answer came in between, so an order worked out for the earlier language may not be
    // reused.
    EXPECT_EQ(names(manager.softsWithFlag(32)),
              QStringList({"apple", "Same", "Same", "Zebra", QString::fromUtf8("Öl")}));

    // A later answer of the same size orders its own offers.
    manager.refreshWithFlag(32);
    // Five offers again, as before. The positions of the former order, 4 1 3 0 2, would give
    // Alpha, Charlie, Bravo, Delta, Echo here, so the check catches an order kept from the last
    // answer.
    script.answer("game",
                  QxNetworkSoftList{offer("Delta"), offer("Charlie"), offer("Echo"), offer("Bravo"), offer("Alpha")},
                  true);
    EXPECT_EQ(names(manager.softsWithFlag(32)), QStringList({"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    vb::reloadPreferredLanguages();  // read again under the next test's root
}

// The picture is 64 x 64, twice the side of the stored icon, so the size check also sees the
// scaling.
QByteArray pngData(Qt::GlobalColor color) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Serves icons from a loopback server and counts the change posts; reachability starts as
// reachable. Two of the tests call timerMethod() themselves, the third lets the manual clock tick.
class IconHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureApp();
        // The status is 200, so the transfer succeeds and the failure comes from the body, which
        // cannot be read as a picture.
        server_.route("/icons/text", [](const HttpRequest&) { return HttpResponse::text(200, "not a picture"); });
        server_.route("/icons/red", [](const HttpRequest&) {
            HttpResponse r = HttpResponse::text(200, "");
            r.contentType = "image/png";
            r.body = pngData(Qt::red);
            return r;
        });
        vb::NotificationCenter::defaultCenter().addObserver(this, QString::fromLatin1(QxSoftChangedNotification),
                                                            nullptr, [this](const vb::Notification&) { ++changes_; });
    }
    void TearDown() override { vb::NotificationCenter::defaultCenter().removeObserver(this); }

    // A query such as ?late reaches the same route but makes another address, and so another cache
    // entry.
    QxNetworkSoftRef withIcon(const QString& name, const QString& path) {
        auto soft = offer(name);
        soft->setIconLink(server_.url(path).toString());
        return soft;
    }
    // Waits for the downloads and for their cache writes, then runs the event loop for 50 ms with
    // a condition that never holds, so that posts still queued reach the counter.
    void waitIdle(QxIconHelper& helper) {
        EXPECT_TRUE(vb::dispatch::waitUntil(
            [&] { return helper.currentTaskArray().isEmpty() && helper.iconsInWriting() == 0; }, 10s));
        vb::dispatch::waitUntil([] { return false; }, 50ms);  // the change posts
    }

    std::shared_ptr<vb::ManualClock> clock_ = std::make_shared<vb::ManualClock>();
    vb::ScopedClock useClock_{clock_};
    vb::test::FixtureRoot root_;
    vb::test::HttpTestServer server_;
    QxReachabilityManager reachability_{std::make_unique<FakeReachabilitySource>(true)};
    int changes_ = 0;
};

TEST_F(IconHelperTest, QueueStartsFiveNewestFirstAndRetriesFailuresLast) {
    QxIconHelper helper(reachability_, QxWebDataCache(root_.folder("/cache")));
    QxNetworkSoftList softs;
    for (int i = 0; i < 7; ++i) softs.append(withIcon("App" + QString::number(i), "/icons/red"));
    auto failing = withIcon("Broken", "/icons/text");
    helper.refreshSoftIcon(failing);
    for (const auto& soft : softs) helper.refreshSoftIcon(soft);
    // Asking again moves the entry to the front. The queue now reads App2, App6, App5, App4, App3,
    // App1, App0, Broken, so the first five of these start in the first tick.
    helper.refreshSoftIcon(softs[2]);
    ASSERT_EQ(helper.downTaskArray().size(), 8) << "asking twice keeps one entry";
    EXPECT_EQ(helper.downTaskArray().first(), softs[2]);

    helper.timerMethod();
    EXPECT_EQ(helper.currentTaskArray().size(), 5);
    EXPECT_EQ(helper.currentTaskArray().first(), softs[2]);
    helper.timerMethod();
    EXPECT_EQ(helper.currentTaskArray().size(), 5) << "no sixth download while five run";
    waitIdle(helper);
    EXPECT_EQ(changes_, 5);
    // Naming QxSoft reads the stored icon; the record's own getter would give the placeholder and
    // could queue a download.
    EXPECT_EQ(softs[2]->QxSoft::icon().size(), QSize(32, 32));

    helper.timerMethod();  // the last two and the broken one
    waitIdle(helper);
    EXPECT_EQ(changes_, 7);
    // A failed record stays in the waiting list and is listed as failed as well; it posts no
    // change, so the count is 7 and not 8.
    EXPECT_EQ(helper.downTaskArray(), QxNetworkSoftList({failing}));
    EXPECT_EQ(helper.failedTaskArray(), QxNetworkSoftList({failing}));
    EXPECT_TRUE(failing->QxSoft::icon().isNull());

    // A failed icon is retried only when nothing else waits.
    auto late = withIcon("Late", "/icons/red?late");
    helper.refreshSoftIcon(late);
    helper.timerMethod();
    EXPECT_EQ(helper.currentTaskArray(), QxNetworkSoftList({late, failing}));
    waitIdle(helper);

    // Now cached: a new record of the same address gets it at once, without a post.
    const int before = changes_;
    auto again = withIcon("Again", "/icons/red");
    helper.refreshSoftIcon(again);
    EXPECT_FALSE(again->QxSoft::icon().isNull());
    EXPECT_FALSE(helper.downTaskArray().contains(again));
    vb::dispatch::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(changes_, before);
}

TEST_F(IconHelperTest, EntriesCachedBeforeTheHelperWasMadeAreFoundOnceItKnowsTheCache) {
    QxWebDataCache cache(root_.folder("/cache"));
    // The server has no route for this address, so the picture can only come from the cache.
    auto kept = withIcon("Kept", "/icons/kept");
    ASSERT_TRUE(cache.storeData(pngData(Qt::blue), kept->iconLink()));
    QxIconHelper helper(reachability_, cache);
    // The helper learns of the existing entries some time after its construction, so the lookup
    // has to wait for that.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return helper.knowsCachedEntries(); }, 10s));

    helper.refreshSoftIcon(kept);
    EXPECT_EQ(kept->QxSoft::icon().pixelColor(16, 16), QColor(Qt::blue)) << "a listed entry is read";
    auto missing = withIcon("Missing", "/icons/red?missing");
    helper.refreshSoftIcon(missing);
    EXPECT_EQ(helper.downTaskArray(), QxNetworkSoftList({missing}));

    // Its download stores it: a record of the same address asking later reads it from the cache.
    helper.timerMethod();
    waitIdle(helper);
    auto twin = withIcon("Twin", "/icons/red?missing");
    helper.refreshSoftIcon(twin);
    EXPECT_EQ(twin->QxSoft::icon().pixelColor(16, 16), QColor(Qt::red));
    EXPECT_EQ(server_.hits("/icons/red"), 1);
}

TEST_F(IconHelperTest, TimerFollowsReachabilityAndTheGetterGivesThePlaceholder) {
    auto source = std::make_unique<FakeReachabilitySource>(true);
    // Ownership passes to the manager below; this plain pointer stays valid as long as that
    // manager keeps the source.
    FakeReachabilitySource* fake = source.get();
    QxReachabilityManager reachability(std::move(source));
    reachability.startWatching();
    vb::dispatch::waitUntil([&] { return false; }, 20ms);
    // With true as the last argument the helper ticks on the clock; the other tests leave it out
    // and call timerMethod().
    QxIconHelper helper(reachability, QxWebDataCache(root_.folder("/cache")), true);
    EXPECT_EQ(helper.timerInterval(), 1);

    // The getter: no address, the placeholder and nothing queued.
    auto plain = offer("Plain");
    const QImage shown = plain->icon();
    EXPECT_FALSE(shown.isNull());
    EXPECT_EQ(shown, QxIconHelper::placeholder());
    EXPECT_TRUE(plain->QxSoft::icon().isNull()) << "the placeholder is not stored";
    EXPECT_TRUE(helper.downTaskArray().isEmpty());

    // With an address the getter queues it; one 1 s tick starts it.
    auto soft = withIcon("Red", "/icons/red");
    EXPECT_EQ(soft->icon(), QxIconHelper::placeholder());
    EXPECT_EQ(helper.downTaskArray(), QxNetworkSoftList({soft}));
    EXPECT_EQ(clock_->pendingTimerCount(), 1u);
    clock_->advance(1s);
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return helper.downTaskArray().isEmpty(); }, 10s));
    EXPECT_NE(soft->icon(), QxIconHelper::placeholder());
    EXPECT_EQ(server_.hits("/icons/red"), 1);

    // Unreachable: a tick every 30 s.
    fake->set(false);
    vb::dispatch::processEvents();
    EXPECT_EQ(helper.timerInterval(), 30);
    auto waiting = withIcon("Waiting", "/icons/red?waiting");
    helper.refreshSoftIcon(waiting);
    // 29 s are one short of the period. The 100 ms of real time would let a request started too
    // early reach the server before the count.
    clock_->advance(29s);
    vb::dispatch::waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(server_.hits("/icons/red"), 1);
    clock_->advance(1s);
    // Being unreachable slows the ticks but does not stop them: the loopback server still answers,
    // and the hits rise from 1 to 2.
    EXPECT_TRUE(vb::dispatch::waitUntil([&] { return helper.downTaskArray().isEmpty(); }, 10s));
    EXPECT_EQ(server_.hits("/icons/red"), 2);
}

}  // namespace
