// The pop window's weather panel over a weather server with a stand-in helper:
// the temperature texts in both units, the city sheet (menu titles, Done, the
// unit alone, failed and late answers), the forecast window's hover and fades,
// and the panel's pictures.
#include "VelbrinMonitorZd/VelbrinMonitor/Weather/QxWeatherViewController.h"

#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/look.h"
#include "platform/ui/screenshot.h"
#include "tests/support/fixture_root.h"
#include "tests/support/printers.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>

namespace {

// Text is read as UTF-8. State and county default to empty, which the menu title checks rely on.
// Every place has the same coordinates, so places differ by their names alone; StandInHelper
// ignores the coordinates it is asked about.
std::shared_ptr<QxLocationInfo> place(const char* city, const char* country, const char* state = "",
                                      const char* county = "") {
    auto p = std::make_shared<QxLocationInfo>();
    p->city = QString::fromUtf8(city);
    p->country = QString::fromUtf8(country);
    p->state = QString::fromUtf8(state);
    p->county = QString::fromUtf8(county);
    p->latitude = 52.5;
    p->longitude = 13.4;
    return p;
}

// Answers from memory: one place, its weather with `days` forecast days, and
// the cities set by the test (or a failure).
class StandInHelper : public QxWeatherHelper {
public:
    StandInHelper() : QxWeatherHelper(Addresses{}) {}
    std::shared_ptr<QxLocationInfo> weatherLocation() override { return place("Berlin", "Germany"); }
    std::shared_ptr<QxWeatherInfo> weather2Withlat(double, double) override {
        // Counted before the failure check, so a request that fails counts as well; the
        // failed-load test waits for exactly that.
        ++refreshes;
        if (failWeather) return nullptr;
        auto w = std::make_shared<QxWeatherInfo>();
        w->weatherCode = QStringLiteral("partly-cloudy");
        w->temperature = 22.4;
        // The panel shows this range and not the 22.4 above: 20.0 and 25.4 become "68 °F ~ 78 °F"
        // or "20 °C ~ 25 °C".
        w->temperatureMin = 20.0;
        w->temperatureMax = 25.4;
        const char* codes[] = {"rain", "clear", "snow"};
        const char* labels[] = {"Tue", "Wed", "Thu"};
        // The two arrays hold three entries, so days must stay within 0 to 3. Day i runs from 10 +
        // i to 18 + i degrees Celsius, which makes the first row "10 °C ~ 18 °C".
        for (int i = 0; i < days; ++i)
            w->forecast.append({QString::fromLatin1(labels[i]), QString::fromLatin1(codes[i]), 10.0 + i, 18.0 + i});
        w->source = 2;
        return w;
    }
    // Has nothing to give and is not counted in refreshes, so the weather can come from
    // weather2Withlat alone.
    std::shared_ptr<QxWeatherInfo> weather1Withlat(double, double) override { return nullptr; }
    vb::Result<QxLocationList> queryCitiesWithName(const QString&) override {
        // An error is a different answer from an empty list, and the sheet has to show its message
        // for both.
        if (failCities) return vb::Error{QStringLiteral("weather"), 1, QStringLiteral("offline")};
        return cities;
    }
    std::atomic<int> refreshes{0};
    std::atomic<bool> failWeather{false}, failCities{false};
    // Unlike the counter and flags above, days and cities are not atomic: set them before starting
    // the request that reads them.
    int days = 3;
    QxLocationList cities;
};

class WeatherPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // The tests expect Fahrenheit when nothing is stored, so a unit left from elsewhere has to
        // go first.
        vb::UserDefaults::standard().removeObjectForKey(QxKey::tempSelectedType);
        helper = std::make_shared<StandInHelper>();
        server = QxWeatherMonitorServer::create(helper);
        // One observer for each name, both appending to the same list, so a test can check the
        // order of the notices as well as their number. They are added last, so nothing from the
        // setup is recorded.
        for (const char* name : {"tempSelectedType", "TempChangedNotification"})
            tokens.push_back(vb::NotificationCenter::defaultCenter().observe(
                QString::fromLatin1(name), nullptr, [this](const vb::Notification& n) { posts << n.name; }));
    }
    // A panel whose first weather has arrived.
    std::unique_ptr<QxWeatherViewController> loadedPanel() {
        auto panel = std::make_unique<QxWeatherViewController>(server);
        // Two waits are needed: the server can have its weather before the panel has written any
        // text, and a test that read the labels in between would find them empty.
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return server->weatherInfo() && !server->loading(); }));
        // The panel hears of the weather through the main queue.
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return !panel->dislpayValueView()->text().isEmpty(); }));
        return panel;
    }
    // Waits for the city search to end. A test must set busy to its panel first; while busy is
    // null, panelBusy() is false and this returns at once.
    void answer() {
        ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !panelBusy(); }));
    }
    bool panelBusy() const { return busy && busy->progressIndicator()->isVisible(); }

    // Built together with the fixture, so it is in place before SetUp touches the defaults.
    vb::test::FixtureRoot root;
    std::shared_ptr<StandInHelper> helper;
    std::shared_ptr<QxWeatherMonitorServer> server;
    std::vector<vb::ObserverToken> tokens;
    QStringList posts;
    QxWeatherViewController* busy = nullptr;
};

TEST_F(WeatherPanelTest, TextsInBothUnitsAndTheForecastRows) {
    // Celsius goes in, and the result is rounded to the nearest degree: 25.4 * 9 / 5 + 32 = 77.72
    // gives 78, and -3.6 gives -4. A three-digit number leaves out the space before the degree
    // sign.
    EXPECT_EQ(QxWeatherViewController::temperatureText(20.0, false), QStringLiteral("68 °F"));
    EXPECT_EQ(QxWeatherViewController::temperatureText(25.4, false), QStringLiteral("78 °F"));
    EXPECT_EQ(QxWeatherViewController::temperatureText(-3.6, true), QStringLiteral("-4 °C"));
    EXPECT_EQ(QxWeatherViewController::temperatureText(100, true), QStringLiteral("100°C"));

    // Set before the panel exists, so that the weather it waits for has two days.
    helper->days = 2;
    auto panel = loadedPanel();
    // No "tempSelectedType": Fahrenheit.
    EXPECT_EQ(panel->dislpayValueView()->text(), QStringLiteral("68 °F ~ 78 °F"));
    EXPECT_EQ(panel->dislpayCityText()->text(), QStringLiteral("Berlin"));
    EXPECT_FALSE(panel->dislpayValueView()->isHidden());
    EXPECT_TRUE(panel->dislpaySetTip()->isHidden());
    EXPECT_EQ(panel->forecastDate(1)->text(), QStringLiteral("Wed"));
    // Two days: the third row stays blank.
    EXPECT_TRUE(panel->forecastDate(2)->text().isEmpty());
    EXPECT_TRUE(panel->forecastDegree(2)->text().isEmpty());

    // True means Celsius. The panel hears of the change while events are processed and rewrites
    // the values it already has; 25.4 now rounds down to 25.
    vb::UserDefaults::standard().setObject(true, QxKey::tempSelectedType);
    vb::dispatch::processEvents();
    EXPECT_EQ(panel->dislpayValueView()->text(), QStringLiteral("20 °C ~ 25 °C"));
    EXPECT_EQ(panel->forecastDegree(0)->text(), QStringLiteral("10 °C ~ 18 °C"));

    // Clears the rows that were filled, pictures included, as well as the temperature range; the
    // row that was blank already stays so.
    panel->cleanWeather();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(panel->forecastDate(i)->text().isEmpty());
        EXPECT_TRUE(panel->forecastDegree(i)->text().isEmpty());
        EXPECT_TRUE(panel->forecastImage(i)->pixmap().isNull());
    }
    EXPECT_TRUE(panel->dislpayValueView()->text().isEmpty());
}

TEST_F(WeatherPanelTest, AFailedLoadKeepsTheLastWeatherElseShowsTheHint) {
    helper->failWeather = true;
    // Made directly, because loadedPanel() would wait for weather that cannot arrive while the
    // helper fails.
    QxWeatherViewController first(server);
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !first.dislpaySetTip()->isHidden(); }));
    EXPECT_FALSE(first.dislpaySetTip()->text().isEmpty());

    helper->failWeather = false;
    server->refresh();
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !first.dislpayValueView()->text().isEmpty(); }));
    helper->failWeather = true;
    // Read before the refresh, so that the wait below can tell the new request from the earlier
    // ones.
    const int before = helper->refreshes;
    server->refresh();
    // loading() alone could be false because the request has not begun yet; the raised count shows
    // that the helper was really asked.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return helper->refreshes > before && !server->loading(); }));
    // Gives the panel the chance to react to the failure. Without it the old text would prove
    // nothing.
    vb::dispatch::processEvents();
    EXPECT_EQ(first.dislpayValueView()->text(), QStringLiteral("68 °F ~ 78 °F"));
    EXPECT_TRUE(first.dislpaySetTip()->isHidden());
}

TEST_F(WeatherPanelTest, TheCitySheet) {
    auto panel = loadedPanel();
    // Lets answer() watch this panel's progress indicator.
    busy = panel.get();
    vb::ui::Window host(QRectF(100, 100, 240, 300));
    host.orderFront();
    panel->openWeatherWindow(&host);
    ASSERT_TRUE(panel->weathWnd()->isWindowVisible());
    EXPECT_EQ(panel->searchCityListText()->text(), QStringLiteral("Berlin"));
    // Segment 1 is Fahrenheit and segment 0 is Celsius.
    EXPECT_EQ(panel->selectedSegment(), 1);  // no setting: Fahrenheit
    EXPECT_FALSE(panel->doneBtn()->isEnabled());

    // Titles: empty parts left out.
    helper->cities = {place("Springfield", "USA", "Illinois", "Sangamon"), place("Springfield", "USA", "", "Greene"),
                      place("Paris", "France")};
    panel->searchCityListText()->setText(QStringLiteral("Spr"));
    panel->seacrhCityWeather();
    answer();
    ASSERT_TRUE(panel->cityMenu());
    QStringList titles;
    for (QAction* a : panel->cityMenu()->actions()) titles << a->text();
    EXPECT_EQ(titles,
              (QStringList{"Springfield, USA, Illinois, Sangamon", "Springfield, USA, Greene", "Paris, France"}));
    // Hidden but still in use: its third action is picked further down.
    panel->cityMenu()->hide();

    // Done: by the unit, then by a picked place.
    panel->segmentedControlClicked(1);
    // Choosing the unit already in force is no change, so Done stays off.
    EXPECT_FALSE(panel->doneBtn()->isEnabled());
    panel->segmentedControlClicked(0);
    EXPECT_TRUE(panel->doneBtn()->isEnabled());
    // Back to the stored unit, so that the picked place is the one change left to turn Done on.
    panel->segmentedControlClicked(1);
    panel->menuItemAction(panel->cityMenu()->actions()[2]);
    EXPECT_TRUE(panel->doneBtn()->isEnabled());
    EXPECT_EQ(panel->searchCityListText()->text(), QStringLiteral("Paris, France"));

    // Failed or empty answers show the message.
    for (bool fail : {true, false}) {
        // The first round answers with an error, the second with an empty list; both must lead to
        // the same text.
        helper->failCities = fail;
        helper->cities.clear();
        panel->seacrhCityWeather();
        answer();
        EXPECT_FALSE(panel->errorText()->isHidden()) << fail;
        EXPECT_EQ(panel->errorText()->text(), QStringLiteral("No city of that name was found."));
    }

    // The unit alone: the two notices, no refresh from the server.
    panel->cancelClicked();
    // Opened afresh, so that this Done carries the unit alone and not the Paris picked above.
    panel->openWeatherWindow(&host);
    const int refreshes = helper->refreshes;
    panel->segmentedControlClicked(0);
    panel->doneClicked();
    // The list has been filling since SetUp, so this also shows that the unit clicks, the pick and
    // Cancel posted neither notice before Done.
    EXPECT_EQ(posts, (QStringList{"tempSelectedType", "TempChangedNotification"}));
    EXPECT_TRUE(vb::UserDefaults::standard().boolForKey(QxKey::tempSelectedType));
    EXPECT_FALSE(panel->weathWnd()->isWindowVisible());
    EXPECT_FALSE(panel->mainWindowOpenFlag());
    vb::dispatch::processEvents();
    // Checked after the events have run, when a refresh set off by the notices would have had its
    // turn.
    EXPECT_EQ(helper->refreshes, refreshes);
    EXPECT_EQ(panel->dislpayValueView()->text(), QStringLiteral("20 °C ~ 25 °C"));

    // An answer after the sheet closed is dropped.
    panel->openWeatherWindow(&host);
    helper->cities = {place("Rome", "Italy")};
    // Kept for comparison: the same pointer afterwards means that the answer built no new menu.
    QMenu* old = panel->cityMenu();
    panel->seacrhCityWeather();
    // Follows the search at once, with no wait between them, so that the sheet is closed when the
    // answer comes.
    panel->cancelClicked();
    answer();
    EXPECT_EQ(panel->cityMenu(), old);
    EXPECT_TRUE(panel->errorText()->isHidden());
}

TEST_F(WeatherPanelTest, TheForecastFadesInAfterHalfASecondAndOutAfterTheFadeIn) {
    auto panel = loadedPanel();
    // Taken into use after the panel has loaded in real time. From here on, time moves when
    // advance() says so.
    auto clock = std::make_shared<vb::ManualClock>();
    vb::ScopedClock use{clock};
    vb::ui::Window popWindow(QRectF(300, 400, 240, 60), vb::ui::BorderlessWindowMask);
    popWindow.contentView()->addSubview(panel->view());
    popWindow.orderFront();
    const vb::ui::Event none{};
    // Moves the clock and then runs the events, so that whatever has come due takes effect before
    // the next check.
    auto advance = [&](double seconds) {
        clock->advanceSeconds(seconds);
        vb::dispatch::processEvents();
    };

    // Left within half a second: nothing.
    panel->mouseEntered(none);
    advance(0.4);
    panel->mouseExited(none);
    // 0.9 seconds after entering, well past the half second, so a delay that the exit had not
    // cancelled would have shown the window by now.
    advance(0.5);
    EXPECT_FALSE(panel->forecastWindow()->isWindowVisible());

    // Resting: fades in below the panel, centred.
    panel->mouseEntered(none);
    advance(0.5);
    ASSERT_TRUE(panel->forecastWindow()->isWindowVisible());
    EXPECT_TRUE(panel->fadeRunning());
    EXPECT_EQ(panel->forecastWindow()->parentWindow(), &popWindow);
    const QRectF frame = panel->forecastWindow()->frame();
    // The y axis points up. The pop window starts at x 300 and is 240 wide, so its middle is at
    // 420; the forecast's top edge lies 5 below the pop window's lower edge, at 395.
    EXPECT_DOUBLE_EQ(frame.x() + frame.width() / 2, 300 + 120.0);
    EXPECT_DOUBLE_EQ(frame.y() + frame.height(), 400 - 5.0);

    // Leaving during the fade-in: it ends, then the fade-out runs.
    panel->mouseExited(none);
    advance(0.3);
    EXPECT_TRUE(panel->forecastWindow()->isWindowVisible());
    const double midway = panel->forecastWindow()->alphaValue();
    EXPECT_GT(midway, 0.2) << "the window fades in";
    EXPECT_LT(midway, 1.0) << "the window fades in";
    // 0.3 + 0.2 completes the half second of the fade-in. The window is fully opaque, yet a fade
    // still runs: the fade-out that waited since the pointer left.
    advance(0.2);
    EXPECT_DOUBLE_EQ(panel->forecastWindow()->alphaValue(), 1.0);
    EXPECT_TRUE(panel->fadeRunning());
    advance(0.25);
    EXPECT_LT(panel->forecastWindow()->alphaValue(), 0.8) << "and out";
    // The second half of the fade-out. At its end the window is hidden and also detached from the
    // pop window.
    advance(0.25);
    EXPECT_FALSE(panel->forecastWindow()->isWindowVisible());
    EXPECT_EQ(panel->forecastWindow()->parentWindow(), nullptr);
    // popWindow is destroyed before panel and, as the Qt parent, would delete the view that the
    // panel still refers to.
    panel->view()->setParent(nullptr);
}

TEST_F(WeatherPanelTest, Pictures) {
    // Comes before the panel is made, so that its widgets are built with this look.
    vb::ui::look::install();
    const QString dir = vb::test::picturesFolder(QStringLiteral("weather"));
    ASSERT_FALSE(dir.isEmpty());
    QStringList files;
    // A failed ASSERT leaves just this lambda, not the test; the file is then missing from the
    // list that is compared at the end.
    auto save = [&](QWidget* widget, const QString& name) {
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(vb::ui::renderWidget(widget, 2.0).save(file)) << file.toStdString();
        files << file;
    };
    auto panel = loadedPanel();
    save(panel->view(), QStringLiteral("monitor-weather-weather"));
    save(panel->forecastWindow(), QStringLiteral("monitor-weather-forecast"));
    panel->startWeatherLoadAnimation();
    // With an open-ended range the bar keeps moving, and the picture would depend on the moment it
    // was taken.
    panel->displayProgressIndicator()->setRange(0, 1);  // a still frame
    panel->displayProgressIndicator()->setValue(0);
    save(panel->view(), QStringLiteral("monitor-weather-loading"));
    panel->showWeatherTip();
    save(panel->view(), QStringLiteral("monitor-weather-hint"));
    panel->openWeatherWindow(nullptr);
    // Set by hand to get the error state without running a search.
    panel->errorText()->setText(QStringLiteral("No city of that name was found."));
    panel->errorText()->show();
    save(panel->weathWnd(), QStringLiteral("monitor-weather-sheet"));
    panel->creatMenu({place("Springfield", "USA", "Illinois"), place("Paris", "France")});
    save(panel->cityMenu(), QStringLiteral("monitor-weather-menu"));
    panel->cityMenu()->hide();
    // One comparison after all the saving, so that a difference in one picture does not keep the
    // others from being written.
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("monitor/weather")));
}

}  // namespace
