// The login window over a scripted web pane and the real account client with a
// scripted account server: the login page's address, which addresses may hand
// over a certificate, and what a login leaves behind.

#include <gtest/gtest.h>

#include <QTest>

#include "VelbrinTarvonZd/QxHome/UserSystem/QxCertificateView.h"
#include "VelbrinTarvonZd/QxHome/UserSystem/QxLoginAndRegisterViewController.h"
#include "outside/QxUtility/QxUserSystemClient.h"
#include "platform/defaults/keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/archive.h"
#include "platform/web/fake_web_pane.h"
#include "tests/support/fixture_root.h"
#include "tests/support/qt_app.h"

namespace {

// The expected strings fix the order of the parameters as well as their encoding, with the random
// number last whether or not there is a mail.
TEST(LoginPageTest, AddressCarriesSerialThenMailThenRandomLast) {
    struct Case {
        QString mail;
        QString expected;
    };
    // The base address already has a query, so the further parameters are joined with "&" and
    // "client=tarvon" must survive.
    const QString base = "https://account.example/login?client=tarvon";
    // An empty mail drops the parameter altogether. In the serial number the blank becomes %20,
    // the slash %2F and é its two UTF-8 bytes %C3%A9. In a mail "+" becomes %2B, since a bare plus
    // is often read as a blank, and "x&r=1" becomes x%26r%3D1, so it cannot add a parameter of its
    // own.
    const std::vector<Case> cases = {
        {"", base + "&serialNumber=SN%201%2F%C3%A9&r=-42"},
        {"a+b@x.org", base + "&serialNumber=SN%201%2F%C3%A9&mail=a%2Bb%40x.org&r=-42"},
        {"x&r=1", base + "&serialNumber=SN%201%2F%C3%A9&mail=x%26r%3D1&r=-42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mail.toStdString());
        // The random number is handed in, here as -42, which makes the result repeatable and shows
        // that the sign is kept.
        EXPECT_EQ(QxCertificateView::loginPageAddress(base, QString::fromUtf8("SN 1/é"), c.mail, -42)
                      .toString(QUrl::FullyEncoded),
                  c.expected);
    }
}

// A certificate is taken only if scheme, host and port agree with the login page's, no user name
// stands in the address, and exactly one parameter is named "certificate" with a non-empty value
// of permitted characters.
TEST(LoginPageTest, OnlyTheServicesOwnAddressHandsOverACertificate) {
    const QUrl page("https://account.example/login?client=tarvon");
    const QUrl standIn("http://127.0.0.1:8123/account/login?client=tarvon");
    struct Case {
        const char* url;
        QUrl loginPage;
        std::optional<QString> expected;
    };
    // The first row shows the decoding: "Cab12-_.%2B" comes out as "Cab12-_.+", without the "next"
    // parameter. The second shows that the host's case does not matter. Of the refused rows nearly
    // all differ from a good address in a single point, so a failing row tells which rule was
    // lost.
    const std::vector<Case> cases = {
        {"https://account.example/done?certificate=Cab12-_.%2B&next=1", page, QString("Cab12-_.+")},
        {"https://ACCOUNT.example/done?certificate=C1", page, QString("C1")},
        {"http://127.0.0.1:8123/account/done?certificate=C2", standIn, QString("C2")},
        {"https://evil.example/done?certificate=C1", page, std::nullopt},
        {"https://account.example.evil.example/?certificate=C1", page, std::nullopt},
        {"http://account.example/done?certificate=C1", page, std::nullopt},  // plain http outside the stand-in
        {"https://account.example:8443/done?certificate=C1", page, std::nullopt},
        {"http://127.0.0.1:9999/account/done?certificate=C2", standIn, std::nullopt},
        {"https://user@account.example/done?certificate=C1", page, std::nullopt},
        {"https://account.example/done?xcertificate=C1", page, std::nullopt},  // a look-alike parameter
        {"https://account.example/done?a=certificate=C1", page, std::nullopt},
        {"https://account.example/done?certificate=C1&certificate=C2", page, std::nullopt},
        {"https://account.example/done?certificate=", page, std::nullopt},
        {"https://account.example/done?certificate=a%20b", page, std::nullopt},
        {"https://account.example/done?certificate=a%3Cscript", page, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QxCertificateView::certificateFromURL(QUrl(c.url), c.loginPage), c.expected);
    }
    // The letter "a" is permitted, as the first row shows, so 513 of them are refused for their
    // length alone.
    EXPECT_FALSE(QxCertificateView::certificateFromURL(
        QUrl("https://account.example/done?certificate=" + QString(513, 'a')), page));
}

// http and https are the two schemes let through; the list below also holds the empty address,
// which has no scheme at all.
TEST(LoginPageTest, OnlyWebAddressesGoToTheBrowser) {
    EXPECT_TRUE(QxCertificateView::opensInBrowser(QUrl("https://account.example/help")));
    EXPECT_TRUE(QxCertificateView::opensInBrowser(QUrl("http://account.example/help")));
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "ftp://x/y", ""})
        EXPECT_FALSE(QxCertificateView::opensInBrowser(QUrl(url))) << url;
}

// Answers each login with the next scripted result.
class ScriptedAccount : public vb::Vendable {
public:
    // Each login uses up one entry of `results`. With none left the login is still noted, but no
    // answer is sent.
    ScriptedAccount() {
        addMethod("login:", [this](const QVariantList& args) {
            QString error;
            auto user = vb::unarchiveObject<QxUserInfo>(args.value(0).toByteArray(), {QxUserInfo::ClassName}, &error);
            certificates << (user ? user->certificate : "?");
            // The answer is sent inside the login call, which is why the tests can check events
            // and settings right after a redirect without waiting.
            if (client && !results.isEmpty()) client->call("loginResult:", {results.takeFirst()});
            return QVariant();
        });
        addMethod("currentUserData", [](const QVariantList&) { return QVariant(); });
    }
    // Builds the archived map that "loginResult:" expects: a finished login carries the user under
    // "info", a refused one a small error map under "error". Its code 11 is what loginFailure
    // later writes as "failure 11"; `mail` is ignored then.
    static QByteArray result(bool finished, const QString& mail) {
        QVariantMap map{{"finished", finished}};
        if (finished) {
            auto user = std::make_shared<QxUserInfo>();
            user->email = mail;
            map.insert("info", vb::archivableValue(user));
        } else {
            map.insert("error", QVariantMap{{"domain", "Refused"}, {"code", 11}, {"message", "refused"}});
        }
        return vb::archivedData(QVariant(map));
    }
    vb::DistantObjectRef client;
    QVariantList results;
    QStringList certificates;
};

// The controller gets a scripted pane here, so a test decides itself when a page finishes, fails
// or redirects, and no web engine is needed.
class LoginWindowTest : public ::testing::Test, public QxLoginActionDelegate {
protected:
    static void SetUpTestSuite() { vb::test::ensureGuiApp(); }
    void SetUp() override {
        account = std::make_shared<ScriptedAccount>();
        client = QxUserSystemClient::create(
            [this](const QString&, const QVariantList& args) {
                account->client = vb::distantObjectFrom(args.value(0));
                return vb::CallResult{vb::objectValue(account), vb::CallError::None, {}};
            },
            center);
        auto fake = std::make_unique<vb::web::FakeWebPane>();
        // The plain pointer is taken before the pane's ownership moves into the controller; it is
        // valid only as long as `login` lives.
        pane = fake.get();
        login = std::make_unique<QxLoginAndRegisterViewController>(client.get(), &settings, std::move(fake));
        login->setDelegate(this);
    }
    // In one process the server and the client hold each other; the test breaks the ring.
    void TearDown() override { account->client.reset(); }
    void loginStart() override { events << "start"; }
    void loginSuccess(const std::shared_ptr<QxUserInfo>& user) override {
        events << "success " + (user ? user->email : QString());
    }
    void loginFailure(const std::shared_ptr<QxUserInfo>&, const std::optional<vb::Error>& error) override {
        // A failure without an error is written as code 0, which keeps it apart from the scripted
        // code 11.
        events << QString("failure %1").arg(error ? error->code : 0);
    }
    // Starts from the page loaded last, so scheme, host and port match the login page and only
    // path and query change. At least one page must have been loaded. The extra "lang" parameter
    // shows that the certificate's value alone is passed on.
    QUrl certificateAddress(const QString& certificate) const {
        QUrl page = pane->loads().last().url;
        page.setPath("/done");
        page.setQuery("certificate=" + certificate + "&lang=en");
        return page;
    }

    vb::test::FixtureRoot root;
    vb::UserDefaults settings{"com.velbrin.tarvon", root.host("~/Library/Preferences/tarvon.plist")};
    vb::NotificationCenter center;
    std::shared_ptr<ScriptedAccount> account;
    std::shared_ptr<QxUserSystemClient> client;
    // Not owned; the controller has the pane.
    vb::web::FakeWebPane* pane = nullptr;
    std::unique_ptr<QxLoginAndRegisterViewController> login;
    QStringList events;
};

TEST_F(LoginWindowTest, OpeningWhileOpenDoesNothingAndClosingOnlyHides) {
    login->openWindowWith(nullptr);
    EXPECT_TRUE(login->isOpen());
    EXPECT_TRUE(login->window()->isWindowVisible());
    // Later checks compare with this count, because the number of loads one opening makes is not
    // what is tested.
    const qsizetype loads = pane->loads().size();
    EXPECT_TRUE(pane->loads().last().options.bypassCache);
    EXPECT_TRUE(pane->loads().last().url.toString().contains("&serialNumber="));
    login->openWindowWith(nullptr);
    EXPECT_EQ(pane->loads().size(), loads);

    // Closes through the window itself, not through the controller's closeAction(), so the
    // controller has to notice it.
    login->window()->close();
    EXPECT_FALSE(login->isOpen());
    EXPECT_FALSE(login->window()->isWindowVisible());
    login->openWindowWith(nullptr);  // the page afresh
    EXPECT_GT(pane->loads().size(), loads);

    // Its own close button and Escape close it, with or without a window
    // manager's title bar.
    login->window()->activateWindow();
    // The click goes to the native window, which has to be on the screen before it can take mouse
    // events.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login->window()));
    vb::cells::Button* close = login->closeButton();
    // Sent to the window at the button's mapped centre, not to the button directly, so the test
    // also fails if something covers the button.
    QTest::mouseClick(login->window()->windowHandle(), Qt::LeftButton, {},
                      close->mapTo(login->window(), close->rect().center()));
    EXPECT_FALSE(login->isOpen());
    EXPECT_FALSE(login->window()->isWindowVisible());
    login->openWindowWith(nullptr);
    login->window()->activateWindow();
    // Escape needs the keyboard focus, so being exposed is not enough here; the window must be the
    // active one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(login->window()));
    QTest::keyClick(login->window(), Qt::Key_Escape);
    EXPECT_FALSE(login->isOpen());
    EXPECT_FALSE(login->window()->isWindowVisible());
}

TEST_F(LoginWindowTest, WaitingWhileLoadingAndTheFailurePanelWhenItFails) {
    login->openWindowWith(nullptr);
    EXPECT_TRUE(login->isWaiting());
    pane->finish();
    EXPECT_FALSE(login->isWaiting());
    EXPECT_FALSE(login->isShowingFailure());
    // A load started on the pane itself, after the login page has finished: a failure on a later
    // page has to bring up the panel as well.
    pane->load(QUrl("https://account.velbrin.example/next"));
    pane->fail();
    EXPECT_FALSE(login->isWaiting());
    EXPECT_TRUE(login->isShowingFailure());
}

TEST_F(LoginWindowTest, ARedirectWithACertificateLogsInAndKeepsOnlyAReturnedMail) {
    settings.setObject("old@example.org", QxKey::kQxFeedBackInstallMail);
    // Three answers for three logins, in this order: success without a mail, success with one, and
    // a refusal.
    account->results = {ScriptedAccount::result(true, ""), ScriptedAccount::result(true, "ann@example.org"),
                        ScriptedAccount::result(false, "")};
    login->openWindowWith(nullptr);
    // The stored mail is read when the window opens; its "@" is encoded and it stands before the
    // random number.
    EXPECT_TRUE(pane->loads().last().url.toString().contains("&mail=old%40example.org&r="));

    pane->redirectTo(certificateAddress("Cfirst"));  // before any page finished
    EXPECT_FALSE(login->isOpen());
    EXPECT_EQ(events, (QStringList{"start", "success "}));
    // The first answer carried an empty mail, which must not wipe out the stored one.
    EXPECT_EQ(settings.stringForKey(QxKey::kQxFeedBackInstallMail), "old@example.org");

    login->openWindowWith(nullptr);
    pane->redirectTo(certificateAddress("Csecond"));
    EXPECT_EQ(settings.stringForKey(QxKey::kQxFeedBackInstallMail), "ann@example.org");

    login->openWindowWith(nullptr);
    pane->redirectTo(certificateAddress("Cthird"));
    // The events of all three rounds add up in one list. Each login reports its start and exactly
    // one result, and the refusal carries the scripted error's code.
    EXPECT_EQ(events, (QStringList{"start", "success ", "start", "success ann@example.org", "start", "failure 11"}));
    // Only the parameter's value travels, and it is never stored.
    EXPECT_EQ(account->certificates, (QStringList{"Cfirst", "Csecond", "Cthird"}));
    // Goes through all stored values, not just the mail's key, so a certificate saved under some
    // other name is found too.
    for (const QString& key : settings.dictionaryRepresentation().keys())
        EXPECT_FALSE(settings.objectForKey(key).toString().contains("Cfirst")) << key.toStdString();

    // A certificate from elsewhere starts nothing.
    login->openWindowWith(nullptr);
    // The host differs from the login page's, so the window stays open and the account's list
    // stays at three.
    pane->redirectTo(QUrl("https://evil.example/done?certificate=Cevil"));
    EXPECT_TRUE(login->isOpen());
    EXPECT_EQ(account->certificates.size(), 3);
}

}  // namespace
