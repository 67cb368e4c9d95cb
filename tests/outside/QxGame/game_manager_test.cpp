// The game home address: built in, replaced by the settings file's
// "urlGameHome" when that is a web address, and announced when it changes.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "outside/QxGame/QxGameManager.h"
#include "outside/QxUtility/QxGlobalManager.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/values/plist.h"

namespace {

// Feeds the shared game manager different settings by writing a plist, pointing an environment
// variable at it and calling reload(), in that order. The tests then check the resulting address,
// the return value of reload() and the notifications posted. The manager outlives each test, so
// the teardown puts it back to its built-in state.
class GameManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Cleared before the reload; the other way round, the manager would read this test's file
        // again and carry its address into the next test.
        qunsetenv(QxGlobalManager::SettingsEnvironment);
        QxGameManager::sharedManager()->reload();
    }
    void useSettings(const QVariant& home) {
        vb::Dict settings{{"urlGetIP", "http://127.0.0.1:9/ip"}};
        // An invalid QVariant leaves the key out altogether, which is a different case from a
        // value of the wrong type.
        if (home.isValid()) settings.insert(QxGameManager::HomeUrlKey, home);
        const QString path = dir.filePath("settings.plist");
        ASSERT_TRUE(vb::writePlistFile(path, settings, vb::PlistFormat::Xml, vb::kOwnPlistBound));
        qputenv(QxGlobalManager::SettingsEnvironment, path.toUtf8());
    }
    QTemporaryDir dir;
};

TEST_F(GameManagerTest, TakesOnlyAWebAddressFromTheSettings) {
    struct Case {
        const char* name;
        QVariant home;
        QString expected;
    };
    const QString builtIn = QxGameManager::defaultHomeUrl();
    // The web address comes first, so the "absent" case also shows that a reload falls back to the
    // built-in address instead of keeping the previous one.
    const std::vector<Case> cases = {
        {"web address", QString("http://127.0.0.1:8080/game/"), "http://127.0.0.1:8080/game/"},
        {"absent", QVariant(), builtIn},
        {"file address", QString("file:///etc/passwd"), builtIn},
        {"script", QString("javascript:alert(1)"), builtIn},
        {"relative", QString("/game/"), builtIn},
        {"not a text", qint64(7), builtIn},
    };
    vb::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSettings(c.home);
        QxGameManager::sharedManager()->reload();
        EXPECT_EQ(QxGameManager::sharedManager()->homeUrl(), c.expected);
    }
    // The .example domain is reserved, so the built-in address cannot lead to a real site.
    EXPECT_TRUE(QUrl(builtIn).host().endsWith(".example"));
}

TEST_F(GameManagerTest, AnnouncesOnlyAChangedAddress) {
    int posted = 0;
    const vb::ObserverToken token = vb::NotificationCenter::defaultCenter().observe(
        QxGameManagerChangedNotification, nullptr, [&](const vb::Notification& n) {
            EXPECT_EQ(n.object, nullptr);
            // Read inside the observer: the new address must already be in place when the
            // notification goes out.
            EXPECT_EQ(QxGameManager::sharedManager()->homeUrl(), "https://games.example.org/home");
            ++posted;
        });
    EXPECT_EQ(QxGameManager::sharedManager()->homeUrl(), QxGameManager::defaultHomeUrl());
    useSettings(QString("https://games.example.org/home"));
    EXPECT_TRUE(QxGameManager::sharedManager()->reload());
    // The same file gives the same address, so reload() returns false and posted stays at 1.
    EXPECT_FALSE(QxGameManager::sharedManager()->reload());
    EXPECT_EQ(posted, 1);
}

}  // namespace
