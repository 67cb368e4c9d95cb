// The usage reports against the stand-in services: the documents field by
// field after decoding, the answer bookkeeping, the privacy switch and the
// hourly and daily schedule.

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include "QxMonitor/QxMonitor/FeedBack/QxFeedBackManager.h"
#include "QxMonitor/QxMonitor/QxMonitorUserDefaults.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/notifications/notification_center.h"
#include "platform/readings/readings.h"
#include "platform/system/version.h"
#include "tests/support/fixture_root.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"
#include "tools/services/services.h"

namespace {

// Runs the report manager against a local service that keeps what it receives, with made-up
// application bundles and a clock held at this morning. A test writes defaults, preferences or
// bundles, triggers a report, waits with answered() and then looks at both ends: the decoded
// document at the service and the bookkeeping left in the defaults. Bundle versions are picked up
// when a manager is built, so a changed bundle needs renew(). The date matters as well: records of
// 3 May count as today's and are held back, earlier ones are due.
const QDateTime kNow(QDate(2013, 5, 3), QTime(10, 0));
const QString kApp = QStringLiteral("/Applications/VelbrinTarvonZd.app");
const QString kMainPrefs = QStringLiteral("~/Library/Preferences/com.velbrin.tarvon.plist");

// An XML element with its text and child elements, for comparing documents.
struct Node {
    QString name;
    QString text;
    QList<Node> children;
    QStringList names() const {
        QStringList out;
        for (const Node& c : children) out << c.name;
        return out;
    }
    // An absent element gives "<missing>", so it cannot be mistaken for one that is there but
    // empty.
    QString child(const QString& n) const {
        for (const Node& c : children)
            if (c.name == n) return c.text;
        return QStringLiteral("<missing>");
    }
    QList<Node> all(const QString& n) const {
        QList<Node> out;
        for (const Node& c : children)
            if (c.name == n) out << c;
        return out;
    }
};

// Expects the reader to stand on a start element and leaves it on the matching end element, which
// is what lets the loop of the caller go on with the next sibling. Malformed input also ends the
// loop, because atEnd() turns true on an error.
Node parse(QXmlStreamReader& r) {
    Node node{r.name().toString(), {}, {}};
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement())
            node.children << parse(r);
        else if (r.isCharacters())
            node.text += r.text();
        else if (r.isEndElement())
            break;
    }
    return node;
}

Node document(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    r.readNextStartElement();
    Node root = parse(r);
    // Does not stop the test: it prints the XML and the part that could be parsed is still
    // returned.
    EXPECT_FALSE(r.hasError()) << xml.toStdString();
    return root;
}

class FeedBackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
    }
    void SetUp() override {
        vb::setClock(clock);
        app("2.1");
        framework("QxCleaner", "com.velbrin.cleaner", "1.2");
        framework("QxSecurity", "com.velbrin.security", "1.0");
        // If this fails, the test body is skipped but TearDown still runs; resetting the empty
        // manager there does no harm.
        ASSERT_TRUE(services.listen(0));
        // Comes last: the bundles have to be in place when the manager is built, and the address
        // is asked for once the service is listening.
        manager = std::make_unique<QxFeedBackManager>(services.settings().value("urlFeedBack").toString());
    }
    void TearDown() override {
        // The manager is dropped before the bundle path and the clock it worked with are taken
        // back.
        manager.reset();
        QxMonitorUserDefaults::setTarvonBundlePath({});
        vb::setClock(nullptr);
    }
    // Writes the bundle at the same path each time, so a second call acts as an update of the
    // installed application.
    void app(const QString& version, const QVariantMap& extra = {}) {
        vb::test::AppBundleSpec spec;
        spec.identifier = QStringLiteral("com.velbrin.tarvon");
        spec.shortVersion = version;
        spec.extraInfo = extra;
        QxMonitorUserDefaults::setTarvonBundlePath(root.appBundle(kApp, spec));
    }
    void framework(const QString& name, const QString& id, const QString& version) {
        vb::test::AppBundleSpec spec;
        spec.identifier = id;
        spec.shortVersion = version;
        root.appBundle(kApp + "/Contents/Frameworks/" + name + ".framework", spec);
    }
    // A fresh manager reads the bundles again.
    void renew() { manager = std::make_unique<QxFeedBackManager>(services.settings().value("urlFeedBack").toString()); }
    // Also true straight away when nothing was sent. It says that no request is open, not that one
    // was made, so the tests check the received reports as well.
    bool answered() {
        return vb::dispatch::waitUntil([&] { return manager->pendingRequests() == 0; });
    }
    // The kinds used here are 1 for install, 2 for update, 3 for user actions and 4 for uninstall.
    QList<vb::services::ReceivedReport> reports(int kind) const {
        QList<vb::services::ReceivedReport> out;
        for (const auto& r : services.reports())
            if (r.kind == kind) out << r;
        return out;
    }
    vb::UserDefaults& defaults() { return vb::UserDefaults::standard(); }
    // A day lives in two places: its name in the list of days, and its actions under a key that is
    // the day itself. The name is appended without looking for it first, so a day should be added
    // again only after its report was accepted.
    void dayRecords(const QString& day, const QVariantList& actions) {
        QVariantList days = defaults().arrayForKey(QxKey::k_User_Action_Date);
        days << day;
        defaults().setObject(days, QxKey::k_User_Action_Date);
        defaults().setObject(actions, day);
    }
    // The program's id and version sit in the same map as the counters, so a report has to tell
    // these two keys from the actions.
    static QVariantMap action(const QString& id, const QVariantMap& counts) {
        QVariantMap a = counts;
        a["k_AppKey_Notification"] = id;
        a["k_AppVersion_Notification"] = "2.1";
        return a;
    }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>(kNow);
    vb::test::FixtureRoot root;
    vb::services::ServiceStandIn services;
    std::unique_ptr<QxFeedBackManager> manager;
};

TEST_F(FeedBackTest, InstallReportCarriesTheMailIntactAndIsAcceptedOnce) {
    // Holds the characters that form encoding treats specially. Decoding once too often would turn
    // "%25" into "%", and an unescaped "&" or "+" would cut the address or put a space in it.
    const QString mail = QStringLiteral("a&b=c+d%25e@example.org");
    defaults().setObject(mail, QxKey::kQxFeedBackInstallMail);
    // The first language in the list is the one reported.
    defaults().setObject(QVariantList{"fr", "en"}, QxKey::AppleLanguages);
    manager->loopForPostInfo();
    ASSERT_TRUE(answered());

    ASSERT_EQ(reports(1).size(), 1);
    const Node r = document(reports(1)[0].xml);
    EXPECT_EQ(r.name, "Root");
    // The order of the elements is compared too. The two AppInfo entries are the two frameworks;
    // the application itself is described by the fields at the top.
    EXPECT_EQ(r.names(), QStringList({"AppID", "AppVersion", "SystemLanguage", "Mail", "OSVersion", "SeriaNumber",
                                      "ModelName", "AppInfo", "AppInfo"}));
    EXPECT_EQ(r.child("AppID"), "com.velbrin.tarvon");
    EXPECT_EQ(r.child("AppVersion"), "2.1");
    EXPECT_EQ(r.child("SystemLanguage"), "fr");
    EXPECT_EQ(r.child("Mail"), mail);
    EXPECT_EQ(r.child("OSVersion"), vb::systemVersion().text());
    const auto frameworks = r.all("AppInfo");
    EXPECT_EQ(frameworks[0].child("SubAppID"), "com.velbrin.cleaner");
    EXPECT_EQ(frameworks[0].child("SubAppVersion"), "1.2");
    EXPECT_EQ(frameworks[1].child("SubAppID"), "com.velbrin.security");

    // Accepted: not sent again, and the versions reported become the baseline.
    EXPECT_TRUE(manager->isPostInstalledInfo());
    EXPECT_EQ(
        defaults().dictionaryForKey("kQxFeedBackUpdate"),
        (QVariantMap{{"com.velbrin.tarvon", "2.1"}, {"com.velbrin.cleaner", "1.2"}, {"com.velbrin.security", "1.0"}}));
    // A second pass with the mail still stored: the count staying at 1 is due to the accepted
    // first report.
    manager->loopForPostInfo();
    ASSERT_TRUE(answered());
    EXPECT_EQ(reports(1).size(), 1);

    // Without a mail address the documents say "velbrin".
    defaults().removeObjectForKey(QxKey::kQxFeedBackInstallMail);
    // Built without sending, since an accepted install is not reported a second time.
    EXPECT_EQ(document(manager->installDocument()).child("Mail"), "velbrin");
}

TEST_F(FeedBackTest, NoMailNoInstallReportAndTheUninstallReport) {
    defaults().setBool(false, "kQxFeedBackInstall");
    manager->loopForPostInfo();
    // Nothing should be open here, so this returns at once and the empty list is what counts.
    ASSERT_TRUE(answered());
    EXPECT_TRUE(reports(1).isEmpty());

    manager->postUnInstallInfo();
    ASSERT_TRUE(answered());
    ASSERT_EQ(reports(4).size(), 1);
    const Node r = document(reports(4)[0].xml);
    EXPECT_EQ(r.names(), QStringList({"AppID", "AppInfo"}));
    // Here AppInfo describes the application itself, and the serial number sits inside it instead
    // of at the top level.
    EXPECT_EQ(r.all("AppInfo")[0].names(), QStringList({"AppVersion", "SeriaNumber"}));
    EXPECT_EQ(r.all("AppInfo")[0].child("AppVersion"), "2.1");
}

TEST_F(FeedBackTest, UpdateBaselineFirstThenOnlyNewerFrameworksAreReported) {
    // With no baseline stored there is nothing to compare with. The first call stores the current
    // versions and returns false, since no report goes out.
    EXPECT_FALSE(manager->postUpdateInfo());
    ASSERT_TRUE(answered());
    EXPECT_TRUE(services.reports().isEmpty());
    EXPECT_EQ(defaults().dictionaryForKey("kQxFeedBackUpdate").value("com.velbrin.cleaner"), "1.2");

    // Only the main application changed: nothing is sent.
    app("2.2");
    // The running manager keeps the versions it read, so without a new one the changed bundle
    // would go unseen.
    renew();
    EXPECT_FALSE(manager->postUpdateInfo());

    // As text "1.10" sorts before "1.2", because 1 comes before 2 in the third character;
    // comparing the parts as numbers gives 10 against 2.
    framework("QxCleaner", "com.velbrin.cleaner", "1.10");  // newer than 1.2 by number
    renew();
    EXPECT_TRUE(manager->postUpdateInfo());
    ASSERT_TRUE(answered());
    ASSERT_EQ(reports(2).size(), 1);
    const Node r = document(reports(2)[0].xml);
    EXPECT_EQ(r.names(), QStringList({"SeriaNumber", "AppInfo", "AppInfo"}));
    // The application comes first, with its current 2.2 and under AppID, although its change alone
    // did not cause a report. The security framework is still at 1.0 and is left out.
    EXPECT_EQ(r.all("AppInfo")[0].child("AppID"), "com.velbrin.tarvon");
    EXPECT_EQ(r.all("AppInfo")[0].child("AppVersion"), "2.2");
    EXPECT_EQ(r.all("AppInfo")[1].child("SubAppID"), "com.velbrin.cleaner");
    EXPECT_EQ(r.all("AppInfo")[1].child("SubAppVersion"), "1.10");

    // The accepted report moves the baseline, so the same manager finds nothing newer on the next
    // call.
    EXPECT_EQ(defaults().dictionaryForKey("kQxFeedBackUpdate").value("com.velbrin.cleaner"), "1.10");
    EXPECT_FALSE(manager->postUpdateInfo());
}

TEST_F(FeedBackTest, UserActionsCarryPastDaysAndTheAnswerDeletesExactlyThose) {
    defaults().setBool(true, QxKey::tempSelectedType);
    defaults().setObject("Paris", QxKey::SaveWeatherCity);
    defaults().setInteger(1, QxKey::DisplayWndFlag);
    defaults().setInteger(2, QxKey::MiniDisplayMode);
    // "bad name" contains a space and cannot be an XML element name, so it has to be dropped
    // rather than spoil the whole document.
    dayRecords("2013-05-01", {action("com.velbrin.tarvon", {{"k1", 3}, {"bad name", 4}}),
                              action("com.velbrin.tarvon.monitor", {{"k2", 1}})});
    dayRecords("2013-05-03", {action("com.velbrin.tarvon", {{"k1", 9}})});  // today: still filling
    QList<bool> results;
    auto token = vb::NotificationCenter::defaultCenter().observe(
        QxFeedBackManager::UserActionNotification, nullptr,
        [&](const vb::Notification& n) { results << n.userInfo.value(QxKey::UserActionSucess).toBool(); });

    // True means that a report was sent. The answer comes later, when the main queue turns inside
    // answered(), and that gap is what the next step uses.
    EXPECT_TRUE(manager->postUserActionInfo());
    // A day moved in while the report is on its way stays.
    dayRecords("2013-05-02", {action("com.velbrin.tarvon", {{"k1", 1}})});
    ASSERT_TRUE(answered());

    ASSERT_EQ(reports(3).size(), 1);
    const Node r = document(reports(3)[0].xml);
    EXPECT_EQ(r.names(), QStringList({"SeriaNumber", "AppID", "AppVersion", "AppInfo", "AppInfo"}));
    const Node main = r.all("AppInfo")[0];
    EXPECT_EQ(main.names(), QStringList({"SubAppID", "SubAppVersion", "Time", "Action"}));
    EXPECT_EQ(main.child("Time"), "2013-05-01");
    const Node mainAction = main.children[3];
    // The settings follow the counters inside the main application's own Action element. Display
    // mode 2 is the one setting stored as 2 and shows up as a23.
    EXPECT_EQ(mainAction.names(), QStringList({"k1", "a9", "a10", "a11", "a15", "a22", "a23"}));
    EXPECT_EQ(mainAction.child("k1"), "3");
    EXPECT_EQ(mainAction.child("a9"), "1");
    EXPECT_EQ(mainAction.child("a10"), "0");
    EXPECT_EQ(mainAction.child("a11"), "1");
    EXPECT_EQ(mainAction.child("a15"), "1");
    EXPECT_EQ(mainAction.child("a22"), "1");
    EXPECT_EQ(mainAction.child("a23"), "2");
    EXPECT_EQ(r.all("AppInfo")[1].children[3].names(), QStringList{"k2"});  // no settings for other programs

    EXPECT_EQ(results, QList<bool>{true});
    EXPECT_FALSE(defaults().objectForKey("2013-05-01").isValid());
    EXPECT_TRUE(defaults().objectForKey("2013-05-02").isValid());
    // The names were added in the order 1, 3 and 2 May. Taking out the 1st leaves the other two in
    // that order, so the list is edited and not rebuilt.
    EXPECT_EQ(defaults().arrayForKey(QxKey::k_User_Action_Date), (QVariantList{"2013-05-03", "2013-05-02"}));

    // Without an action of the main application, one more entry carries the settings.
    QStringList days;
    // Builds the document without sending it and fills days with the dates it covers. The date
    // passed in is today's, whose records are left out.
    const Node other = document(manager->userActionDocument("2013-05-03", &days));
    EXPECT_EQ(days, QStringList{"2013-05-02"});
    // Replaces the actions under a day that is already listed, so its name must not be added a
    // second time.
    defaults().setObject(QVariantList{action("com.velbrin.tarvon.monitor", {{"k2", 1}})}, "2013-05-02");
    const Node settingsOnly = document(manager->userActionDocument("2013-05-03", &days));
    const Node extra = settingsOnly.all("AppInfo").last();
    EXPECT_EQ(extra.child("SubAppID"), "com.velbrin.tarvon");
    EXPECT_EQ(extra.child("Time"), "2013-05-02");
    EXPECT_EQ(extra.children[3].names(), QStringList({"a9", "a10", "a11", "a15", "a22", "a23"}));
    // This document was built while the day still had an action of the main application. Its one
    // entry carried the settings, so no extra one was needed.
    EXPECT_EQ(other.all("AppInfo").size(), 1);
}

TEST_F(FeedBackTest, AnswersCountOnlyForTheRequestTheyAnswer) {
    vb::test::HttpTestServer refusing;
    QByteArray answer = "3";
    // The answer is captured by reference, so assigning to it later changes what the server says
    // to the next request.
    refusing.route("/report", [&](const auto&) { return vb::services::HttpResponse::text(200, answer); });
    manager = std::make_unique<QxFeedBackManager>(refusing.url("/report").toString());
    QList<bool> results;
    auto token = vb::NotificationCenter::defaultCenter().observe(
        QxFeedBackManager::UserActionNotification, nullptr,
        [&](const vb::Notification& n) { results << n.userInfo.value(QxKey::UserActionSucess).toBool(); });

    // "3" to an install report: the install is not marked.
    defaults().setObject("ann@example.org", QxKey::kQxFeedBackInstallMail);
    // Here 3 is the number of the user-action kind, so it must not pass for the acceptance of an
    // install report.
    manager->postInstalledInfo();
    ASSERT_TRUE(answered());
    EXPECT_FALSE(manager->isPostInstalledInfo());
    // The baseline is not stored either; otherwise versions the service never accepted would count
    // as reported.
    EXPECT_FALSE(defaults().objectForKey("kQxFeedBackUpdate").isValid());

    // A refused user-action report keeps the records and says so.
    dayRecords("2013-05-01", {action("com.velbrin.tarvon", {{"k1", 3}})});
    answer = "0";
    // Still true, as the return value tells of the sending and not of the answer. The refusal
    // arrives through the notification.
    EXPECT_TRUE(manager->postUserActionInfo());
    ASSERT_TRUE(answered());
    EXPECT_EQ(results, QList<bool>{false});
    EXPECT_TRUE(defaults().objectForKey("2013-05-01").isValid());

    // Unreachable: the same.
    manager = std::make_unique<QxFeedBackManager>(QStringLiteral("http://127.0.0.1:1/report"));
    EXPECT_TRUE(manager->postUserActionInfo());
    ASSERT_TRUE(answered());
    // The observer sits on the default centre and not on a manager, so the result of the new
    // manager is added to that of the old one.
    EXPECT_EQ(results, QList<bool>({false, false}));
    EXPECT_EQ(defaults().arrayForKey(QxKey::k_User_Action_Date), QVariantList{"2013-05-01"});
}

TEST_F(FeedBackTest, NothingIsSentWhenTheUserTakesNoPart) {
    // The switch is read from the main application's preferences file, not from the monitor's own
    // defaults. A mail address and a past day are stored next, so that an install and a
    // user-action report would both be due.
    root.plist(kMainPrefs, QVariantMap{{"isJoinUsForPrivacy", false}});
    defaults().setObject("ann@example.org", QxKey::kQxFeedBackInstallMail);
    dayRecords("2013-05-01", {action("com.velbrin.tarvon", {{"k1", 3}})});
    manager->loopForPostInfo();
    EXPECT_FALSE(manager->postUserActionInfo());
    manager->postUnInstallInfo();
    ASSERT_TRUE(answered());
    // Since nothing is pending, answered() may return without waiting. A few more turns of the
    // queue give a late request the chance to show up.
    for (int i = 0; i < 5; ++i) vb::dispatch::processEvents();
    EXPECT_TRUE(services.reports().isEmpty());
    EXPECT_TRUE(defaults().objectForKey("2013-05-01").isValid());

    // The same manager is used, so a changed switch has to take effect without building a new one.
    root.plist(kMainPrefs, QVariantMap{{"isJoinUsForPrivacy", true}});
    EXPECT_TRUE(manager->postUserActionInfo());
    ASSERT_TRUE(answered());
    EXPECT_EQ(reports(3).size(), 1);
}

TEST_F(FeedBackTest, HourlyPassesAndTheDailyLookAtUserActions) {
    manager->startLoopPostInfo();  // the first pass, at once: nothing to report
    ASSERT_TRUE(answered());
    // Added after the first pass has looked and found nothing, so the records have to wait for the
    // next look.
    dayRecords("2013-05-02", {action("com.velbrin.tarvon", {{"k1", 3}})});
    // Makes one pass fewer than UserActionPasses. Each is waited for before the clock moves on, so
    // two passes cannot overlap.
    for (int hour = 1; hour < QxFeedBackManager::UserActionPasses; ++hour) {
        clock->advanceSeconds(QxFeedBackManager::LoopSeconds);
        ASSERT_TRUE(answered());
    }
    EXPECT_TRUE(reports(3).isEmpty()) << "looked at again only after 24 passes";
    clock->advanceSeconds(QxFeedBackManager::LoopSeconds);
    ASSERT_TRUE(answered());
    ASSERT_EQ(reports(3).size(), 1);

    // Having sent one, the next pass looks again (and finds nothing left).
    dayRecords("2013-05-02", {action("com.velbrin.tarvon", {{"k1", 1}})});
    clock->advanceSeconds(QxFeedBackManager::LoopSeconds);
    ASSERT_TRUE(answered());
    EXPECT_EQ(reports(3).size(), 2);
    // One more pass with no records left: the count stays at 2, so looking again does not repeat
    // an old report.
    clock->advanceSeconds(QxFeedBackManager::LoopSeconds);
    ASSERT_TRUE(answered());
    EXPECT_EQ(reports(3).size(), 2);

    // A failed report told through the notification: the next pass reports
    // again; an accepted one puts it back to the daily look.
    const QString name = QString::fromLatin1(QxFeedBackManager::UserActionNotification);
    // The handler is called directly with a made-up notification, which sets the state without
    // needing a service that refuses.
    manager->postUserActionNotitication({name, nullptr, {{"UserActionSucess", false}}});
    EXPECT_TRUE(manager->needsUserActionReport());
    dayRecords("2013-05-02", {action("com.velbrin.tarvon", {{"k1", 2}})});
    clock->advanceSeconds(QxFeedBackManager::LoopSeconds);
    ASSERT_TRUE(answered());
    // Sent on the very next pass, without the long wait of the daily look.
    EXPECT_EQ(reports(3).size(), 3);
    manager->postUserActionNotitication({name, nullptr, {{"UserActionSucess", true}}});
    EXPECT_FALSE(manager->needsUserActionReport());
    manager->postUserActionNotitication({name, nullptr, {}});
    EXPECT_TRUE(manager->needsUserActionReport()) << "no answer counts as not accepted";
}

TEST_F(FeedBackTest, MachineFactsComeFromTheReadings) {
    root.plist(vb::readings::kReadingsFile,
               QVariantMap{{"machine", QVariantMap{{"serial", "C02TEST123"}, {"model", "Macmini6,2"}}}});
    // The facts are read when the object is built, so the changed readings further down need a
    // second object.
    QxInfoRetrieve info;
    EXPECT_EQ(info.serialNum, "C02TEST123");
    EXPECT_EQ(info.modelName, "Macmini6,2");
    EXPECT_EQ(info.osVersion, vb::systemVersion().text());
    EXPECT_EQ(info.description(), "QxInfoRetrieve class");

    root.plist(vb::readings::kReadingsFile, QVariantMap{{"machine", QVariantMap{{"model", "Macmini6,2"}}}});
    QxInfoRetrieve noSerial;
    // A null string is not the same as an empty one: null shows that the member was never
    // assigned.
    EXPECT_TRUE(noSerial.serialNum.isNull()) << "kept only when read";
    EXPECT_EQ(noSerial.modelName, "Macmini6,2");
}

TEST_F(FeedBackTest, RecommendDocumentKeepsFreeTextIntact) {
    // Besides the characters special to form encoding, this has a tag and "]]>", which would close
    // a CDATA section early if it were written there unchanged.
    const QString text = QStringLiteral("a&b=c+d%25 <x> ]]> y");
    const Node feedback = document(manager->feedBack().recommendDocument({3, 1}, text, false));
    // The first seven fields are common to these documents, which is why the checks below skip
    // them with mid(7).
    EXPECT_EQ(feedback.names(), QStringList({"AppID", "AppVersion", "SystemLanguage", "Mail", "OSVersion",
                                             "SeriaNumber", "ModelName", "flags", "message", "state"}));
    EXPECT_EQ(feedback.child("flags"), "3,1");
    EXPECT_EQ(feedback.child("message"), text);
    EXPECT_EQ(feedback.child("state"), "1");
    // No flags and a message of blanks: both elements are left out instead of being sent empty.
    const Node blank = document(manager->feedBack().recommendDocument({}, "   ", false));
    EXPECT_EQ(blank.names().mid(7), QStringList{"state"});
    // The last argument turns this into a share. Flags and text are then ignored even though they
    // are given, and the state becomes 0 instead of 1.
    const Node share = document(manager->feedBack().recommendDocument({2}, "x", true));
    EXPECT_EQ(share.names().mid(7), QStringList{"state"});
    EXPECT_EQ(share.child("state"), "0");

    // Posted, it arrives as written.
    QxFeedBackManager::postFeedBack(manager->feedBack().recommendDocument({3, 1}, text, false),
                                    services.settings().value("urlVelbrinFeedBack").toString());
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !services.reports().isEmpty(); }));
    const auto received = services.reports().first();
    EXPECT_EQ(received.service, "feedback");
    EXPECT_EQ(document(received.xml).child("message"), text);
}

}  // namespace
