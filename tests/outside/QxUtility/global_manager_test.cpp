/*
 * Checks the web addresses and version of the shared manager, and the redirection of the log to a
 * file. The manager is one object for all these tests, so a guard points it at a settings file and
 * reloads it, then clears the variable and reloads again on leaving. Expected built-in addresses
 * are therefore read before the guard is made. The log tests set up a fixture root, reload the
 * root paths, redirect, and reset the sink so that later lines go elsewhere.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "outside/QxUtility/QxGlobalManager.h"
#include "outside/QxUtility/QxLogRedirect.h"
#include "platform/files/rootpath.h"
#include "platform/log/log.h"
#include "platform/values/plist.h"
#include "tests/support/fixture_root.h"

namespace {

// Points VELBRIN_SERVICES_SETTINGS at a file for the test's duration.
class ScopedSettings {
public:
    explicit ScopedSettings(const QString& path) {
        qputenv(QxGlobalManager::SettingsEnvironment, path.toLocal8Bit());
        // The manager already exists when the variable changes, so it has to be told to read its
        // settings again.
        QxGlobalManager::sharedManager()->reload();
    }
    ~ScopedSettings() {
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGlobalManager::sharedManager()->reload();
    }
};

TEST(QxGlobalManagerTest, BuiltInSettingsAnswerAWebAddressForEveryKey) {
    QxGlobalManager* manager = QxGlobalManager::sharedManager();
    EXPECT_EQ(QxGlobalManager::addressKeys().size(), 30);
    for (const QString& key : QxGlobalManager::addressKeys()) {
        // Strict mode rejects a malformed address that Qt's tolerant default would quietly repair.
        const QUrl url(manager->address(key), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && !url.host().isEmpty()) << key.toStdString();
        EXPECT_EQ(url.scheme(), "https") << key.toStdString();
    }
    // Callers append "&serialNumber=..." to the login page: it ends inside a query.
    EXPECT_TRUE(QUrl(manager->urlUserSystemLoginPage()).hasQuery());
    EXPECT_EQ(manager->urlVelbrinHelpPage(), manager->address("urlVelbrinHelpPage"));
    EXPECT_EQ(manager->address("urlNoSuchService"), "");
}

TEST(QxGlobalManagerTest, VersionIsTheLastInitialised) {
    QxGlobalManager::initializeWithVersion(3);
    EXPECT_EQ(QxGlobalManager::sharedManager()->version(), 3);
    // A lower number replaces a higher one too, so the version is the last given and not the
    // greatest.
    QxGlobalManager::initializeWithVersion(0);
    EXPECT_EQ(QxGlobalManager::sharedManager()->version(), 0);
}

TEST(QxGlobalManagerTest, EnvironmentFileOverridesOnlyTheValidAddressesItGives) {
    QTemporaryDir dir;
    const QString path = dir.filePath("services.plist");
    ASSERT_TRUE(vb::writePlistFile(path,
                                   QVariantMap{
                                       {"urlVelbrinHelpPage", "http://127.0.0.1:8080/help"},
                                       {"urlFeedBack", "file:///etc/passwd"},         // not a web address
                                       {"urlGetIP", "javascript:alert(1)"},           // not a web address
                                       {"urlToolBoxList", QVariantList{"http://x"}},  // not a text
                                       {"urlSomethingElse", "http://127.0.0.1/other"},
                                   },
                                   vb::PlistFormat::Xml, vb::kOwnPlistBound));
    const QString builtInFeedBack = QxGlobalManager::sharedManager()->urlFeedBack();
    // Has to exist before the guard: the refusals are logged during the reload in the guard's
    // constructor.
    vb::LogCapture log;
    {
        ScopedSettings use(path);
        QxGlobalManager* manager = QxGlobalManager::sharedManager();
        EXPECT_EQ(manager->settingsPath(), path);
        EXPECT_EQ(manager->urlVelbrinHelpPage(), "http://127.0.0.1:8080/help");
        EXPECT_EQ(manager->urlFeedBack(), builtInFeedBack);
        EXPECT_FALSE(manager->urlGetIP().startsWith("javascript"));
        EXPECT_TRUE(manager->urlToolBoxList().startsWith("https://"));
        // A valid web address under an unknown key is not taken in, so the file cannot add keys.
        EXPECT_EQ(manager->address("urlSomethingElse"), "");
    }
    EXPECT_TRUE(log.contains("urlFeedBack"));
    EXPECT_TRUE(log.contains("urlGetIP"));
    // The guard's scope has ended, so this shows that the override went with the reload.
    EXPECT_NE(QxGlobalManager::sharedManager()->urlVelbrinHelpPage(), "http://127.0.0.1:8080/help");
}

TEST(QxGlobalManagerTest, UnreadableEnvironmentFileKeepsTheBuiltInAddresses) {
    QTemporaryDir dir;
    const QString broken = dir.filePath("broken.plist");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text stops after a key, with no value and no closing tags, so it cannot be parsed.
    f.write("<plist><dict><key>urlGetIP</key>");
    f.close();
    const QString builtIn = QxGlobalManager::sharedManager()->urlVelbrinMainPage();
    // One file exists but is broken, the other is absent; both must keep the built-in address and
    // name the path in the log.
    for (const QString& path : {broken, dir.filePath("missing.plist")}) {
        vb::LogCapture log;
        ScopedSettings use(path);
        EXPECT_EQ(QxGlobalManager::sharedManager()->urlVelbrinMainPage(), builtIn);
        EXPECT_TRUE(log.contains(path)) << path.toStdString();
    }
}

TEST(RedirectNSLogTest, LinesGoToTheProductLogUnderTheRoot) {
    vb::test::FixtureRoot root;
    vb::root::reload();
    redirectNSLog();
    vb::log("written after redirection");
    // Takes the log off the file before it is read, and keeps later tests from writing under this
    // test's root.
    vb::resetLogSink();

    const QString expected = root.host("~/Library/Application Support/Velbrin/Logs/test_QxUtility_startup.log");
    EXPECT_EQ(productLogPath(), expected);
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("written after redirection"));
}

TEST(RedirectNSLogTest, UnwritableFolderLeavesTheLogWhereItWas) {
    vb::test::FixtureRoot root;
    vb::root::reload();
    root.file("~/Library/Application Support/Velbrin/Logs", 1);  // a file where the folder should be
    vb::LogCapture log;
    redirectNSLog();
    // The capture is still the sink when the redirection fails, so the complaint arrives there.
    EXPECT_TRUE(log.contains("cannot write the log"));
    vb::resetLogSink();
}

}  // namespace
