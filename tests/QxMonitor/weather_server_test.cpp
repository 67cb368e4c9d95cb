// The weather server against the stand-in services: the refresh and its
// notices, the source fallback, the show switch, the saved place, city
// queries and the temperature unit.

#include <gtest/gtest.h>

#include "QxMonitor/QxMonitor/NetServer/QxNetServer.h"
#include "QxMonitor/QxMonitor/Weather/QxWeatherHelper.h"
#include "QxMonitor/QxMonitor/Weather/QxWeatherMonitorServer.h"
#include "QxMonitor/QxMonitor/Weather/QxWeatherUnits.h"
#include "outside/QxUtility/QxNetClient.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tools/services/services.h"

#include <atomic>
#include "platform/defaults/keys.h"

namespace {

// The weather helper with every source counted, and each one breakable.
class CountingHelper : public QxWeatherHelper {
public:
    using QxWeatherHelper::QxWeatherHelper;
    std::shared_ptr<QxLocationInfo> weatherLocation() override {
        ++asked0;
        return breakLocation ? nullptr : QxWeatherHelper::weatherLocation();
    }
    std::shared_ptr<QxWeatherInfo> weather2Withlat(double lat, double lon) override {
        ++asked2;
        return break2 ? nullptr : QxWeatherHelper::weather2Withlat(lat, lon);
    }
    std::shared_ptr<QxWeatherInfo> weather1Withlat(double lat, double lon) override {
        ++asked1;
        return break1 ? nullptr : QxWeatherHelper::weather1Withlat(lat, lon);
    }
    // Atomic, so the counts and switches stay well defined should the server call the helper from
    // another thread while the test reads or sets them.
    std::atomic<int> asked0{0}, asked1{0}, asked2{0};
    std::atomic<bool> breakLocation{false}, break1{false}, break2{false};
};

// A client of the main application, in process: records each call.
class Client : public vb::Vendable {
public:
    Client() {
        // Each handler copies the loop's pointer, which names a string literal and so stays valid
        // after the loop. It answers with an empty QVariant. Only the latest arguments are kept,
        // so a test has to look at lastArgs before the next call arrives.
        for (const char* selector : {"weatherShowChanged", "weatherLoadFinished", "weatherLoadFaild",
                                     "queryCitiesFinished:", "queryCitiesFaildWithError:", "userDefaultDidChange:obj:"})
            addMethod(QString::fromLatin1(selector), [this, selector](const QVariantList& args) {
                calls.append(QString::fromLatin1(selector));
                lastArgs = args;
                return QVariant();
            });
    }
    QStringList calls;
    QVariantList lastArgs;
};

class WeatherServerTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture object exists, so it can touch only process-wide state:
    // the Qt application and the defaults domain that the tests read and write.
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
    }
    void SetUp() override {
        ASSERT_TRUE(services.listen(0));
        const QVariantMap s = services.settings();
        // The four addresses are matched by position: location, forecast, basic, cities. Swapping
        // two would compile and send requests to the wrong service.
        addresses = {s.value("urlWeatherLocation").toString(), s.value("urlWeatherForecast").toString(),
                     s.value("urlWeatherBasic").toString(), s.value("urlWeatherCities").toString()};
        helper = std::make_shared<CountingHelper>(addresses);
        server = QxWeatherMonitorServer::create(helper);
        server->setClient(client);
        // All three notices go into posts in order of arrival, while finished grows only with
        // DidChanged. So finished.size() counts refresh outcomes and posts shows how they mix with
        // the other notices.
        for (const char* name :
             {QxWeatherMonitorServer::StartLoadNotification, QxWeatherMonitorServer::DidChangedNotification,
              QxWeatherMonitorServer::ShowChangedNotification})
            tokens.push_back(vb::NotificationCenter::defaultCenter().observe(
                QString::fromLatin1(name), nullptr, [this](const vb::Notification& n) {
                    posts.append(n.name);
                    if (n.name == QxWeatherMonitorServer::DidChangedNotification)
                        finished.append(n.userInfo.value(QxWeatherMonitorServer::FinishedKey).toBool());
                }));
    }
    vb::UserDefaults& defaults() { return vb::UserDefaults::standard(); }
    // Waits for the refresh's outcome.
    bool awaitOutcome(int count = 1) {
        // The count is cumulative over the test, so the wait after a second refresh has to ask for
        // 2; asking for 1 would be met by the first outcome. Waiting for loading() to end as well
        // lets the next refresh start from an idle server.
        return vb::dispatch::waitUntil([&] { return finished.size() >= count && !server->loading(); });
    }
    static void drainMain() {
        // Used where a test expects that nothing more happens. There is no condition to wait for
        // then, so a fixed number of event rounds gives queued deliveries a chance to show up.
        for (int i = 0; i < 5; ++i) vb::dispatch::processEvents();
    }

    vb::test::FixtureRoot root;
    vb::services::ServiceStandIn services;
    QxWeatherHelper::Addresses addresses;
    std::shared_ptr<CountingHelper> helper;
    std::shared_ptr<QxWeatherMonitorServer> server;
    std::shared_ptr<Client> client = std::make_shared<Client>();
    std::vector<vb::ObserverToken> tokens;
    QStringList posts;
    QList<bool> finished;
};

TEST_F(WeatherServerTest, FirstRefreshFindsThePlaceAndAnnouncesTheStartOnce) {
    server->refresh();
    ASSERT_TRUE(awaitOutcome());
    // Comparing whole lists checks order and number at once: one start, then one outcome, and
    // nothing else.
    EXPECT_EQ(posts, QStringList({"QxWeatherStartLoadNotification", "QxWeatherDidChangedNotification"}));
    EXPECT_EQ(finished, QList<bool>{true});
    EXPECT_EQ(client->calls, QStringList{"weatherLoadFinished"});
    ASSERT_TRUE(server->location());
    EXPECT_EQ(server->location()->city, "Berlin");
    // The found place is kept, not saved.
    EXPECT_FALSE(defaults().objectForKey(QxKey::kQxWeatherMonitorLocation).isValid());
    const auto weather = server->weatherInfo();
    ASSERT_TRUE(weather);
    // Source 2 is the one asked through weather2Withlat; with nothing broken it is the first
    // choice, and its answer also brings the three forecast entries.
    EXPECT_EQ(weather->source, 2);
    EXPECT_EQ(weather->forecast.size(), 3);
    EXPECT_EQ(helper->asked1, 0);  // the forecast answered: the basic source is not asked

    // Once weather is loaded, a refresh no longer announces a start.
    server->refresh();
    ASSERT_TRUE(awaitOutcome(2));
    EXPECT_EQ(posts.count("QxWeatherStartLoadNotification"), 1);
    // Still 1 after two refreshes: the place found by the first is held in memory and used again
    // by the second.
    EXPECT_EQ(helper->asked0, 1);

    // The weather crosses as an archive the main application reads.
    const auto copy =
        vb::unarchiveObject<QxWeatherInfo>(server->weatherInfoData().toByteArray(), {QxWeatherInfo::ClassName});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->forecast, weather->forecast);
    EXPECT_EQ(copy->temperature, weather->temperature);
}

TEST_F(WeatherServerTest, SourcesFallBackFromTwoToOneAndFailuresKeepTheOldWeather) {
    // Set before the first refresh, so source 2 is asked, gives null, and source 1 is asked in the
    // same refresh. That single refresh leaves both counters at 1.
    helper->break2 = true;
    server->refresh();
    ASSERT_TRUE(awaitOutcome());
    ASSERT_TRUE(server->weatherInfo());
    EXPECT_EQ(server->weatherInfo()->source, 1);
    EXPECT_EQ(helper->asked2, 1);
    EXPECT_EQ(helper->asked1, 1);

    // Both sources fail: the old weather stays and the failure is reported.
    const auto old = server->weatherInfo();
    helper->break1 = true;
    server->refresh();
    ASSERT_TRUE(awaitOutcome(2));
    // A failed refresh posts DidChanged too; only the value under FinishedKey tells the two
    // outcomes apart.
    EXPECT_EQ(finished, QList<bool>({true, false}));
    EXPECT_EQ(client->calls, QStringList({"weatherLoadFinished", "weatherLoadFaild"}));
    // This compares shared pointers, so the server has to hold the very same object, not an equal
    // copy.
    EXPECT_EQ(server->weatherInfo(), old);
}

TEST_F(WeatherServerTest, NoPlaceMeansNoWeatherRequest) {
    helper->breakLocation = true;
    server->refresh();
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(finished, QList<bool>{false});
    // Neither counter ever goes down, so a sum of 0 means that neither weather source was asked.
    EXPECT_EQ(helper->asked2 + helper->asked1, 0);
    EXPECT_FALSE(server->location());
}

TEST_F(WeatherServerTest, NothingRefreshesWhileTheWeatherIsNotShown) {
    auto clock = std::make_shared<vb::ManualClock>();
    // The manual clock has to be in place before startMonitor(), so that the refresh period runs
    // on it and the test can pass half an hour without waiting.
    vb::ScopedClock use(clock);
    defaults().setBool(false, QxKey::IsOpenWhetherFlag);
    server->startMonitor();
    EXPECT_TRUE(server->isMonitoring());
    // Two triggers are tried while the weather is hidden: a full period passing and a direct
    // refresh(). Neither may post a notice or even look up the place.
    clock->advanceSeconds(QxWeatherMonitorServer::RefreshSeconds);
    server->refresh();
    drainMain();
    EXPECT_FALSE(server->loading());
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_EQ(helper->asked0, 0);

    // Switched on by the caller, then announced: a refresh at once.
    defaults().setBool(true, QxKey::IsOpenWhetherFlag);
    server->setShowWeather(true);
    ASSERT_TRUE(awaitOutcome());
    // The switch is announced before the refresh it causes, both to the observers and to the
    // client, so it is the first entry in each list.
    EXPECT_EQ(posts.first(), "QxWeatherShowChangedNotification");
    EXPECT_EQ(client->calls.first(), "weatherShowChanged");

    // And from then on every half hour.
    clock->advanceSeconds(QxWeatherMonitorServer::RefreshSeconds);
    ASSERT_TRUE(awaitOutcome(2));
    server->stopMonitor();
    EXPECT_FALSE(server->isMonitoring());
    // A further period after stopMonitor() has to leave the outcomes at 2: one from switching on
    // and one from the timer.
    clock->advanceSeconds(QxWeatherMonitorServer::RefreshSeconds);
    drainMain();
    EXPECT_EQ(finished.size(), 2);
    // Switched off: told, not refreshed.
    server->setShowWeather(false);
    drainMain();
    // With the switch notice still last after the event rounds, no refresh outcome has followed
    // it.
    EXPECT_EQ(posts.last(), "QxWeatherShowChangedNotification");
}

TEST_F(WeatherServerTest, TheChosenPlaceIsSavedAndReadAtCreation) {
    auto paris = std::make_shared<QxLocationInfo>();
    paris->city = "Paris";
    paris->latitude = 48.86;
    paris->longitude = 2.35;
    server->setLocation(paris);
    // A second server made from the same helper shares no place with the first, so Paris can only
    // have reached it through the saved defaults.
    EXPECT_EQ(QxWeatherMonitorServer::create(helper)->location()->city, "Paris");
    server->refresh();
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(helper->asked0, 0);  // a known place is not looked up

    // From the main application: an archive of a place, anything else refused.
    auto copy = vb::unarchiveObject<QxLocationInfo>(server->locationData().toByteArray(), {QxLocationInfo::ClassName});
    ASSERT_TRUE(copy);
    copy->city = "Lyon";
    server->setLocationData(vb::archivedData(std::static_pointer_cast<vb::Archivable>(copy)));
    EXPECT_EQ(server->location()->city, "Lyon");
    server->setLocationData("garbage");
    EXPECT_EQ(server->location()->city, "Lyon");

    // Removed: the next start finds none; a saved value of another kind is ignored.
    server->setLocation(nullptr);
    EXPECT_FALSE(defaults().objectForKey(QxKey::kQxWeatherMonitorLocation).isValid());
    EXPECT_FALSE(QxWeatherMonitorServer::create(helper)->location());
    // Unlike the removal above, a value is present here but does not unarchive to a place;
    // creation has to go on as if none were saved.
    defaults().setObject(QByteArray("not an archive"), QxKey::kQxWeatherMonitorLocation);
    EXPECT_FALSE(QxWeatherMonitorServer::create(helper)->location());
}

TEST_F(WeatherServerTest, CityQueriesAnswerPlacesOrNothingWithAnError) {
    std::optional<vb::Result<QxLocationList>> answer;
    // Clears the last answer, starts the query and waits for the callback, so each call leaves the
    // result of its own query. The callback writes through references to this test's locals, which
    // is why the wait comes before returning.
    auto ask = [&](const std::shared_ptr<QxWeatherMonitorServer>& s, const QString& name) {
        answer.reset();
        s->citiesWithName(name, [&](const vb::Result<QxLocationList>& cities) {
            EXPECT_TRUE(vb::dispatch::isMainThread());
            answer = cities;
        });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return answer.has_value(); }));
    };
    ask(server, "to");
    // The optional is dereferenced first, so this tests the Result inside it: true for a list of
    // places, even an empty one, and false for an error.
    ASSERT_TRUE(*answer);
    ASSERT_EQ((*answer)->size(), 2);
    // The lower-case "to" finds names starting with "To", so case does not matter, and the order
    // of the places is part of what is expected.
    EXPECT_EQ((*answer)->at(0)->city, "Tokyo");
    EXPECT_EQ((*answer)->at(1)->city, "Toronto");
    ask(server, "Atlantis");
    ASSERT_TRUE(*answer);
    // For the callback an unknown city is a success with an empty list. The client path below
    // reports the same case as a failure without an error value.
    EXPECT_TRUE((*answer)->isEmpty());

    QxWeatherHelper::Addresses broken = addresses;
    broken.cities = services.baseUrl() + "/weather/none";
    auto failing = QxWeatherMonitorServer::create(std::make_shared<QxWeatherHelper>(broken));
    ask(failing, "to");
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().code, 404);

    // The main application's client: the places' archive, nothing, or the error's archive.
    server->queryCitiesWithName("ber");
    // The waits from here on expect 1, 2 and then 3 calls. They rely on each queryCitiesWithName()
    // making one client call and on the callback queries above making none.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !client->calls.isEmpty(); }));
    EXPECT_EQ(client->calls.last(), "queryCitiesFinished:");
    const QVariant places = vb::unarchiveValue(client->lastArgs.value(0).toByteArray(), {QxLocationInfo::ClassName});
    ASSERT_EQ(places.toList().size(), 2);  // Berlin, Bern
    EXPECT_EQ(vb::archivableFrom<QxLocationInfo>(places.toList()[1])->city, "Bern");

    server->queryCitiesWithName("Atlantis");
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return client->calls.size() == 2; }));
    EXPECT_EQ(client->calls.last(), "queryCitiesFaildWithError:");
    EXPECT_FALSE(client->lastArgs.value(0).isValid());

    failing->setClient(client);
    failing->queryCitiesWithName("to");
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return client->calls.size() == 3; }));
    EXPECT_EQ(client->calls.last(), "queryCitiesFaildWithError:");
    // The error crosses as a plain map with a code and a domain, so no class name has to be
    // allowed when it is read.
    const QVariantMap error = vb::unarchiveValue(client->lastArgs.value(0).toByteArray(), {}).toMap();
    EXPECT_EQ(error.value("code").toInt(), 404);
    EXPECT_EQ(error.value("domain").toString(), "weather");
}

TEST_F(WeatherServerTest, TemperatureTextsAndTheUnitRelay) {
    struct Case {
        double celsius;
        bool inCelsius;
        const char* text;
    };
    // 25.4 °C is 25.4 × 1.8 + 32 = 77.72, shown as 78, and -5.2 is shown as -5. The expected text
    // has a space before the degree sign for the two-digit values but none for 212.
    for (const Case& c : {Case{20.0, false, "68 °F"}, Case{25.4, false, "78 °F"}, Case{20.0, true, "20 °C"},
                          Case{100.0, false, "212°F"}, Case{-5.2, true, "-5 °C"}})
        EXPECT_EQ(qxWeatherTemperatureText(c.celsius, c.inCelsius), QString::fromUtf8(c.text)) << c.celsius;
    EXPECT_EQ(qxWeatherRangeText(20.0, 25.4, false), QString::fromUtf8("68 °F ~ 78 °F"));
    EXPECT_FALSE(qxWeatherUsesCelsius());  // missing reads as Fahrenheit

    // A change reaches the process in order and, through the monitor's server,
    // the main application's window.
    auto net = QxNetServer::sharedNetServer();
    ASSERT_TRUE(net);
    net->registerVelbrinMinDelegate(client);
    QList<QPair<QString, QVariant>> seen;
    // Declared after seen and so destroyed before it: the observers write to that list by
    // reference.
    std::vector<vb::ObserverToken> unitTokens;
    for (const char* name : {"tempSelectedType", "TempChangedNotification"})
        unitTokens.push_back(vb::NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(name), nullptr, [&](const vb::Notification& n) {
                seen.append({n.name, n.userInfo.value(QxNotificationObjectKey)});
            }));
    EXPECT_TRUE(qxSetWeatherTemperatureUnit(true));
    EXPECT_TRUE(qxWeatherUsesCelsius());
    EXPECT_EQ(seen, (QList<QPair<QString, QVariant>>{{"tempSelectedType", true}, {"TempChangedNotification", true}}));
    // Two notices are posted in the process, but the client gets one call, carrying the key and
    // the new value.
    EXPECT_EQ(client->calls, QStringList{"userDefaultDidChange:obj:"});
    EXPECT_EQ(client->lastArgs, (QVariantList{"tempSelectedType", true}));
    // The same unit again changes nothing.
    EXPECT_FALSE(qxSetWeatherTemperatureUnit(true));
    EXPECT_EQ(seen.size(), 2);
    // The net server is shared by the whole process, so the client is taken out again to keep
    // later tests from reaching it.
    net->removeAllDelegate();
}

}  // namespace
