// The main application's weather client against a scripted monitor in a
// process of its own: the connection through the monitor's server, the city
// search answered in order on the main thread (places, none, an error), the
// place and the weather as archives, the refresh's notifications, and what
// happens with no monitor at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include "outside/QxUtility/QxLocationInfo.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxWeatherMonitorClient.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "tests/support/qt_app.h"

namespace {

// Runs the weather client against a scripted server in another process, reached over the session
// bus, and gathers every notification the client posts. A test that expects answers calls
// startMonitor() first, then makeClient(), whose client sends its calls through the shared
// connection. Search answers and posts are queued for the main thread, so tests call drain()
// before they compare. TearDown() drops the client and the connection before it ends the server.
class WeatherClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        // Set before the server starts, so that the child process inherits it and both sides use
        // the same connection name. The process id keeps parallel runs apart.
        qputenv(QxNetClient::ConnectionNameEnvironment,
                QStringLiteral("com.velbrin.test.weather.p%1").arg(::getpid()).toUtf8());
    }
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
        // The empty name matches notifications of every name. An entry is the name alone, or the
        // name and the finished flag, as in "QxWeatherDidChangedNotification false".
        center.addObserver(this, "", nullptr, [this](const vb::Notification& n) {
            posts << n.name + (n.userInfo.isEmpty() ? "" : " " + n.userInfo.value("QxWeatherKeyFinished").toString());
        });
    }
    void TearDown() override {
        center.removeObserver(this);
        client.reset();
        // The shared client outlives the test; a connection left open would carry over into the
        // next one.
        QxNetClient::shareClient()->closeConnection();
        // The test without a monitor never starts the process, so there may be nothing to end.
        if (monitor.state() != QProcess::NotRunning) {
            monitor.kill();
            monitor.waitForFinished(5000);
        }
    }
    void startMonitor() {
        monitor.start(QStringLiteral(SCRIPTED_WEATHER_SERVER), QStringList{});
        // The server prints its line only once it is vended, so a call made after this finds it.
        ASSERT_TRUE(monitor.waitForReadyRead(10000));
        ASSERT_EQ(monitor.readLine().trimmed(), "ready");
    }
    void makeClient() {
        client = QxWeatherMonitorClient::create(
            [](const QString& selector, const QVariantList& args) {
                return QxNetClient::shareClient()->callServer(selector, args);
            },
            center);
    }
    // Lets the blocks and notifications queued for the main thread run.
    static void drain() {
        // Several turns, as one handled event may queue another.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Asks the root object directly, not through the weather client; the server does not record
    // this call among the selectors it returns.
    QStringList weatherCalls() { return QxNetClient::shareClient()->callServer("weatherCalls").value.toStringList(); }

    QProcess monitor;
    vb::NotificationCenter center;
    std::shared_ptr<QxWeatherMonitorClient> client;
    QStringList posts;
};

TEST_F(WeatherClientTest, SearchesAreAnsweredInTheirOrderOnTheMainThread) {
    startMonitor();
    makeClient();
    QStringList answers;
    QThread* main = QThread::currentThread();
    bool onMain = true;
    // Makes one handler per search. The name is copied because the parameter is gone when the
    // answer arrives; the other captures are locals of the test and outlive the drain.
    auto record = [&](const QString& name) {
        return [&, name](const QList<QxLocationInfoRef>& places, const QVariant& error) {
            onMain = onMain && QThread::currentThread() == main;
            QStringList titles;
            for (const QxLocationInfoRef& p : places)
                titles << QStringList{p->city, p->country, p->state, p->county}.join('|');
            // No match gives "Atlantis: " and an error gives "Broken:  error no answer", where the
            // two spaces come from the separator and the error part.
            answers << name + ": " + titles.join(" / ") +
                           (error.isValid() ? " error " + error.toMap().value("message").toString() : "");
        };
    };
    // All three are sent before the queue is drained, so each answer has to find its own handler.
    client->citiesWithName("Paris", record("Paris"));
    client->citiesWithName("Atlantis", record("Atlantis"));
    client->citiesWithName("Broken", record("Broken"));
    drain();
    EXPECT_EQ(answers, (QStringList{"Paris: Paris|France|Ile-de-France| / Paris|United States||Lamar County",
                                    "Atlantis: ", "Broken:  error no answer"}));
    EXPECT_TRUE(onMain);
}

TEST_F(WeatherClientTest, PlaceAndWeatherCrossAsArchivesAndRefreshTellsTheOutcome) {
    startMonitor();
    makeClient();
    EXPECT_EQ(client->location(), nullptr);
    EXPECT_FALSE(client->weatherInfo().has_value());
    EXPECT_FALSE(client->loading());

    // Without a place the refresh fails; the first one announces the start.
    client->refresh();
    drain();
    EXPECT_EQ(posts, (QStringList{"QxWeatherStartLoadNotification", "QxWeatherDidChangedNotification false"}));
    posts.clear();

    auto lyon = std::make_shared<QxLocationInfo>();
    lyon->city = "Lyon";
    lyon->country = "France";
    lyon->county = "Rhône";
    lyon->latitude = 45.76;
    lyon->longitude = 4.84;
    client->setLocation(lyon);
    client->refresh();
    drain();
    EXPECT_EQ(posts, (QStringList{"QxWeatherStartLoadNotification", "QxWeatherDidChangedNotification true"}));

    // Comes back from the server, which kept only the archive it was sent.
    const QxLocationInfoRef back = client->location();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->city, "Lyon");
    EXPECT_EQ(back->county, "Rhône");
    EXPECT_DOUBLE_EQ(back->latitude, 45.76);
    const std::optional<QxWeatherReading> weather = client->weatherInfo();
    ASSERT_TRUE(weather.has_value());
    EXPECT_EQ(weather->weatherCode, "sunny");
    EXPECT_EQ(weather->temperature, 20);
    EXPECT_EQ(weather->temperatureMax, 23.5);

    // Weather known: a refresh no longer announces its start.
    posts.clear();
    client->refresh();
    drain();
    EXPECT_EQ(posts, QStringList{"QxWeatherDidChangedNotification true"});
    // One refresh without a place and two with one: the last reached the server too, although its
    // start was not announced.
    EXPECT_EQ(weatherCalls().count("refresh"), 3);
}

TEST_F(WeatherClientTest, WithoutAMonitorEverythingAnswersNothingAndSearchesFail) {
    // No server is started, so nothing answers under the connection name.
    makeClient();
    EXPECT_EQ(client->location(), nullptr);
    EXPECT_FALSE(client->weatherInfo().has_value());
    QStringList answers;
    client->citiesWithName("Paris", [&](const QList<QxLocationInfoRef>& places, const QVariant& error) {
        answers << QString::number(places.size()) + (error.isValid() ? " error" : "");
    });
    client->refresh();
    drain();
    // Unlike a search without a match, this one carries a valid error.
    EXPECT_EQ(answers, QStringList{"0 error"});
    EXPECT_TRUE(posts.contains("QxWeatherDidChangedNotification false"));
}

TEST(LocationInfoArchive, RefusesAPlaceOffTheGlobeAndAnythingElse) {
    QxLocationInfo place;
    place.city = "Quito";
    place.latitude = -0.18;
    place.longitude = -78.47;
    const QxLocationInfoRef back = QxLocationInfo::fromArchive(place.archive());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->city, "Quito");
    EXPECT_DOUBLE_EQ(back->longitude, -78.47);

    // One degree past the pole: the archive is still written, and it is the reading that refuses
    // it.
    place.latitude = 91;
    EXPECT_EQ(QxLocationInfo::fromArchive(place.archive()), nullptr);
    EXPECT_EQ(QxLocationInfo::fromArchive(QByteArray("not an archive")), nullptr);
    // The archive itself is valid, but its entries are numbers and not places, so the list comes
    // back empty.
    EXPECT_TRUE(QxLocationInfo::listFromArchive(vb::archivedData(QVariant(QVariantList{1, 2}))).isEmpty());
}

}  // namespace
