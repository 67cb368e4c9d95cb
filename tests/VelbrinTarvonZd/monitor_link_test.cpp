// The main window as the monitor's peer (page requests, the unit relayed from
// the monitor, the monitor's quitting) and the weather in its header bar
// (units, loading, hiding), with the real weather client over a scripted
// weather server in this process.
#include <gtest/gtest.h>

#include "External/QxHeaderView/QxHeaderViewController.h"
#include "External/QxHeaderView/QxImageHeaderView.h"
#include "External/QxHeaderView/QxWeatherHeaderView.h"
#include "VelbrinTarvonZd/QxHome/QxMainWndController.h"
#include "VelbrinTarvonZd/QxPage/QxNoviceIntroduct.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareUninstallViewController.h"
#include "VelbrinTarvonZd/QxSoftware/QxSoftwareViewController.h"
#include "VelbrinTarvonZd/QxSoftware/Uninstall/QxCleanAppWndController.h"
#include "VelbrinTarvonZd/QxSoftware/View/QxSoftwareWeb.h"
#include "VelbrinTarvonZd/QxStat/QxStatViewController.h"
#include "outside/QxUtility/QxUserActionManager.h"
#include "outside/QxUtility/QxWeatherMonitorClient.h"
#include "platform/bundles/resources.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// One identifier serves as the main bundle's name, the name of the preferences file under the
// fixture root and the application passed to QxUserActionManager, so the three agree.
const QString kApp = QStringLiteral("com.velbrin.tarvon");

// Archives itself under the class name QxWeatherInfo, so the client receives a record of that
// class without the test needing the real type. The figures are in Celsius and have fractions
// where formatting matters: 25.25 must come out with two decimals, and converts to 77.45 in
// Fahrenheit.
class WeatherRecord : public vb::Archivable {
public:
    QString archiveClassName() const override { return QStringLiteral("QxWeatherInfo"); }
    void encodeWithCoder(vb::ArchiveEncoder& coder) const override {
        coder.encode(QStringLiteral("weatherCode"), QStringLiteral("3"));
        coder.encode(QStringLiteral("temperature"), 20.0);
        coder.encode(QStringLiteral("temperatureMin"), 10.0);
        coder.encode(QStringLiteral("temperatureMax"), 25.25);
    }
};

// Answers by method name, as the client calls it. While `known` is false both data methods return
// a null QVariant, which stands for a server that has no place or weather yet. The handlers
// capture `this`, so the object must stay where it was built; the fixture holds it by shared_ptr.
class ScriptedWeather : public vb::Vendable {
public:
    ScriptedWeather() {
        addMethod("locationData", [this](const QVariantList&) {
            if (!known) return QVariant();
            QxLocationInfo place;
            place.city = "Lyon";
            return QVariant(place.archive());
        });
        addMethod("weatherInfoData", [this](const QVariantList&) {
            return known ? QVariant(vb::archivedData(std::make_shared<WeatherRecord>())) : QVariant();
        });
        addMethod("loading", [this](const QVariantList&) { return QVariant(loading); });
        // Both calls share one handler that only logs the name. `name` is captured by value
        // because the loop variable changes; it points at a string literal, so it stays valid for
        // later calls.
        for (const char* name : {"startMonitor", "refresh"})
            addMethod(name, [this, name](const QVariantList&) {
                asked << name;
                return QVariant();
            });
    }
    bool known = false;
    bool loading = false;
    // Names in the order they arrived, so a test can compare the sequence as well as the set.
    QStringList asked;
};

class MonitorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        vb::test::ensureGuiApp();
        // The software centre's web pages on scripted panes: no browser engine here.
        qxsoftware::setWebPaneFactory([] { return std::make_unique<vb::web::FakeWebPane>(); });
        vb::setMainBundleIdentifier(kApp);
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.test.monitorlink"));
        // The standard domain and `defaults` are separate stores: this key goes to the standard
        // one, while the unit and the show-weather flag go to the plist under the fixture root.
        vb::UserDefaults::standard().setBool(true, QxKey::QxTemperatureUnitHeaderViewShowed);
        defaults = std::make_unique<vb::UserDefaults>(kApp, root.host("~/Library/Preferences/" + kApp + ".plist"));
        defaults->setBool(true, QxKey::IsOpenWhetherFlag);
        usage = std::make_unique<QxUserActionManager>(*defaults, kApp, QStringLiteral("2.0"));
        guide = std::make_unique<QxNoviceIntroduct>(*defaults);
        header = std::make_unique<QxHeaderViewController>();
        // The connector ignores its arguments and hands back the scripted server with no error, so
        // client calls reach `server` directly, without another process.
        client = QxWeatherMonitorClient::create(
            [this](const QString&, const QVariantList&) {
                return vb::CallResult{vb::objectValue(server), vb::CallError::None, {}};
            },
            vb::NotificationCenter::defaultCenter());
        vb::NotificationCenter::defaultCenter().addObserver(this, "", nullptr, [this](const vb::Notification& n) {
            // Keeps the unit notifications and the quitting one; the weather loading notifications
            // are dropped. A payload under "object" is appended after a space, so false gives
            // "TempUnitsChanged false" as a single entry.
            if (n.name.startsWith("Temp") || n.name == "MinApplicationWillTerminate")
                posts << n.name + (n.userInfo.contains("object") ? " " + n.userInfo.value("object").toString() : "");
        });
    }
    // The observer goes first, so nothing posted during teardown reaches `posts`. The main window
    // is destroyed before the header bar, because it was given a raw pointer to it.
    void TearDown() override {
        vb::NotificationCenter::defaultCenter().removeObserver(this);
        main.reset();
        header.reset();
        vb::UserDefaults::setStandardDomain({});
    }
    // Kept out of SetUp so that a test can store preferences before the window wakes. The weather
    // client has to be set before awakeFromNib().
    void make() {
        main = std::make_unique<QxMainWndController>(*defaults, QStringLiteral("2.0"), usage.get(), guide.get(),
                                                     header.get());
        main->setWeatherClient(client.get());
        main->awakeFromNib();
    }

    // Declared ahead of what depends on it: members are destroyed in reverse order, so `defaults`
    // outlives `usage` and `guide`, which were built on it, and the root outlives them all.
    vb::test::FixtureRoot root;
    std::unique_ptr<vb::UserDefaults> defaults;
    std::unique_ptr<QxUserActionManager> usage;
    std::unique_ptr<QxNoviceIntroduct> guide;
    std::unique_ptr<QxHeaderViewController> header;
    std::shared_ptr<ScriptedWeather> server = std::make_shared<ScriptedWeather>();
    std::shared_ptr<QxWeatherMonitorClient> client;
    std::unique_ptr<QxMainWndController> main;
    QStringList posts;
};

TEST_F(MonitorLinkTest, MonitorRequestsShowTheirPages) {
    make();
    // Through the peer, as the monitor's server calls it.
    ASSERT_TRUE(main->peer()->call("changeDisplayView:obj:", {1, QVariant()}));
    EXPECT_TRUE(main->mainWindow()->isWindowVisible());
    EXPECT_EQ(main->tarvonDisplayEnum(), 1);
    EXPECT_EQ(main->page<QxStatViewController>()->selectedIndex(), QxStatViewController::TempPage);

    // Moves to another page first, so that the request of type 0 below has to switch back to the
    // temperature page rather than find it already selected.
    main->changeDisplayView(3, QVariant());
    EXPECT_EQ(main->page<QxStatViewController>()->selectedIndex(), QxStatViewController::ActivityPage);
    main->changeDisplayView(0, QVariant());
    EXPECT_EQ(main->page<QxStatViewController>()->selectedIndex(), QxStatViewController::TempPage);
    EXPECT_EQ(main->tarvonDisplayEnum(), 1);

    vb::test::AppBundleSpec mail;
    mail.identifier = "com.maker.mail";
    mail.extraInfo.insert("CFBundleName", "Mail");
    root.appBundle("/Applications/Mail.app", mail);
    main->changeDisplayView(2, QString("/Applications/Mail.app"));
    // The display number is not the request type: type 2 gives 12, while types 0 and 1 both end at
    // 1.
    EXPECT_EQ(main->tarvonDisplayEnum(), 12);
    EXPECT_EQ(main->page<QxSoftwareViewController>()->workStatus(), 2);
    // The uninstall sheet for the application, on the main window.
    QxCleanAppWndController* sheet = main->page<QxSoftwareViewController>()->uninstallVC()->unInstallWndController();
    ASSERT_NE(sheet->soft(), nullptr);
    EXPECT_EQ(sheet->soft()->bundlePath(), QStringLiteral("/Applications/Mail.app"));
    EXPECT_EQ(main->mainWindow()->attachedSheet(), sheet->window());
    sheet->closeWnd();
    EXPECT_EQ(main->mainWindow()->attachedSheet(), nullptr);

    main->changeDisplayView(7, QVariant());
    EXPECT_EQ(main->tarvonDisplayEnum(), 12) << "another type only shows the window";
}

TEST_F(MonitorLinkTest, UnitFromTheMonitorIsAnnouncedOnlyWhenItChanged) {
    // Stored before make(), so the window starts with the unit at true and a report of true is no
    // change.
    defaults->setBool(true, QxKey::tempSelectedType);
    make();
    main->userDefaultDidChange("tempSelectedType", true);
    // This value does differ from the stored one, but it is not the unit, so no unit notification
    // may follow.
    main->userDefaultDidChange("IsOpenWhetherFlag", false);
    EXPECT_TRUE(posts.isEmpty());
    ASSERT_TRUE(main->peer()->call("userDefaultDidChange:obj:", {"tempSelectedType", false}));
    EXPECT_EQ(posts, (QStringList{"TempUnitsChanged false", "TempChangedNotification false"}));
    posts.clear();
    ASSERT_TRUE(main->peer()->call("minApplicationWillTerminate"));
    EXPECT_EQ(posts, QStringList{"MinApplicationWillTerminate"});
}

TEST_F(MonitorLinkTest, WeatherShowsInTheChosenUnit) {
    // No place or weather yet: no weather view, and hiding changes nothing.
    make();
    EXPECT_EQ(main->weatherView(), nullptr);
    defaults->setBool(false, QxKey::IsOpenWhetherFlag);
    main->openWeatherAction(true);
    EXPECT_EQ(main->weatherView(), nullptr);
    // Put back on, since the steps below need the weather to be shown.
    defaults->setBool(true, QxKey::IsOpenWhetherFlag);

    server->known = true;
    defaults->setBool(true, QxKey::tempSelectedType);
    main->weatherDidChanged(true);
    QxWeatherHeaderView* weather = main->weatherView();
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(weather->city(), "Lyon");
    EXPECT_EQ(weather->temperature(), 20);
    EXPECT_EQ(weather->temperatureMin(), "10.00");
    EXPECT_EQ(weather->temperatureMax(), "25.25");
    EXPECT_EQ(weather->temperatureUnit(), 1);

    // A change of the unit redraws it: 20 °C is 68 °F.
    defaults->setBool(false, QxKey::tempSelectedType);
    // Storing the preference is enough; the window is not called. Each figure is converted from
    // Celsius: 10 × 1.8 + 32 = 50.00 and 25.25 × 1.8 + 32 = 77.45.
    EXPECT_EQ(weather->temperature(), 68);
    EXPECT_EQ(weather->temperatureMin(), "50.00");
    EXPECT_EQ(weather->temperatureMax(), "77.45");
    EXPECT_EQ(weather->temperatureUnit(), 2);
    EXPECT_EQ(main->weatherView(), weather) << "made once";

    // Loading shows the spinner until the load ends.
    vb::NotificationCenter::defaultCenter().postNotificationName("QxWeatherStartLoadNotification");
    EXPECT_FALSE(weather->loadingView()->isHidden());
    // Finished is false here, so a load that did not succeed must also stop the spinner.
    vb::NotificationCenter::defaultCenter().postNotificationName("QxWeatherDidChangedNotification", nullptr,
                                                                 {{"QxWeatherKeyFinished", false}});
    EXPECT_TRUE(weather->loadingView()->isHidden());

    // Hidden: it leaves the bar and the logo comes back.
    defaults->setBool(false, QxKey::IsOpenWhetherFlag);
    // The stored flag decides: the argument is true and the view still leaves the bar.
    main->openWeatherAction(true);
    EXPECT_FALSE(header->viewArray().contains(weather));
    EXPECT_TRUE(header->viewArray().contains(static_cast<QxHeaderView*>(header->logoHeader())));
}

TEST_F(MonitorLinkTest, WeatherServerRefreshesOnItsScheduleWhileTheWeatherIsShown) {
    make();
    // Shown: the server starts its schedule and, not loading, refreshes now.
    main->startWeather();
    // `asked` was not cleared after make(), so the exact match also shows that waking the window
    // asked the server for neither.
    EXPECT_EQ(server->asked, (QStringList{"startMonitor", "refresh"}));
    server->asked.clear();
    server->loading = true;
    main->startWeather();
    // The schedule is requested again on every start while shown; a running load holds back just
    // the refresh.
    EXPECT_EQ(server->asked, QStringList{"startMonitor"}) << "a refresh already runs";
    // Not shown: nothing is asked.
    server->asked.clear();
    defaults->setBool(false, QxKey::IsOpenWhetherFlag);
    main->startWeather();
    EXPECT_TRUE(server->asked.isEmpty());
}

}  // namespace
