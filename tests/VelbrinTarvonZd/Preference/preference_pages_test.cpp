/*
 * Drives the preference pages, their panel and its window controller as a user or another window
 * would, then checks the stored defaults, login items, posted notifications and rendered pictures.
 * The fixture builds a global domain, then an application domain that refers to it, and records
 * notifications in posted, where objectOf and postedNames look them up. Pages receive raw pointers
 * to these stores, so the fixture has to outlive the pages made in a test body. Tests call view()
 * before touching a page's controls, and write the values a page should open with before
 * constructing it.
 */
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferencePages.h"
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWindow.h"
#include "VelbrinTarvonZd/QxHome/Preference/QxPreferenceWndController.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QKeyEvent>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>

#include <memory>

#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/launchservices/login_items.h"
#include "platform/notifications/notification_center.h"
#include "platform/ui/screenshot.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"
#include "tests/support/reference_images.h"

namespace {

// The login item that the General page's box adds and removes. Its path begins with that of kApp,
// so the tests compare whole paths to tell the two apart.
const QString kMonitor = "/Applications/Velbrin.app/Contents/Frameworks/VelbrinMonitor.app";
const QString kApp = "/Applications/Velbrin.app";

// Private root, private XDG folder, the application's defaults with the
// registered values the start-up gives them, and a global domain.
class PreferenceTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: defaults goes before global, to which it was given a
    // raw pointer, and both go before the temporary folder and the root.
    vb::test::FixtureRoot root;
    QTemporaryDir xdg;
    std::unique_ptr<vb::UserDefaults> global;
    std::unique_ptr<vb::UserDefaults> defaults;
    std::vector<vb::Notification> posted;

    void SetUp() override {
        vb::test::ensureGuiApp();
        // Has to precede the fileForDomain calls below, so that both domain files are located with
        // the temporary folder already in force.
        qputenv("XDG_CONFIG_HOME", xdg.path().toUtf8());
        global = std::make_unique<vb::UserDefaults>(vb::UserDefaults::GlobalDomain,
                                                    vb::UserDefaults::fileForDomain(vb::UserDefaults::GlobalDomain));
        defaults = std::make_unique<vb::UserDefaults>(
            "com.velbrin.tarvon", vb::UserDefaults::fileForDomain("com.velbrin.tarvon"), global.get());
        // Registered values answer for keys nobody has stored: a test that writes nothing still
        // reads 194 for sensorToWarning, in Celsius because tempSelectedType is true. LogsKeepDay
        // and lastChooseToolbarIdentifier are not registered, and later tests rely on that.
        defaults->registerDefaults({{"shouldLaunchAtLogin", false},
                                    {"isShowMenuIcon", true},
                                    {"duplicateFileSizes", qint64(200)},
                                    {"SettingCleanupLocationFlag", qint64(2)},
                                    {"pasterToRefreshTime", qint64(2)},
                                    {"tempSelectedType", true},
                                    {"sensorToWarning", qint64(194)},
                                    {"batteryToWarning", qint64(20)},
                                    {"WhetherToWarningHightSensorFlag", true},
                                    {"isJoinUsForPrivacy", true}});
        // No name or sender is given, so notifications of differing names arrive here. Change
        // notices from the defaults are dropped, as they would upset the exact counts and
        // neighbouring positions that tests check in posted.
        vb::NotificationCenter::defaultCenter().addObserver(this, {}, nullptr, [this](const vb::Notification& n) {
            if (n.name != vb::UserDefaults::DidChangeNotification) posted.push_back(n);
        });
    }
    void TearDown() override {
        // The centre is shared between tests and the observer captures this fixture; left in
        // place, it would be called after the fixture is gone.
        vb::NotificationCenter::defaultCenter().removeObserver(this);
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Searches from the newest notification back, so a name posted twice yields its latest value.
    // An invalid QVariant comes back when the name was not posted or carried no "object" entry.
    QVariant objectOf(const QString& name) const {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if (it->name == name) return it->userInfo.value("object");
        return {};
    }
    // Keeps posting order, oldest first, so index differences tell whether two notifications came
    // back to back.
    QStringList postedNames() const {
        QStringList names;
        for (const vb::Notification& n : posted) names << n.name;
        return names;
    }
    // Paths keep the order of the snapshot, so comparisons also check where an item was inserted.
    // The list is held in a local so that it lives through the whole loop.
    static QStringList loginPaths() {
        QStringList out;
        const QList<vb::loginitems::LoginItem> items = vb::loginitems::snapshot().value();
        for (const auto& item : items) out << item.path;
        return out;
    }
};

// ---------------------------------------------------------------- General

TEST_F(PreferenceTest, OpeningGeneralChangesNoLoginItemAndTheUserChoiceKeepsTheApplicationsOwn) {
    // The application's own item is present from the start. It must neither tick the box, which
    // stands for kMonitor, nor vanish when the box is cleared.
    ASSERT_TRUE(vb::loginitems::insertLast(kApp));
    defaults->setBool(false, QxKey::shouldLaunchAtLogin);  // the stored value disagrees with nothing on disk
    QxGeneralPreferenceViewController page(kMonitor, defaults.get());
    page.view();
    EXPECT_EQ(loginPaths(), QStringList{kApp});
    EXPECT_FALSE(page.launchAtLoginBox()->isChecked());

    // Ticking appends kMonitor behind the existing item and stores the choice; the second click
    // below removes kMonitor alone.
    page.launchAtLoginBox()->click();
    EXPECT_EQ(loginPaths(), (QStringList{kApp, kMonitor}));
    EXPECT_TRUE(page.shouldLaunchAtLogin());
    EXPECT_TRUE(defaults->boolForKey(QxKey::shouldLaunchAtLogin));

    page.launchAtLoginBox()->click();
    EXPECT_EQ(loginPaths(), QStringList{kApp});
    EXPECT_FALSE(page.shouldLaunchAtLogin());
    EXPECT_FALSE(defaults->boolForKey(QxKey::shouldLaunchAtLogin));

    // The registered value is true, so the box starts ticked and one click stores false.
    page.showMenuIconBox()->click();
    EXPECT_FALSE(defaults->boolForKey(QxKey::isShowMenuIcon));
}

// ---------------------------------------------------------------- Cleaner

TEST_F(PreferenceTest, LanguageRowsProtectTheFirstEightAndTheDefaultKeys) {
    // Twelve languages: rows 0 to 7 are protected by position, while "fr" at row 9 lies beyond
    // them and is protected as a default key. "sv" at row 8 has neither protection.
    global->setObject(QVariantList{"en", "zh-Hans", "ja", "de", "ko", "ru", "pt", "nl", "sv", "fr", "da", "pl"},
                      "AppleLanguages");
    defaults->setObject(QVariantList{QVariantMap{{"IsChecked_Column", true}, {"LanguageName", "da"}},
                                     QVariantMap{{"IsChecked_Column", true}, {"LanguageName", "gone"}}},
                        "VelbrinLanguages");
    QxCleanerPreferenceViewController page(defaults.get(), global.get());
    page.view();

    // Fetches localeLanguages() anew on each call, so it reports the state after the latest toggle
    // or bulk change.
    auto checked = [&](int row) { return page.localeLanguages()[row].toMap()["IsChecked_Column"].toBool(); };
    for (int row = 0; row < 8; ++row) {
        EXPECT_TRUE(checked(row)) << row;
        EXPECT_TRUE(page.isProtectedRow(row)) << row;
    }
    EXPECT_FALSE(checked(8));  // "sv": unstored, new rows start unchecked
    EXPECT_FALSE(page.isProtectedRow(8));
    EXPECT_TRUE(checked(9));  // "fr" is a default key
    EXPECT_TRUE(page.isProtectedRow(9));
    EXPECT_TRUE(checked(10));  // "da" stored as checked
    // The stored list mirrors the current languages: "gone" dropped.
    EXPECT_EQ(defaults->arrayForKey(QxKey::VelbrinLanguages), page.localeLanguages());
    EXPECT_EQ(page.localeLanguages().size(), 12);

    // A protected row refuses the toggle and answers false; row 8 accepts it and answers true.
    EXPECT_FALSE(page.toggleRow(3));
    EXPECT_TRUE(page.toggleRow(8));
    EXPECT_TRUE(checked(8));
    // The stored list has the same row order as the page, so index 8 is "sv" here too.
    EXPECT_TRUE(defaults->arrayForKey(QxKey::VelbrinLanguages)[8].toMap()["IsChecked_Column"].toBool());

    // Clearing everything spares the protected rows: 0 to 7 and 9 stay checked, while row 8,
    // switched on just above, is cleared again.
    page.deselcetAll();
    for (int row = 0; row < 12; ++row) EXPECT_EQ(checked(row), page.isProtectedRow(row)) << row;
    page.selcetAll();
    for (int row = 0; row < 12; ++row) EXPECT_TRUE(checked(row)) << row;
    // Bulk changes have to reach the defaults as well, not just the page's own list.
    EXPECT_EQ(defaults->arrayForKey(QxKey::VelbrinLanguages), page.localeLanguages());
}

TEST_F(PreferenceTest, DuplicateSizeFieldKeepsItsLeadingNumberOr200) {
    QxCleanerPreferenceViewController page(defaults.get(), global.get());
    page.view();
    // Digits are read from the start up to the first other character: "15x" gives 15, while "x5"
    // has no leading number and falls back to 200. A size of 0 counts as no size and also becomes
    // 200.
    const struct {
        const char* typed;
        const char* shown;
        qint64 stored;
    } cases[] = {{"15x", "15", 15}, {"", "200", 200}, {"x5", "200", 200}, {"0", "200", 200}, {"4096", "4096", 4096}};
    for (const auto& c : cases) {
        page.duplicateFileSizeTextField()->setText(c.typed);
        // The handler is called by hand after setText, so the outcome does not hang on which
        // signal the field is connected to.
        page.textDidChange();
        EXPECT_EQ(page.duplicateFileSizeTextField()->text(), c.shown) << c.typed;
        EXPECT_EQ(defaults->integerForKey(QxKey::duplicateFileSizes), c.stored) << c.typed;
    }
    // Units are powers of 1024: 4 GB is 4 × 1024³ = 4294967296, one more than 32 unsigned bits can
    // hold, and 200 KB is 200 × 1024 = 204800. A missing unit gives 0.
    EXPECT_EQ(QxCleanerPreferenceViewController::unitConversion("GB", 4), 4294967296ull);
    EXPECT_EQ(QxCleanerPreferenceViewController::unitConversion("KB", 200), 204800ull);
    EXPECT_EQ(QxCleanerPreferenceViewController::unitConversion({}, 200), 0ull);

    // The stored flag is the chosen index plus one. As the registered value is already 2, choosing
    // index 0 first makes both writes visible: 2 to 1, then back to 2.
    page.settingCleanupLocationAction(0);
    EXPECT_EQ(defaults->integerForKey(QxKey::SettingCleanupLocationFlag), 1);
    page.settingCleanupLocationAction(1);
    EXPECT_EQ(defaults->integerForKey(QxKey::SettingCleanupLocationFlag), 2);
}

// ---------------------------------------------------------------- Stat

TEST_F(PreferenceTest, ThresholdFollowsTheUnit) {
    // Stored before the page is made, so the field opens with 90. Choosing index 1 means
    // Fahrenheit: 90 × 9 / 5 + 32 = 194, and index 0 leads back to 90.
    defaults->setInteger(90, QxKey::sensorToWarning);
    QxPasterPrefereceViewController page(defaults.get());
    page.view();
    page.tempTypeChange(1);
    EXPECT_EQ(page.sensorHigherTxt()->text(), "194");
    EXPECT_EQ(defaults->integerForKey(QxKey::sensorToWarning), 194);
    EXPECT_FALSE(defaults->boolForKey(QxKey::tempSelectedType));
    EXPECT_EQ(objectOf("TempChangedNotification"), QVariant(false));
    EXPECT_EQ(objectOf("SensorToWarningNotification").toLongLong(), 194);

    page.tempTypeChange(0);
    EXPECT_EQ(defaults->integerForKey(QxKey::sensorToWarning), 90);
    EXPECT_EQ(page.sensorHigherTxt()->text(), "90");

    // A field of 0 converts the stored value instead; 20 °F is below freezing.
    defaults->setBool(false, QxKey::tempSelectedType);
    // (20 − 32) × 5 / 9 is about −6.7, yet 0 is stored: the threshold does not go negative.
    defaults->setInteger(20, QxKey::sensorToWarning);
    page.sensorHigherTxt()->setText("0");
    page.tempTypeChange(0);
    EXPECT_EQ(defaults->integerForKey(QxKey::sensorToWarning), 0);
    EXPECT_TRUE(defaults->boolForKey(QxKey::tempSelectedType));
}

TEST_F(PreferenceTest, UnitChangeFromElsewhereConvertsWithThePageNeverShown) {
    QxPasterPrefereceViewController page(defaults.get());
    // The registered 194 is taken as Celsius, giving 194 × 9 / 5 + 32 = 381.2. Conversion happens
    // without view() having been called, so the page listens from construction on.
    vb::NotificationCenter::defaultCenter().postNotificationName("TempUnitsChanged", nullptr, {{"object", false}});
    EXPECT_FALSE(page.isViewLoaded());
    EXPECT_EQ(defaults->integerForKey(QxKey::sensorToWarning), 381);  // 381.2 °F
    // Back to Celsius gives 193.9: stored as shown, so the round trip keeps 194.
    vb::NotificationCenter::defaultCenter().postNotificationName("TempUnitsChanged", nullptr, {{"object", true}});
    EXPECT_EQ(defaults->integerForKey(QxKey::sensorToWarning), 194);
    EXPECT_TRUE(defaults->boolForKey(QxKey::tempSelectedType));
}

TEST_F(PreferenceTest, WarningSwitchPostsBothAndDisablesItsFourControls) {
    QxPasterPrefereceViewController page(defaults.get());
    page.view();
    MondoSwitch* sw = page.mondoSwitch();
    EXPECT_TRUE(sw->isOn());
    EXPECT_TRUE(page.sensorHigherTxt()->isEnabled());

    sw->setOn(true, false);  // the knob off: isOn answers NO
    // The handler reads the switch's state and passes it on to the stored flag, the notifications
    // and the four controls.
    page.swithChange(sw);
    EXPECT_FALSE(defaults->boolForKey(QxKey::WhetherToWarningHightSensorFlag));
    for (QWidget* w :
         {static_cast<QWidget*>(page.sensorHigherTxt()), static_cast<QWidget*>(page.sensorStepper()),
          static_cast<QWidget*>(page.batteryLowerTxt()), static_cast<QWidget*>(page.batteryLowerStepper())})
        EXPECT_FALSE(w->isEnabled());
    const QStringList names = postedNames();
    const qsizetype first = names.indexOf("WhetherToWarningHightSensorNotification");
    // indexOf answers −1 for a missing name, which would turn the next check into a comparison
    // with position 0; the assertion stops the test first.
    ASSERT_GE(first, 0);
    EXPECT_EQ(names.indexOf("OpenToWarningeNotification"), first + 1);
    EXPECT_EQ(objectOf("WhetherToWarningHightSensorNotification"), QVariant(false));
    EXPECT_EQ(objectOf("OpenToWarningeNotification"), QVariant(false));

    // The home page's temperature switch turns it back on.
    defaults->setBool(true, QxKey::WhetherToWarningHightSensorFlag);
    // The notification carries no value, so the page has to take the new state from the defaults;
    // that is why the flag is stored before posting.
    vb::NotificationCenter::defaultCenter().postNotificationName("WhetherToWarningStatChangeNotification");
    EXPECT_TRUE(sw->isOn());
    EXPECT_TRUE(page.batteryLowerStepper()->isEnabled());
}

// ---------------------------------------------------------------- Security and Privacy

TEST_F(PreferenceTest, SecurityAndPrivacyWriteTheirKeys) {
    QxSecurityPrefereceViewController security(defaults.get());
    // Read before view(): LogsKeepDay has no registered value, so its 60 must already be in place
    // once the controller is constructed.
    EXPECT_EQ(defaults->integerForKey(QxKey::DetectionFileType), 0);
    EXPECT_EQ(defaults->integerForKey(QxKey::LogsKeepDay), 60);
    security.view();
    EXPECT_EQ(security.stepper()->value(), 60);
    security.fileMonTypeChange(1);
    EXPECT_EQ(defaults->integerForKey(QxKey::DetectionFileType), 1);
    // Changing the stepper is enough to store the new value; no separate commit is needed.
    security.stepper()->setValue(30);
    EXPECT_EQ(defaults->integerForKey(QxKey::LogsKeepDay), 30);

    QxBlankPrefereceViewController privacy(defaults.get());
    privacy.view();
    EXPECT_TRUE(privacy.joinBox()->isChecked());
    privacy.joinBox()->click();
    EXPECT_FALSE(defaults->boolForKey(QxKey::isJoinUsForPrivacy));
    EXPECT_FALSE(privacy.isJoinUsForPrivacy());
}

// Each page as it first opens; the monitor-readings page with warnings off
// (its switch and four disabled controls).
TEST_F(PreferenceTest, PicturesOfEachPage) {
    // Has to come before the stat page is built and shown, so that its picture has the warnings
    // off.
    defaults->setBool(false, QxKey::WhetherToWarningHightSensorFlag);
    QxGeneralPreferenceViewController general(kMonitor, defaults.get());
    QxCleanerPreferenceViewController cleaner(defaults.get(), global.get());
    QxPasterPrefereceViewController stat(defaults.get());
    QxSecurityPrefereceViewController security(defaults.get());
    QxBlankPrefereceViewController privacy(defaults.get());
    // The names become part of the picture file names, so renaming one changes which file is
    // handed to the reference comparison.
    const std::vector<std::pair<const char*, QxBasePreferenceViewController*>> pages = {
        {"general", &general}, {"cleaner", &cleaner}, {"stat", &stat}, {"security", &security}, {"privacy", &privacy}};
    QStringList files;
    for (const auto& [name, page] : pages) {
        page->view()->show();
        const QImage shot = vb::ui::renderWidget(page->view());
        const QString file = QDir::current().filePath(QStringLiteral("preference-%1.png").arg(QLatin1String(name)));
        // Stops at the first picture that cannot be written, so the comparison below receives only
        // files saved in this run.
        ASSERT_TRUE(shot.save(file)) << file.toStdString();
        files << file;
    }
    EXPECT_TRUE(vb::test::matchReferences(files, QStringLiteral("preference")));
}

// ---------------------------------------------------------------- the panel

TEST_F(PreferenceTest, PanelGrowsDownwardAndRestoresTheLastPage) {
    {
        // The inner scope destroys this panel before the second one is made, so the page restored
        // later can come only from the defaults.
        QxPreferenceWindow panel(kMonitor, defaults.get(), global.get());
        EXPECT_EQ(panel.preChoosedToolbarIdentifier(), "General");
        EXPECT_EQ(panel.title(), QxPreferenceWindow::labelFor("General"));
        // Fixes position and width so that the geometry after switching can be compared with a
        // known start.
        panel.setGeometry(100, 100, 420, panel.height());
        const QRect before = panel.geometry();
        // Taken as a baseline instead of assuming 0, so the checks count only animations caused by
        // the switches below.
        const int animations = panel.animationCount();

        panel.actionToolBarFunction("Cleaner");  // taller than General
        const QRect after = panel.geometry();
        // Qt's y axis points down, so an unchanged top with a larger height means that the bottom
        // edge moved.
        EXPECT_EQ(after.top(), before.top());
        EXPECT_GT(after.height(), before.height());
        EXPECT_EQ(panel.animationCount(), animations + 1);
        EXPECT_EQ(panel.title(), QxPreferenceWindow::labelFor("Cleaner"));

        panel.actionToolBarFunction("Cleaner");  // the page already shown
        EXPECT_EQ(panel.animationCount(), animations + 1);
        EXPECT_EQ(panel.geometry(), after);

        // Triggers the toolbar's own action, which also covers the link from the button to the
        // page switch.
        for (QAction* action : panel.toolbar()->actions())
            if (action->objectName() == "Security") action->trigger();
        EXPECT_EQ(panel.preChoosedToolbarIdentifier(), "Security");
        // Switching pages alone stores nothing; the identifier is written on closing.
        EXPECT_FALSE(defaults->contains("lastChooseToolbarIdentifier"));
        // The Close shortcut, from a page inside, closes it as its button does.
        panel.show();
        QKeyEvent closeKey(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
        // Sent to the page's view, not the panel: Qt hands a key press that a widget ignores on to
        // its parent. sendEvent returns after delivery, so the results can be checked at once.
        QCoreApplication::sendEvent(panel.currentView(), &closeKey);
        EXPECT_FALSE(panel.isVisible());
        EXPECT_EQ(defaults->stringForKey("lastChooseToolbarIdentifier"), "Security");
    }
    QxPreferenceWindow reopened(kMonitor, defaults.get(), global.get());
    EXPECT_EQ(reopened.preChoosedToolbarIdentifier(), "Security");
    EXPECT_EQ(reopened.currentView(), reopened.securityPrefereceController()->view());

    // An identifier that matches no page falls back to General instead of leaving the panel
    // without one.
    defaults->setObject(QString("Nonsense"), "lastChooseToolbarIdentifier");
    reopened.initPreferenceView();
    EXPECT_EQ(reopened.preChoosedToolbarIdentifier(), "General");
}

// The window controller makes its panel once and shows it; the base page
// controller's flip-back button and relay post their notifications with no
// object.
TEST_F(PreferenceTest, WindowControllerAndBasePageNotifications) {
    QxPreferenceWndController controller(kMonitor, defaults.get(), global.get());
    EXPECT_FALSE(controller.isWindowLoaded());
    QxPreferenceWindow& panel = controller.window();
    // Comparing addresses shows that a second call hands back the same panel and does not build
    // another.
    EXPECT_EQ(&controller.window(), &panel);
    controller.showWindow();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.preChoosedToolbarIdentifier(), "General");

    QxBlankPrefereceViewController page(defaults.get());
    // The page's view is the button's parent and therefore deletes it.
    auto* button = new QPushButton(page.view());
    page.setFlippBackwardButton(button);
    // Showing the panel may already have posted something; clearing makes the count of one below
    // refer to the click alone.
    posted.clear();
    button->click();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "FlipBackwardActionChangedNotification");
    EXPECT_EQ(posted[0].object, nullptr);
    // The page's view travels in userInfo, since the notification's own object stays null.
    EXPECT_EQ(posted[0].userInfo.value("FlipBackwardActionChangedDictionaryKey").value<QObject*>(), page.view());

    posted.clear();
    // The first argument reaches neither the object nor userInfo; only the dictionary and the name
    // are passed on.
    QxBasePreferenceViewController::sendNotificationObjectToApp(QString("unused"), {{"k", 1}}, "SomeNotification");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "SomeNotification");
    EXPECT_EQ(posted[0].object, nullptr);
    EXPECT_EQ(posted[0].userInfo, (QVariantMap{{"k", 1}}));
    panel.close();
}

}  // namespace
