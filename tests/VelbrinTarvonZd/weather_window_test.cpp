// The weather window over the real weather client and a scripted weather
// server in this process: the unit segments and Done's rules, the unit's
// announcement, the city search with its menu, no match, and a late answer
// after the sheet was closed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "VelbrinTarvonZd/QxHome/Weather/QxWeatherWindowController.h"
#include "outside/QxUtility/QxWeatherMonitorClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

const QString kApp = QStringLiteral("com.velbrin.tarvon");

// The weather server as the client sees it; search answers wait until the test sends them.
class ScriptedWeather : public vb::Vendable {
public:
    // Methods are registered under the selectors the client sends. Only storing, refreshing and
    // searching are logged in calls; the two reads are not, so a test can open the window and
    // still expect an empty log.
    ScriptedWeather() {
        addMethod("locationData",
                  [this](const QVariantList&) { return location.isEmpty() ? QVariant() : QVariant(location); });
        addMethod("setLocationData:", [this](const QVariantList& a) {
            calls << "setLocationData:";
            // Kept so that a later locationData returns the newly stored place.
            location = a[0].toByteArray();
            return QVariant();
        });
        addMethod("weatherInfoData", [](const QVariantList&) { return QVariant(); });
        addMethod("refresh", [this](const QVariantList&) {
            calls << "refresh";
            return QVariant();
        });
        addMethod("queryCitiesWithName:", [this](const QVariantList& a) {
            calls << "queryCitiesWithName:" + a[0].toString();
            return QVariant();
        });
    }
    // Plays the server's delayed reply to a search. No places means the failure call, otherwise
    // the places go out as one archived list. The client must have connected before, as the call
    // goes through the reference it handed over.
    void answer(const QList<QxLocationInfoRef>& places) {
        if (places.isEmpty()) {
            client->call("queryCitiesFaildWithError:", {QVariant()});
            return;
        }
        QVariantList list;
        for (const QxLocationInfoRef& p : places) list << vb::archivableValue(p);
        client->call("queryCitiesFinished:", {vb::archivedData(QVariant(list))});
    }

    // Set when the client connects and released in TearDown.
    vb::DistantObjectRef client;
    QByteArray location;
    QStringList calls;
};

QxLocationInfoRef place(const QString& city, const QString& country, const QString& state, const QString& county) {
    auto p = std::make_shared<QxLocationInfo>();
    p->city = city;
    p->country = country;
    p->state = state;
    p->county = county;
    return p;
}

class WeatherWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        vb::setMainBundleIdentifier(kApp);
        // The preferences file lies under the fixture's root, so the tests neither read nor change
        // the settings of whoever runs them.
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
        // Stands in for the connection to the server process. The client passes itself as the
        // first argument, and the server keeps it for calling back with search results; any other
        // selector is refused.
        client = QxWeatherMonitorClient::create(
            [this](const QString& selector, const QVariantList& args) {
                if (selector != "weatherConnectionWithClient:")
                    return vb::CallResult::failure(vb::CallError::NoSuchMethod, selector);
                server->client = vb::distantObjectFrom(args[0]);
                return vb::CallResult{vb::objectValue(server), vb::CallError::None, {}};
            },
            center);
        center.addObserver(this, "", nullptr, [this](const vb::Notification& n) {
            // Records name and value in order of arrival, for example "TempUnitsChanged true", so
            // a test can check the sequence as well as the content.
            if (n.name.startsWith("Temp")) posts << n.name + " " + n.userInfo.value("object").toString();
        });
    }
    // The observer goes first because its callback captures this fixture. The controller goes
    // before the client, to which it holds a raw pointer.
    void TearDown() override {
        center.removeObserver(this);
        controller.reset();
        server->client.reset();  // in one process the server and the client hold each other
    }
    // Builds a new controller each time, so a second open() starts from the stored settings and
    // not from what was clicked before. The status is filled in before the window is shown.
    void open() {
        controller = std::make_unique<QxWeatherWindowController>(*defaults, client.get(), &center);
        controller->refreshStatus();
        controller->window()->orderFront();
    }
    // Several passes, because handling one event may post the next.
    static void drain() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Acts like a mouse click without needing one: a disabled button refuses, otherwise the cell's
    // state advances before the signal goes out, so the handler already sees the new state.
    static bool click(vb::cells::Button* b) {
        if (!b->isEnabled()) return false;
        b->buttonCell()->setNextState();
        emit b->clicked(b);
        return true;
    }

    // Declared first and so destroyed last, after the defaults whose file lies in it.
    vb::test::FixtureRoot root;
    std::unique_ptr<vb::UserDefaults> defaults;
    vb::NotificationCenter center;
    std::shared_ptr<ScriptedWeather> server = std::make_shared<ScriptedWeather>();
    std::shared_ptr<QxWeatherMonitorClient> client;
    std::unique_ptr<QxWeatherWindowController> controller;
    QStringList posts;
};

TEST_F(WeatherWindowTest, UnitSegmentsAndDoneFollowTheStoredUnit) {
    // A stored false selects segment 1 and a stored true segment 0, so the numbers run opposite to
    // the value.
    defaults->setBool(false, QxKey::tempSelectedType);
    // Must be set before open(), which reads the place for the search field.
    server->location = place("Lyon", "France", "", "")->archive();
    open();
    EXPECT_EQ(controller->selectedSegment(), 1);
    EXPECT_FALSE(controller->doneBtn()->isEnabled());
    EXPECT_EQ(controller->searchCityListText()->text(), "Lyon");
    EXPECT_TRUE(controller->errorText()->isHidden());
    EXPECT_TRUE(controller->progressIndicator()->isHidden());

    // The other unit enables Done; back to the stored one disables it.
    click(controller->segment(0));
    EXPECT_EQ(controller->selectedSegment(), 0);
    EXPECT_TRUE(controller->doneBtn()->isEnabled());
    click(controller->segment(1));
    EXPECT_FALSE(controller->doneBtn()->isEnabled());

    // Done with nothing changed only closes the sheet.
    controller->doneClicked(nullptr);
    EXPECT_FALSE(controller->window()->isWindowVisible());
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_TRUE(server->calls.isEmpty());

    // A changed unit is stored first, then announced twice with the unit.
    open();
    // The stored value is still false, so segment 0 is again a change; the announcements carry the
    // new value, true.
    click(controller->segment(0));
    controller->doneClicked(nullptr);
    EXPECT_TRUE(defaults->boolForKey(QxKey::tempSelectedType));
    EXPECT_EQ(posts, (QStringList{"TempUnitsChanged true", "TempChangedNotification true"}));
    // The selection now equals the stored unit, so nothing is left to confirm.
    EXPECT_FALSE(controller->doneBtn()->isEnabled());
}

TEST_F(WeatherWindowTest, SearchOffersThePlacesAndDoneTakesTheChosenOne) {
    defaults->setBool(true, QxKey::tempSelectedType);
    open();
    controller->seacrhCityWeather(nullptr);
    EXPECT_TRUE(server->calls.isEmpty()) << "an empty name searches nothing";

    controller->searchCityListText()->setText("Paris");
    controller->seacrhCityWeather(nullptr);
    EXPECT_FALSE(controller->progressIndicator()->isHidden());
    // The search has only been sent; the progress indicator stays until the test answers.
    EXPECT_EQ(server->calls, QStringList{"queryCitiesWithName:Paris"});
    server->answer(
        {place("Paris", "France", "Ile-de-France", ""), place("Paris", "United States", "", "Lamar County")});
    drain();
    EXPECT_TRUE(controller->progressIndicator()->isHidden());
    ASSERT_NE(controller->resultMenu(), nullptr);
    QStringList titles;
    for (QAction* a : controller->resultMenu()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Paris, France, Ile-de-France", "Paris, United States, Lamar County"}));

    // Both places are called Paris, so only the county and country prove that the second menu
    // entry leads to the second place.
    controller->resultMenu()->actions()[1]->trigger();
    ASSERT_NE(controller->selectedLocation(), nullptr);
    EXPECT_EQ(controller->selectedLocation()->county, "Lamar County");
    EXPECT_EQ(controller->searchCityListText()->text(), "Paris, United States, Lamar County");
    // The unit is unchanged here; the chosen place alone enables Done.
    EXPECT_TRUE(controller->doneBtn()->isEnabled());
    // With a place chosen, the unit's segments leave Done enabled.
    click(controller->segment(0));
    EXPECT_TRUE(controller->doneBtn()->isEnabled());

    // Drops the logged search, so the list below holds Done's calls alone.
    server->calls.clear();
    controller->doneClicked(nullptr);
    // The place is stored before the refresh, so the refresh already works with the new one.
    EXPECT_EQ(server->calls, (QStringList{"setLocationData:", "refresh"}));
    EXPECT_EQ(QxLocationInfo::fromArchive(server->location)->country, "United States");
    // Only the place changed, so no unit is announced.
    EXPECT_TRUE(posts.isEmpty());
    EXPECT_FALSE(controller->window()->isWindowVisible());

    // Showing it again forgets the unconfirmed choice.
    controller->refreshStatus();
    EXPECT_EQ(controller->selectedLocation(), nullptr);
    // The text comes from the place stored by Done and shows just its city, not the longer title
    // the menu choice had put there.
    EXPECT_EQ(controller->searchCityListText()->text(), "Paris");
}

TEST_F(WeatherWindowTest, NoMatchShowsTheErrorAndALateAnswerIsIgnored) {
    open();
    controller->searchCityListText()->setText("Atlantis");
    controller->seacrhCityWeather(nullptr);
    server->answer({});
    drain();
    EXPECT_FALSE(controller->errorText()->isHidden());
    EXPECT_EQ(controller->errorText()->stringValue(), vb::localString("Weather-1-5", kApp));
    // The comparison above uses the same lookup on both sides and would pass with a bare key too;
    // this line makes a missing translation fail.
    EXPECT_NE(controller->errorText()->stringValue(), "Weather-1-5");
    EXPECT_EQ(controller->resultMenu(), nullptr);

    // Cancelled while searching: the progress stops, the answer shows nothing.
    controller->searchCityListText()->setText("Paris");
    controller->seacrhCityWeather(nullptr);
    // A new search hides the error of the last one at once, before any answer.
    EXPECT_TRUE(controller->errorText()->isHidden());
    controller->cancelClicked(nullptr);
    EXPECT_TRUE(controller->progressIndicator()->isHidden());
    // The search had already reached the server, so cancelling cannot stop its reply. The events
    // are run to deliver it before the checks.
    server->answer({place("Paris", "France", "", "")});
    drain();
    EXPECT_EQ(controller->resultMenu(), nullptr);
    EXPECT_EQ(controller->selectedLocation(), nullptr);
}

// The title function is static, so no window, client or server is needed. The order is city,
// country, state, county.
TEST(WeatherPlaceTitle, JoinsTheNamesThatAreGiven) {
    EXPECT_EQ(QxWeatherWindowController::titleOfPlace(*place("Lyon", "France", "", "")), "Lyon, France");
    EXPECT_EQ(QxWeatherWindowController::titleOfPlace(*place("Paris", "United States", "", "Lamar County")),
              "Paris, United States, Lamar County");
    EXPECT_EQ(QxWeatherWindowController::titleOfPlace(*place("Austin", "United States", "Texas", "Travis County")),
              "Austin, United States, Texas, Travis County");
}

// Pictures of the sheet as it opens and after a search without a match,
// compared with tests/references/weather.
TEST_F(WeatherWindowTest, PicturesMatchTheirReferences) {
    // The look is installed before the window is built, so its widgets are drawn with it from the
    // start.
    vb::ui::look::install();
    defaults->setBool(false, QxKey::tempSelectedType);
    server->location = place("Lyon", "France", "", "")->archive();
    open();
    const QString dir = vb::test::picturesFolder();
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // An ASSERT inside the lambda leaves only the lambda: a picture that can't be saved is
    // reported and missing from files, while the test goes on.
    auto shoot = [&](const QString& state) {
        const QString file = dir + "/weather-" + state + ".png";
        // No text cursor: it blinks on a timer of its own.
        controller->searchCityListText()->clearFocus();
        drain();
        // The fixed scale of 1.0 keeps the picture's size independent of the screen.
        ASSERT_TRUE(vb::ui::renderWidget(controller->window()->contentView(), 1.0).save(file));
        files << file;
    };
    shoot("open");
    controller->searchCityListText()->setText("Atlantis");
    controller->seacrhCityWeather(nullptr);
    server->answer({});
    drain();
    shoot("nomatch");
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("weather")));
}

}  // namespace
