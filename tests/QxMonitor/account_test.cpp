// The account against the stand-in services: login by certificate or by login
// information, refusals and answers without a token, automatic login with its
// announcements and back-off, the experience queue, the secret store and what
// the main application's client is sent.

#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>
#include <condition_variable>
#include <mutex>

#include "QxMonitor/QxMonitor/UserSystem/QxSecretStore.h"
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemConnection.h"
#include "QxMonitor/QxMonitor/UserSystem/QxUserSystemManager.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxNetClient.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/http/http_client.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_app.h"
#include "tools/services/services.h"

namespace {

using vb::services::HttpResponse;

// The secret store of the tests: one property-list file of named secrets.
class FileSecretStore : public QxSecretStore {
public:
    explicit FileSecretStore(QString path) : path_(std::move(path)) {}
    std::optional<QByteArray> secret(const QString& name) override {
        // A missing name yields an invalid variant, so the type check below turns both an absent
        // entry and one of another type into nullopt.
        const QVariant v = vb::readPlistDict(path_).value(name);
        if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
        return v.toByteArray();
    }
    bool setSecret(const QString& name, const QByteArray& value) override {
        // The whole file is read, changed and written back, so other named secrets survive.
        // Nothing is kept in memory, so each question is answered from what is on disk at that
        // moment.
        QVariantMap all = vb::readPlistDict(path_);
        all.insert(name, value);
        return vb::writePlistFile(path_, all, vb::PlistFormat::Xml, vb::kOwnPlistBound);
    }
    bool removeSecret(const QString& name) override {
        QVariantMap all = vb::readPlistDict(path_);
        all.remove(name);
        return vb::writePlistFile(path_, all, vb::PlistFormat::Xml, vb::kOwnPlistBound);
    }

private:
    QString path_;
};

// Records what the server sends to the main application's end of the connection. The entries of
// calls and values at one index belong to the same call, so a position found in calls picks the
// matching argument.
class Client : public vb::Vendable {
public:
    Client() {
        for (const char* s : {"signUpResult:", "loginResult:", "modifyResult:", "userDidChangedResult:",
                              "userDidOfflineResult:", "userAutoLoginStartResult:", "userAutoLoginFaildResult:"})
            addMethod(QString::fromLatin1(s), [this, s](const QVariantList& args) {
                calls << QString::fromLatin1(s);
                // value(0) gives an invalid variant when a call has no arguments, which keeps the
                // two lists the same length.
                values << args.value(0);
                return QVariant();
            });
    }
    QStringList calls;
    QVariantList values;
};

// What a login or modify callback reported. done tells a callback that reported a failure from one
// that has not run yet, since success is false in both cases.
struct Outcome {
    bool done = false;
    std::shared_ptr<QxUserInfo> user;
    std::optional<vb::Error> error;
    bool success = false;
};

// Gives each test fresh settings, a fresh secret store and a manual clock, but no manager: the
// manager tries the automatic login as soon as it exists, so a test first arranges what it should
// find and then calls make().
class AccountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vb::test::ensureApp();
        vb::UserDefaults::setStandardDomain(QStringLiteral("com.velbrin.tarvon.monitor"));
    }
    void SetUp() override {
        // Installed before any manager exists, so that back-off and upload times pass when a test
        // advances the clock.
        vb::setClock(clock);
        ASSERT_TRUE(services.listen(0));
        store = std::make_shared<FileSecretStore>(root.host("/tmp/secrets.plist"));
        root.folder("/tmp");
        qxSetSecretStore(store);
        useSettings({});
    }
    void TearDown() override {
        // A server and its client hold each other: drop the client, or the
        // server outlives the manager it serves and answers the next test's
        // events with it.
        if (connection) connection->setClient({});
        // The connection was created from a bare pointer to the manager, so it has to go before
        // the manager does.
        connection.reset();
        // The stand-in answers on this thread: let the requests still on their
        // way end before the manager waits for them.
        if (manager) {
            // EXPECT rather than ASSERT: a fatal failure would return here and leave the manager,
            // the environment variable and the manual clock behind for the next test.
            EXPECT_TRUE(vb::dispatch::waitUntil([&] { return !manager->hasRequestsInFlight(); }))
                << "the account requests still on their way";
        }
        manager.reset();
        qxSetSecretStore(nullptr);
        // The shared settings object outlives the test. Removing the variable and then reloading
        // makes it forget this test's addresses; in the other order it would read them again.
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGlobalManager::sharedManager()->reload();
        vb::setClock(nullptr);
    }
    // The stand-in's addresses, some replaced.
    void useSettings(const QVariantMap& replaced) {
        QVariantMap settings = services.settings();
        for (auto it = replaced.cbegin(); it != replaced.cend(); ++it) settings.insert(it.key(), it.value());
        const QString path = root.plist("/tmp/services.plist", settings);
        // The variable has to be set before the reload, which is what takes the new file into use.
        qputenv(QxGlobalManager::SettingsEnvironment, path.toUtf8());
        QxGlobalManager::sharedManager()->reload();
    }
    QString certificateFor(const QString& mail) {
        auto r = vb::http::Client::shared().fetch(vb::http::Request::postForm(
            QUrl(services.baseUrl() + "/account/login"), {{"email", mail}, {"password", "pw"}}));
        EXPECT_TRUE(r);
        return r ? r->url.toString().section("certificate=", 1) : QString();
    }
    // Without a certificate the manager logs in with the mail address and the fixed password; with
    // one it uses the certificate instead. The defaults ask for no automatic login.
    static std::shared_ptr<QxUserInfo> info(const QString& mail, const QString& certificate = {},
                                            bool autoLogin = false) {
        auto i = std::make_shared<QxUserInfo>();
        i->email = mail;
        i->password = "pw";
        i->certificate = certificate;
        i->autoLogin = autoLogin;
        return i;
    }
    // Runs a login to its end and returns what the callback was given. The wait covers the
    // callback and the manager's loading flag, so the next login of a test does not meet one still
    // under way, and drain then lets follow-up work run.
    Outcome login(const std::shared_ptr<QxUserInfo>& i) {
        Outcome o;
        manager->login(i, [&](auto user, auto error, bool success) { o = {true, user, error, success}; });
        EXPECT_TRUE(vb::dispatch::waitUntil([&] { return o.done && !manager->userLoading(); }));
        drain();
        return o;
    }
    // Several turns instead of one, because work handled in one turn may queue more for the next.
    static void drain() {
        for (int i = 0; i < 5; ++i) vb::dispatch::processEvents();
    }
    void make() { manager = std::make_unique<QxUserSystemManager>(); }
    vb::UserDefaults& defaults() { return vb::UserDefaults::standard(); }

    std::shared_ptr<vb::ManualClock> clock = std::make_shared<vb::ManualClock>();
    vb::test::FixtureRoot root;
    vb::services::ServiceStandIn services;
    std::shared_ptr<FileSecretStore> store;
    std::unique_ptr<QxUserSystemManager> manager;
    std::shared_ptr<QxUserSystemConnection> connection;
};

// One manager goes through four logins in a row, so each result is also checked against the user
// the previous one left behind.
TEST_F(AccountTest, LoginByCertificateOrByLoginInformationAndRefusals) {
    make();
    const QString certificate = certificateFor("ann@example.org");
    ASSERT_FALSE(certificate.isEmpty());
    Outcome o = login(info("someone-else@example.org", certificate));
    ASSERT_TRUE(o.success);
    EXPECT_EQ(o.user->email, "ann@example.org");  // the certificate decides, not the login information
    EXPECT_EQ(o.user->certificate, certificate);
    EXPECT_FALSE(manager->userToken().isEmpty());

    // With a certificate the login information is not used: an unknown one is refused.
    o = login(info("ann@example.org", "Cunknown"));
    EXPECT_FALSE(o.success);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, 11);
    // The text of a refusal is found in the error's domain, its number in the code.
    EXPECT_EQ(o.error->domain, "The sign-in has expired.");
    EXPECT_EQ(manager->currentUserInfo()->email, "ann@example.org");  // the user stays

    // No certificate is given here, so the mail address and password are used, and bob replaces
    // ann.
    o = login(info("bob@example.org"));
    ASSERT_TRUE(o.success);
    EXPECT_EQ(o.user->email, "bob@example.org");
    o = login(info("not-an-address"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, 20);
    EXPECT_EQ(o.error->domain, "Wrong e-mail address or password.");
}

// A State of 0 alone does not make a login. Each incomplete answer has to end as an error and
// leave the user and token of the last good login untouched.
TEST_F(AccountTest, AnswersWithoutATokenOrWithoutStateAreFailures) {
    vb::test::HttpTestServer fake;
    QByteArray answer;
    // The route holds answer by reference, so assigning a new body changes the next reply. The
    // assignments fall between logins, each of which is waited for.
    fake.route("/login", [&](const auto&) { return HttpResponse::data("text/xml", answer); });
    // Only the address for logins without a certificate is redirected, which is why these cases
    // pass none.
    useSettings({{"urlUserSystemLogin", fake.url("/login").toString()}});
    make();
    // A good login first, so that there is a user and a token "T1" which the failures below could
    // wrongly replace.
    answer = "<Root><State>0</State><Message>OK</Message><Token>T1</Token><Email>ann@example.org</Email></Root>";
    ASSERT_TRUE(login(info("ann@example.org")).success);

    struct Case {
        const char* name;
        QByteArray body;
    };
    for (const Case& c :
         {Case{"State 0 without a token", "<Root><State>0</State><Email>eve@example.org</Email></Root>"},
          Case{"no State", "<Root><Message>OK</Message></Root>"}, Case{"not XML", "<html>"},
          Case{"a State that is no number", "<Root><State>x</State></Root>"}}) {
        answer = c.body;
        const Outcome o = login(info("eve@example.org"));
        EXPECT_FALSE(o.success) << c.name;
        ASSERT_TRUE(o.error) << c.name;
        // None of the bodies contains 500. The number and the fixed domain mark a failure found on
        // the client's side, unlike 11 or 20, which arrive with the service's own text.
        EXPECT_EQ(o.error->code, 500) << c.name;
        EXPECT_EQ(o.error->domain, QxUserSystemHepler::ErrorDomain) << c.name;
        EXPECT_EQ(manager->currentUserInfo()->email, "ann@example.org") << c.name;
        EXPECT_EQ(manager->userToken(), "T1") << c.name;
    }
    // No answer at all.
    useSettings({{"urlUserSystemLogin", "http://127.0.0.1:1/login"}});
    const Outcome o = login(info("eve@example.org"));
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, 500);
}

// Follows a saved login through a first failure, the growing pauses while the service is
// unreachable, and the refusal that ends the attempts.
TEST_F(AccountTest, AutomaticLoginAnnouncesOnceBacksOffAndStopsOn11) {
    vb::LogCapture log;
    // A distinctive text, so that the search through the log at the end cannot match by chance.
    const QString certificate = QStringLiteral("Csecret-certificate-text");
    auto saved = info("ann@example.org", certificate, true);
    // Saved before make(), because the manager looks for it as soon as it is constructed.
    store->setSecret(QxUserSystemManager::LoginInfoKey,
                     vb::archivedData(std::static_pointer_cast<vb::Archivable>(saved)));
    // Only the certificate login is made unreachable. That is a failure to connect, not a refusal,
    // so the automatic login stays on.
    useSettings({{"urlUserSystemLoginCert", "http://127.0.0.1:1/login-cert"}});
    QStringList posts;
    std::vector<vb::ObserverToken> tokens;
    // The observers are in place before make(); otherwise the first announcement could be missed.
    for (const char* n :
         {QxUserSystemManager::AutoLoginStartNotification, QxUserSystemManager::AutoLoginFaildNotification})
        tokens.push_back(vb::NotificationCenter::defaultCenter().observe(
            QString::fromLatin1(n), nullptr, [&](const vb::Notification& note) { posts << note.name; }));

    make();  // tries at once
    // An attempt is over once neither flag is set; checking the interval earlier could read the
    // value from before the failure.
    auto attempt = [&] {
        return vb::dispatch::waitUntil([&] { return !manager->autoLoading() && !manager->userLoading(); });
    };
    ASSERT_TRUE(attempt());
    drain();
    EXPECT_EQ(posts, QStringList({"QxUserAutoLoginStartNotification", "QxUserAutoLoginFaildNotification"}));
    // The ordinary pause of 10 seconds, doubled once by the first failure.
    EXPECT_EQ(manager->autoLoginInterval(), 20);
    // Offline: every pause twice the last, up to 15 minutes; no further announcements.
    for (int expected : {40, 80, 160, 320, 640, 900, 900}) {
        // The clock moves by exactly the current pause, which makes the next attempt due. The
        // pause is read here, before that attempt changes it.
        clock->advanceSeconds(manager->autoLoginInterval());
        ASSERT_TRUE(attempt());
        drain();
        EXPECT_EQ(manager->autoLoginInterval(), expected);
    }
    // Both come from the first attempt; the seven failures after it added none.
    EXPECT_EQ(posts.size(), 2);
    EXPECT_TRUE(manager->isAutoLoginOn());

    // The service answers that the certificate is no longer valid (11): attempts end.
    useSettings({});
    clock->advanceSeconds(manager->autoLoginInterval());
    ASSERT_TRUE(attempt());
    drain();
    EXPECT_FALSE(manager->isAutoLoginOn());
    // The end of the attempts is not announced either.
    EXPECT_EQ(posts.size(), 2);
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(certificate)) << line.toStdString();
}

// A secret store that cannot be reached is said once, and again only when
// the failure changes or after the store worked again.
TEST(SecretStoreLog, AFailureIsSaidOnceAndAgainOnlyWhenItChanges) {
    vb::LogCapture log;
    QxSecretStoreLog says;
    // One failure every 10 seconds for 86400 seconds makes 8640 calls, and the expected list holds
    // a single line for them.
    for (int tick = 0; tick < 8640; ++tick) says.failed("be read", "The name is not activatable");  // a day
    // Another operation with the same reason writes nothing: whether a failure is new depends on
    // the reason, not on what was being tried.
    says.failed("store a secret", "The name is not activatable");
    says.failed("be read", "Timeout was reached");
    says.failed("be read", "Timeout was reached");
    // The first success after a failure is reported, the second is not, because by then there is
    // no failure to recover from.
    says.worked();
    says.worked();
    // The same reason as before, yet it is written again because the store worked in between.
    says.failed("be read", "Timeout was reached");
    // An empty reason differs from the timeout, so it gets a line and appears as "unknown error".
    // The repetition is silent like any other.
    says.failed("be read", "");
    says.failed("be read", "");
    EXPECT_EQ(log.lines(), QStringList({"[WARN] the secret store could not be read: The name is not activatable",
                                        "[WARN] the secret store could not be read: Timeout was reached",
                                        "[INFO] the secret store works again",
                                        "[WARN] the secret store could not be read: Timeout was reached",
                                        "[WARN] the secret store could not be read: unknown error"}));
}

// The desktop's store with no Secret Service on the test's bus: an hour of
// automatic-login ticks (one every 10 s) writes one line about it.
TEST_F(AccountTest, AnHourWithoutASecretServiceLogsOneLine) {
    // Takes the place of the file store from SetUp, and does so before make(), so the manager
    // never sees that one.
    qxSetSecretStore(nullptr);
    vb::LogCapture log;
    make();
    const auto storeLines = [&] {
        int n = 0;
        for (const QString& line : log.lines()) n += line.contains("secret store") ? 1 : 0;
        return n;
    };
    // The first automatic login has already asked for the secret inside make(). Without a line by
    // now the store could be reached, and there is no failure whose repetition could be tested.
    if (storeLines() == 0) GTEST_SKIP() << "a Secret Service answers on this bus";
    // 360 ticks of 10 seconds make the hour. Draining after each lets its work finish before the
    // clock moves on.
    for (int tick = 0; tick < 360; ++tick) {
        clock->advanceSeconds(QxUserSystemManager::AutoLoginSeconds);
        drain();
    }
    // The line counted here is the one already written during make(); the ticks must not add to
    // it.
    EXPECT_EQ(storeLines(), 1) << log.lines().join('\n').toStdString();
}

TEST_F(AccountTest, SavedLoginInformationLivesInTheSecretStoreOnly) {
    vb::LogCapture log;
    const QString certificate = certificateFor("ann@example.org");
    // An earlier version kept it in the settings: moved once.
    const QByteArray old =
        vb::archivedData(std::static_pointer_cast<vb::Archivable>(info("ann@example.org", certificate, true)));
    // Placed in the settings before make(), while the secret store is still empty.
    defaults().setObject(old, QxUserSystemManager::LoginInfoKey);
    make();  // the automatic login reads, moves and uses it
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return bool(manager->currentUserInfo()); }));
    drain();
    // Gone from the settings and present in the store: checking both tells a move from a copy.
    EXPECT_FALSE(defaults().objectForKey(QxUserSystemManager::LoginInfoKey).isValid());
    ASSERT_TRUE(store->secret(QxUserSystemManager::LoginInfoKey));
    EXPECT_EQ(manager->savedLoginInfo()->certificate, certificate);
    // Reads the settings file itself, so the check covers what reached the disk and not just what
    // the defaults object answers.
    QFile settings(root.host("~/Library/Preferences/com.velbrin.tarvon.monitor.plist"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(certificate.toUtf8()));

    // A login that does not ask for automatic login forgets it.
    login(info("bob@example.org"));
    EXPECT_FALSE(store->secret(QxUserSystemManager::LoginInfoKey));
    EXPECT_FALSE(manager->isAutoLoginOn());
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(certificate)) << line.toStdString();
}

// Two logins asked for one after the other, the first answering late: the
// second one's user and its choice against automatic login stand.
TEST_F(AccountTest, ALaterLoginIsNotOverwrittenByAnEarlierOneThatAnswersLate) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    vb::test::HttpTestServer slow, quick;
    // Holds the first answer back until the test releases it. The predicate covers a release that
    // comes before the wait begins, and the ten-second limit keeps a failing test from hanging.
    slow.route("/login", [&](const auto&) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        return HttpResponse::data("text/xml",
                                  "<Root><State>0</State><Token>TA</Token><Email>ann@example.org</Email></Root>");
    });
    quick.route("/login", [](const auto&) {
        return HttpResponse::data("text/xml",
                                  "<Root><State>0</State><Token>TB</Token><Email>bob@example.org</Email></Root>");
    });
    make();
    int answered = 0;
    useSettings({{"urlUserSystemLogin", slow.url("/login").toString()}});
    // The address is switched between the two calls so that the first login goes to the slow
    // server and the second to the quick one. The first also asks for automatic login, which the
    // second must be able to overrule.
    manager->login(info("ann@example.org", {}, true), [&](auto, auto, bool) { ++answered; });
    useSettings({{"urlUserSystemLogin", quick.url("/login").toString()}});
    manager->login(info("bob@example.org"), [&](auto, auto, bool) { ++answered; });
    // The second login is not sent before the first has its answer; where it
    // were, the first answers after it.
    vb::dispatch::waitUntil([&] { return quick.hits("/login") > 0; }, std::chrono::milliseconds(300));
    {
        // The flag changes under the handler's mutex, so the handler cannot test it and then miss
        // the notification before it starts to wait.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    // Both callbacks must run: a login followed by another is still answered.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return answered == 2 && !manager->userLoading(); }));
    drain();
    ASSERT_TRUE(manager->currentUserInfo());
    EXPECT_EQ(manager->currentUserInfo()->email, "bob@example.org");
    EXPECT_EQ(manager->userToken(), "TB");
    EXPECT_FALSE(store->secret(QxUserSystemManager::LoginInfoKey));
    EXPECT_FALSE(manager->isAutoLoginOn());
}

// Follows the counts through merging, a timed upload and an immediate one.
TEST_F(AccountTest, ExperienceQueueMergesPerTypeAndKeepsWhatCameDuringAnUpload) {
    make();
    manager->sendUserAction(QxExperienceInfo::experienceWithType(11));  // logged out: dropped
    EXPECT_TRUE(manager->actionList().isEmpty());
    ASSERT_TRUE(login(info("ann@example.org")).success);

    manager->sendUserAction(QxExperienceInfo::experienceWithType(11));
    manager->sendUserAction(QxExperienceInfo::experienceWithType(11));
    auto queue = manager->actionList();
    // Each action of type 11 also counts towards a general entry, type 1 in the text below. Two
    // actions therefore give two entries, each with a count of 2.
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue[0].type, 11);
    EXPECT_EQ(queue[0].count, 2);
    EXPECT_EQ(queue[1].type, QxExperienceInfo::UserActionType);
    EXPECT_EQ(queue[1].count, 2);
    EXPECT_EQ(QxUserSystemManager::activityText(queue), "{\"11\":2,\"1\":2}");
    EXPECT_TRUE(defaults().objectForKey(QxUserSystemManager::ActionSaveKey).isValid());

    // The upload runs at the half-hour tick; an action that comes meanwhile stays.
    clock->advanceSeconds(QxUserSystemManager::UploadSeconds);
    // Raises both counts from 2 to 3 before the upload's answer has been handled. Only the 2 that
    // were sent are taken off, which leaves 1; clearing the queue instead would lose this action.
    manager->sendUserAction(QxExperienceInfo::experienceWithType(11));
    // value(0) yields a default entry for an empty list, so polling is harmless whatever the queue
    // holds.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return manager->actionList().value(0).count == 1; }));
    queue = manager->actionList();
    EXPECT_EQ(queue[0].count, 1);
    EXPECT_EQ(queue[1].count, 1);

    // Type 14 goes at once.
    manager->sendUserAction(QxExperienceInfo::experienceWithType(14));
    ASSERT_TRUE(vb::dispatch::waitUntil([&] {
        const auto q = manager->actionList();
        return q.size() == 3 && q[2].count == 0 && q[0].count == 0;
    }));
    // Entries with a count of 0 are left out, so an uploaded queue gives an empty text and not a
    // list of zeros.
    EXPECT_EQ(QxUserSystemManager::activityText(manager->actionList()), "");
}

TEST_F(AccountTest, SessionRefusedWithCode60LogsOut) {
    vb::test::HttpTestServer fake;
    fake.route("/login", [](const auto&) {
        return HttpResponse::data("text/xml",
                                  "<Root><State>0</State><Token>Tgone</Token><Email>a@b.org</Email></Root>");
    });
    useSettings({{"urlUserSystemLogin", fake.url("/login").toString()}});
    make();
    ASSERT_TRUE(login(info("a@b.org")).success);
    bool offline = false;
    auto token = vb::NotificationCenter::defaultCenter().observe(
        QxUserSystemManager::UserDidOfflineNotification, nullptr, [&](const vb::Notification&) { offline = true; });
    manager->sendUserAction(QxExperienceInfo::experienceWithType(14));  // the stand-in knows no such session
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return offline; }));
    EXPECT_FALSE(manager->currentUserInfo());
    EXPECT_TRUE(manager->userToken().isEmpty());
    // One entry only: an action of type 14 does not add to the general entry as type 11 does.
    EXPECT_EQ(manager->actionList().size(), 1);  // the queue is kept

    // A profile change without a session fails at once with 60.
    std::optional<vb::Error> error;
    manager->modify(info("a@b.org"), [&](auto, auto e, bool) { error = e; });
    // Checked without waiting, so the callback has to run before modify returns.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 60);
}

TEST_F(AccountTest, TheClientGetsResultsWithoutTheCertificateAndIsDroppedWhenItFails) {
    make();
    connection = QxUserSystemConnection::create(manager.get());
    auto client = std::make_shared<Client>();
    // Set before the login, so that its result has a client to go to.
    connection->setClient(client);
    const QString certificate = certificateFor("ann@example.org");
    connection->login(vb::archivedData(std::static_pointer_cast<vb::Archivable>(info("ann@example.org", certificate))));
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return client->calls.contains("loginResult:"); }));
    drain();
    // The result is an archive of a dictionary with "finished", "info" and, after a refusal,
    // "error". The list names the class that may be restored from it.
    const QVariantMap result =
        vb::unarchiveValue(client->values[client->calls.indexOf("loginResult:")].toByteArray(), {QxUserInfo::ClassName})
            .toMap();
    EXPECT_TRUE(result.value("finished").toBool());
    const auto user = vb::archivableFrom<QxUserInfo>(result.value("info"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, "ann@example.org");
    EXPECT_TRUE(user->certificate.isEmpty());
    EXPECT_TRUE(user->password.isEmpty());
    EXPECT_TRUE(client->calls.contains("userDidChangedResult:"));
    // Asking for the current user takes a different route from the login result, so the removal of
    // the certificate is checked here too.
    const auto current =
        vb::unarchiveObject<QxUserInfo>(connection->currentUserData().toByteArray(), {QxUserInfo::ClassName});
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->certificate.isEmpty());

    // A refusal reaches the client with its domain and code.
    connection->login(vb::archivedData(std::static_pointer_cast<vb::Archivable>(info("nobody"))));
    // The first login already left one such call, so the wait is for the second, and lastIndexOf
    // below picks that one.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return client->calls.count("loginResult:") == 2; }));
    const QVariantMap refused =
        vb::unarchiveValue(client->values[client->calls.lastIndexOf("loginResult:")].toByteArray(),
                           {QxUserInfo::ClassName})
            .toMap();
    EXPECT_FALSE(refused.value("finished").toBool());
    EXPECT_EQ(refused.value("error").toMap().value("code").toInt(), 20);

    // A client that cannot take a call is dropped.
    connection->setClient(std::make_shared<vb::Vendable>());
    connection->logout();
    drain();
    EXPECT_FALSE(connection->client());
}

}  // namespace

namespace {

// The main application's client against this server, in one process.
TEST_F(AccountTest, TheApplicationsClientLogsInSeesTheUserAndLogsOut) {
    make();
    connection = QxUserSystemConnection::create(manager.get());
    // The application's centre: the server's events carry the same names.
    vb::NotificationCenter center;
    QStringList asked;
    // Stands in for the remote call that finds the server: it hands the client's object to the
    // connection and returns the connection as the answer.
    auto client = QxUserSystemClient::create(
        [&](const QString& selector, const QVariantList& args) {
            asked << selector;
            connection->setClient(vb::distantObjectFrom(args.value(0)));
            return vb::CallResult{vb::objectValue(connection), vb::CallError::None, {}};
        },
        center);
    int changes = 0;
    auto token = center.observe(QxUserSystemClient::UserDidChangedNotification, nullptr,
                                [&](const vb::Notification&) { ++changes; });
    EXPECT_FALSE(client->currentUserInfo());

    Outcome first, second;
    client->login(info("ann@example.org", certificateFor("ann@example.org")), [&](auto user, auto error, bool success) {
        first = {true, user, error, success};
    });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return first.done; }));
    client->login(info("nobody"), [&](auto user, auto error, bool success) { second = {true, user, error, success}; });
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return second.done; }));
    drain();
    ASSERT_TRUE(first.success);
    ASSERT_TRUE(first.user);
    EXPECT_EQ(first.user->email, "ann@example.org");
    EXPECT_TRUE(first.user->certificate.isEmpty());
    EXPECT_FALSE(first.error);
    EXPECT_FALSE(second.success);
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->code, 20);
    EXPECT_GE(changes, 1);
    // One request in spite of two logins and a question before them: the connection is kept and
    // reused.
    EXPECT_EQ(asked, QStringList{"userSystemConnectionWithClient:"});  // connected once

    const auto current = client->currentUserInfo();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->email, "ann@example.org");

    client->logout();
    // logout reports nothing back, so the test watches the manager and then drains, which lets the
    // news reach the client.
    ASSERT_TRUE(vb::dispatch::waitUntil([&] { return !manager->currentUserInfo(); }));
    drain();
    EXPECT_FALSE(client->currentUserInfo());
}

// Every call fails as if the other side were gone. The outcome is read without a wait, so the
// callback must run before modify returns; otherwise a caller would wait for an answer that cannot
// come.
TEST(AccountClientTest, WithoutAServerEveryRequestIsAnsweredAtOnce) {
    auto client = QxUserSystemClient::create(
        [](const QString&, const QVariantList&) {
            return vb::CallResult::failure(vb::CallError::PeerGone, QStringLiteral("no monitor"));
        },
        vb::NotificationCenter::defaultCenter());
    Outcome o;
    client->modify(std::make_shared<QxUserInfo>(), [&](auto user, auto error, bool success) {
        o = {true, user, error, success};
    });
    EXPECT_TRUE(o.done);
    EXPECT_FALSE(o.success);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->code, 500);
    EXPECT_FALSE(client->currentUserInfo());
    EXPECT_FALSE(client->autoLoading());
    // A result nobody asked for and a result that is not an archive change nothing.
    client->loginResult(QByteArray("junk"));
    client->modifyResult(QVariant());
}

}  // namespace
